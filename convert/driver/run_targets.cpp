// The files a user names for a run's extra outputs, checked before the run writes anything.

#include "convert/driver/run_targets.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "convert/driver/atomic_file.h"
#include "convert/driver/folder_lock.h"
#include "convert/driver/folder_walk.h"
#include "convert/text/utf8.h"

namespace fs = std::filesystem;

namespace lorvex {

namespace {

// The path with links and "..", as far as it exists, resolved, so that two
// spellings of one file compare equal.
fs::path resolved(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return fs::path(path).lexically_normal();
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

bool inside(const fs::path& child, const fs::path& folder) {
  auto c = child.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++c) {
    if (f->empty() && std::next(f) == folder.end()) return true;  // a trailing "/"
    if (c == child.end() || *c != *f) return false;
  }
  return c != child.end();
}

bool same_file(const fs::path& a, const fs::path& b) {
  if (a == b) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// A file that the run itself writes somewhere below its output folder.
bool written_by_run(const fs::path& rel) {
  const std::string name = rel.filename().string();
  if (std::distance(rel.begin(), rel.end()) == 1) {
    for (const char* own :
         {"_summary.md", "_issues.csv", "_issues.txt", "_preview.html", "_run.json", kFolderLockName}) {
      if (name == own) return true;
    }
  }
  for (const char* suffix : {".vrg", ".report.md", ".preview.html"}) {
    if (utf8::ends_with(name, suffix)) return true;
  }
  return false;
}

// Why the folder of path (as typed) cannot be made (or written into), or "".
std::string folder_problem(const fs::path& path) {
  std::error_code ec;
  fs::path folder = path.lexically_normal().parent_path();
  while (!folder.empty() && !fs::exists(folder, ec)) {
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
  if (folder.empty()) folder = ".";
  if (!fs::is_directory(folder, ec)) return "'" + folder.string() + "' is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "'" + folder.string() + "': " + std::strerror(errno);
  return "";
}

}  // namespace

std::optional<std::string> target_clash(const RunTarget& target, const std::optional<RunTarget>& other,
                                        const std::string& input, const std::string& outdir) {
  const std::string head = "argument " + target.option + ": '" + target.path + "' ";
  const fs::path path = resolved(target.path);
  const fs::path out = resolved(outdir);
  std::error_code ec;
  if (fs::is_directory(path, ec)) return head + "is an existing folder";
  if (path == out) return head + "is the output folder";
  // What exists there and is no file is written into (a device, a FIFO) or refused.
  const OutputTarget written = output_target(target.path);
  switch (written.kind) {
    case OutputTarget::Kind::socket: return head + "is a socket";
    case OutputTarget::Kind::block_device: return head + "is a block device";
    case OutputTarget::Kind::link_loop: return head + "is a symbolic link that leads round in a circle";
    default: break;
  }
  if (other && !other->path.empty() && same_file(path, resolved(other->path))) {
    return head + "is also the " + other->option + " file";
  }
  const fs::path source = resolved(input);
  if (fs::is_directory(source, ec)) {
    if (inside(path, source) && is_template_name(path.filename().string())) {
      return head + "is a .cpt file inside the input folder";
    }
  } else if (same_file(path, source)) {
    return head + "is the input template";
  }
  // The run's record may be kept where the run would keep it anyway.
  const fs::path rel = inside(path, out) ? path.lexically_relative(out) : fs::path();
  if (!rel.empty() && written_by_run(rel) && !(target.option == "--json" && rel == "_run.json")) {
    return head + "is a file this run writes into the output folder";
  }
  // The file is written beside the one a link names; a stream needs no folder.
  if (written.kind == OutputTarget::Kind::stream) return std::nullopt;
  if (std::string problem = folder_problem(written.path); !problem.empty()) {
    return "argument " + target.option + ": the folder of '" + written.path + "' cannot be made: " + problem;
  }
  return std::nullopt;
}

void make_target_folder(const std::string& path) {
  const fs::path folder = fs::path(output_target(path).path).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw std::runtime_error("无法创建 " + path + " 所在的目录:" + ec.message());
}

}  // namespace lorvex
