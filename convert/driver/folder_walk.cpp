// Walking the input and output folders.

#include "convert/driver/folder_walk.h"

#include <utility>

namespace fs = std::filesystem;

namespace lorvex {

std::string join_folder(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::vector<fs::directory_entry> folder_entries(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  return entries;
}

void walk_files(const std::string& top, const std::function<void(const WalkedFile&)>& visit) {
  // An explicit stack, so that a deep tree cannot exhaust the call stack.
  std::vector<std::pair<std::string, std::string>> stack = {{top, ""}};
  while (!stack.empty()) {
    auto [dir, rel] = std::move(stack.back());
    stack.pop_back();
    std::vector<std::pair<std::string, std::string>> subdirs;
    for (const fs::directory_entry& entry : folder_entries(dir)) {
      std::string name = entry.path().filename().string();
      std::error_code ec;
      if (entry.is_directory(ec)) {
        if (!entry.is_symlink(ec)) subdirs.emplace_back(join_folder(dir, name), rel.empty() ? name : rel + "/" + name);
      } else {
        visit({entry, name, dir, rel});
      }
    }
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) stack.push_back(std::move(*it));
  }
}

}  // namespace lorvex
