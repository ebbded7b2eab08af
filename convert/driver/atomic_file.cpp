// Output files that are either whole or not there.

#include "convert/driver/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>

#include "convert/text/segments.h"

namespace lorvex {

namespace {

[[noreturn]] void fail(const std::string& path, int err) {
  throw WriteError("无法写入文件 " + path + ":" + std::strerror(err));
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
// It stays locked while it is open, which tells a later run that it is in use.
int create_temporary(const std::string& folder, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + temporary_name();
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// ".lorvex-" and 12 of the characters temporary_name uses, then ".tmp", and
// perhaps the six letters or digits of the archive library's own temporary
// file beside it.
bool is_temporary_name(std::string_view name) {
  constexpr std::string_view kHead = ".lorvex-", kTail = ".tmp";
  if (name.substr(0, kHead.size()) != kHead) return false;
  name.remove_prefix(kHead.size());
  for (int i = 0; i < 12; ++i) {
    if (name.empty() || !((name[0] >= '0' && name[0] <= '9') || (name[0] >= 'a' && name[0] <= 'z'))) return false;
    name.remove_prefix(1);
  }
  if (name.substr(0, kTail.size()) != kTail) return false;
  name.remove_prefix(kTail.size());
  if (name.empty()) return true;
  if (name.size() != 7 || name[0] != '.') return false;
  return std::all_of(name.begin() + 1, name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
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

// Whether path is a regular file that holds exactly the bytes that
// read_next hands out, piece after piece, until it gives an empty piece.
// Rewriting such a file would only cost: renaming over a file makes the file
// system write the new one out at once and free the old one's blocks, and its
// time stamp would no longer tell what a run changed.
bool holds_same_bytes(const std::string& path, std::size_t size,
                      const std::function<std::string_view(std::size_t)>& read_next) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == size;
  char buf[1 << 16];
  std::size_t done = 0;
  while (same && done < size) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, size - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = false;
      break;
    }
    std::size_t got = static_cast<std::size_t>(n);
    for (std::size_t at = 0; same && at < got;) {
      std::string_view piece = read_next(got - at);
      same = !piece.empty() && std::memcmp(piece.data(), buf + at, piece.size()) == 0;
      at += piece.size();
    }
    done += got;
  }
  ::close(fd);
  return same;
}

bool file_holds(const std::string& path, std::string_view bytes) {
  std::size_t at = 0;
  return holds_same_bytes(path, bytes.size(), [&](std::size_t most) {
    std::string_view piece = bytes.substr(at, most);
    at += piece.size();
    return piece;
  });
}

// Whether the file open for reading as fd, which temp still names (a writer
// may have put a file of its own there), holds what path holds.
bool files_match(int fd, const std::string& temp, std::size_t size, const std::string& path) {
  struct stat target, open_file, named;
  // Most targets are new or of another size: one look settles those.
  if (::stat(path.c_str(), &target) != 0 || static_cast<std::size_t>(target.st_size) != size) return false;
  if (::fstat(fd, &open_file) != 0 || ::stat(temp.c_str(), &named) != 0 || open_file.st_ino != named.st_ino ||
      open_file.st_dev != named.st_dev || static_cast<std::size_t>(open_file.st_size) != size) {
    return false;
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  char buf[1 << 16];
  std::size_t have = 0, used = 0;
  bool failed = false;
  bool same = holds_same_bytes(path, size, [&](std::size_t most) -> std::string_view {
    if (used == have) {
      ssize_t n;
      do {
        n = ::read(fd, buf, sizeof buf);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) {
        failed = true;
        return {};
      }
      have = static_cast<std::size_t>(n);
      used = 0;
    }
    std::size_t take = std::min(most, have - used);
    std::string_view piece(buf + used, take);
    used += take;
    return piece;
  });
  return same && !failed;
}

}  // namespace

void remove_stale_temporaries(const std::string& folder) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(listing)) {
    if (!is_temporary_name(entry->d_name)) continue;
    const std::string path = prefix + entry->d_name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A file still locked belongs to a run that is writing it now.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(listing);
}

void write_file_atomically(const std::string& path, std::string_view bytes) {
  if (file_holds(path, bytes)) return;
  AtomicFile file(path);
  file.write(bytes);
  file.commit();
}

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
  std::string folder = before_last_segment(path_, '/');
  fd_ = create_temporary(folder, temp_);
  if (fd_ < 0) fail(path_, errno);
}

AtomicFile::~AtomicFile() { discard(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::move(other.temp_)), fd_(other.fd_), size_(other.size_) {
  other.fd_ = -1;
  other.temp_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    temp_ = std::move(other.temp_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
    other.temp_.clear();
  }
  return *this;
}

void AtomicFile::discard() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

void AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) fail(path_, EBADF);
  if (write_all(fd_, bytes)) {
    size_ += bytes.size();
    return;
  }
  int err = errno;
  discard();
  fail(path_, err);
}

void AtomicFile::commit(const std::string& path) {
  const std::string& target = path.empty() ? path_ : path;
  if (fd_ < 0) fail(target, EBADF);
  int fd = fd_;
  fd_ = -1;
  if (files_match(fd, temp_, size_, target)) {
    ::close(fd);
    discard();
    return;
  }
  if (::close(fd) != 0) {
    int err = errno;
    discard();
    fail(target, err);
  }
  if (::rename(temp_.c_str(), target.c_str()) == 0) {
    temp_.clear();
    return;
  }
  int err = errno;
  if (err == EXDEV) {
    copy_across(target);
    return;
  }
  discard();
  fail(target, err);
}

void AtomicFile::copy_across(const std::string& target) {
  AtomicFile copy(target);
  int fd = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    discard();
    fail(target, err);
  }
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      discard();
      fail(target, err);
    }
    copy.write(std::string_view(buf, static_cast<std::size_t>(n)));
  }
  ::close(fd);
  discard();
  copy.commit();
}

}  // namespace lorvex
