// Walking the input and output folders.

#include "convert/driver/folder_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "convert/text/utf8.h"

namespace fs = std::filesystem;

namespace lorvex {

std::string join_folder(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

bool is_template_name(const std::string& name) { return utf8::ends_with(utf8::lower(name), ".cpt"); }

std::vector<fs::directory_entry> folder_entries(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  return entries;
}

bool WalkedFile::is_regular_file() const {
  if (type == DT_REG) return true;
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat st;
  return ::stat(join_folder(dir, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// Whether an entry is a folder to walk into: a folder itself, never a link to one.
bool is_real_folder(const std::string& dir, const std::string& name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat st;
  return ::lstat(join_folder(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link to a folder is neither walked into nor passed on as a file.
bool is_link_to_folder(const std::string& dir, const std::string& name, unsigned char type) {
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  struct stat st;
  return ::stat(join_folder(dir, name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void walk_files(const std::string& top, const std::function<void(const WalkedFile&)>& visit,
                const std::function<void(const std::string&, const std::string&)>& skipped) {
  // The listing's own entry types answer for almost every entry, so a folder
  // costs its listing and no look at each entry; std::filesystem's walk made
  // seven system calls for each folder.
  // An explicit stack, so that a deep tree cannot exhaust the call stack.
  std::vector<std::pair<std::string, std::string>> stack = {{top, ""}};
  std::string name;
  while (!stack.empty()) {
    auto [dir, rel] = std::move(stack.back());
    stack.pop_back();
    DIR* listing = ::opendir(dir.c_str());
    if (!listing) {
      if (skipped) skipped(dir, std::strerror(errno));
      continue;
    }
    std::vector<std::pair<std::string, std::string>> subdirs;
    while (const dirent* entry = ::readdir(listing)) {
      name = entry->d_name;
      if (name == "." || name == "..") continue;
      const unsigned char type = entry->d_type;
      if (is_real_folder(dir, name, type)) {
        subdirs.emplace_back(join_folder(dir, name), rel.empty() ? name : rel + "/" + name);
      } else if (!is_link_to_folder(dir, name, type)) {
        visit({name, dir, rel, type});
      } else if (skipped) {
        skipped(join_folder(dir, name), "指向目录的符号链接,不进入");
      }
    }
    ::closedir(listing);
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.push_back(std::move(*it));
  }
}

}  // namespace lorvex
