// Where the desktop program finds its page, and reading it.

#include "app/resource.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#if defined(__APPLE__)
#include <mach-o/dyld.h>

#include <vector>
#endif

namespace lorvex {

namespace fs = std::filesystem;

namespace {

// The absolute path of the running program's own file.
fs::path program_path() {
  std::error_code ec;
#if defined(__APPLE__)
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buf(size + 1, '\0');
  if (_NSGetExecutablePath(buf.data(), &size) == 0) {
    fs::path p = fs::weakly_canonical(buf.data(), ec);
    if (!ec) return p;
    return fs::path(buf.data());
  }
#else
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return p;
#endif
  // No way to ask: the working folder is the best remaining guess.
  return fs::current_path(ec) / "lorvex-converter";
}

}  // namespace

fs::path resource_base(const fs::path& program_path, const fs::path& data_from_bin) {
  fs::path folder = program_path.parent_path();
  fs::path contents = folder.parent_path();
  if (folder.filename() == "MacOS" && contents.filename() == "Contents" &&
      contents.parent_path().extension() == ".app") {
    return contents / "Resources";
  }
  std::error_code ec;
  if (fs::is_directory(folder / "web", ec)) return folder;
  // Installed, the page lies in the shared data folder, not among the programs.
  fs::path data = (folder / data_from_bin).lexically_normal();
  if (!data_from_bin.empty() && fs::is_directory(data / "web", ec)) return data;
  return folder;
}

fs::path resource_path(std::initializer_list<std::string> parts) {
#ifdef LORVEX_DATA_FROM_BIN
  fs::path p = resource_base(program_path(), LORVEX_DATA_FROM_BIN);
#else
  fs::path p = resource_base(program_path());
#endif
  for (const auto& part : parts) p /= part;
  return p;
}

std::string read_page(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw std::runtime_error("无法读取页面 " + path.string() + ": " + std::strerror(EISDIR));
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取页面 " + path.string() + ": " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("无法读取页面 " + path.string() + ": " + std::strerror(errno));
  return text.str();
}

}  // namespace lorvex
