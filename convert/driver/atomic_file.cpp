#include "convert/driver/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <stdexcept>

namespace lorvex {

namespace {

[[noreturn]] void fail(const std::string& path, int err) {
  throw std::runtime_error("无法写入文件 " + path + ":" + std::strerror(err));
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// A short name of its own, so that it fits beside a target whose name is as
// long as the file system allows. It starts with a dot and does not end in
// ".vrg", so no folder walk of the converter takes it for a document.
std::string temporary_name() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = ".lorvex-";
  for (int i = 0; i < 12; ++i) name.push_back(kDigits[random() % 36]);
  return name + ".tmp";
}

// Creates the temporary file; the mode follows the umask as for any new file.
int create_temporary(const std::string& folder, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + temporary_name();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void write_file_atomically(const std::string& path, std::string_view bytes) {
  std::string temp;
  int fd = create_temporary(folder_of(path), temp);
  if (fd < 0) fail(path, errno);
  bool written = write_all(fd, bytes);
  int err = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (written && ::rename(temp.c_str(), path.c_str()) == 0) return;
  if (written) err = errno;
  ::unlink(temp.c_str());
  fail(path, err);
}

}  // namespace lorvex
