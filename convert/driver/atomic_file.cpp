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
#include <optional>
#include <random>
#include <stdexcept>

#include "convert/driver/folder_walk.h"
#include "convert/text/segments.h"

namespace lorvex {

namespace {

using Kind = OutputTarget::Kind;

[[noreturn]] void fail(const std::string& path, int err) {
  throw WriteError("无法写入文件 " + path + ":" + std::strerror(err));
}

// A target that is neither a file nor a stream is never written: renaming over
// it would replace a folder's entry, a socket or a disk.
[[noreturn]] void refuse(const std::string& path, Kind kind) {
  switch (kind) {
    case Kind::folder: fail(path, EISDIR);
    case Kind::link_loop: fail(path, ELOOP);
    case Kind::socket: throw WriteError("无法写入文件 " + path + ":不是普通文件(套接字)");
    default: throw WriteError("无法写入文件 " + path + ":不是普通文件(块设备)");
  }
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

// Whether fd, just made under name, is locked and still under that name. A
// sweep by another run may take a file between its making and its locking for
// one a killed run left, and remove it. A file system without locks leaves
// the file unlocked, as it must.
bool locked_under_name(int fd, const std::string& name) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;
  struct stat open_file, named;
  return ::fstat(fd, &open_file) == 0 && ::stat(name.c_str(), &named) == 0 && open_file.st_ino == named.st_ino &&
         open_file.st_dev == named.st_dev;
}

// Creates the temporary file; the mode follows the umask as for any new file.
// It stays locked while it is open, which tells a later run that it is in use.
int create_temporary(const std::string& folder, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = folder + temporary_name();
    int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return -1;
    if (fd < 0) continue;
    if (locked_under_name(fd, temp)) return fd;
    ::close(fd);
  }
  errno = EEXIST;
  return -1;
}

bool letter_or_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the temporary file's own name at the start of name: ".lorvex-",
// 12 of the characters temporary_name uses and ".tmp". Then name may go on
// with one or two parts of a dot and up to eight letters or digits: the file
// of an outside writer and its own temporary file beside it (the archive
// library adds a dot and six). 0 when name is none of these.
std::size_t temporary_stem(std::string_view name) {
  constexpr std::string_view kHead = ".lorvex-", kTail = ".tmp";
  constexpr std::size_t kStem = kHead.size() + 12 + kTail.size();
  if (name.size() < kStem || name.substr(0, kHead.size()) != kHead ||
      name.substr(kStem - kTail.size(), kTail.size()) != kTail) {
    return 0;
  }
  for (char c : name.substr(kHead.size(), 12)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return 0;
  }
  std::string_view rest = name.substr(kStem);
  for (int part = 0; part < 2 && !rest.empty(); ++part) {
    std::size_t n = 1;
    while (n < rest.size() && n <= 8 && letter_or_digit(rest[n])) ++n;
    if (rest[0] != '.' || n == 1 || (n < rest.size() && rest[n] != '.')) return 0;
    rest.remove_prefix(n);
  }
  return rest.empty() ? kStem : 0;
}

// Removes file, a temporary file or one that extends the name of the
// temporary file owner, when no run holds owner: it is missing, or its lock
// can be had.
void remove_unless_held(const std::string& owner, const std::string& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  int fd = ::open(owner.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) ::unlink(file.c_str());
    return;
  }
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(file.c_str());
  ::close(fd);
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

// Reads from until its end and hands the pieces to to; false (errno set) when
// reading fails or to does.
bool copy_all(int from, const std::function<bool(std::string_view)>& to) {
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(from, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (!to(std::string_view(buf, static_cast<std::size_t>(n)))) return false;
  }
}

// Writes bytes into the stream at path (a device or a FIFO, which may wait
// for its reader).
void write_through(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) fail(path, errno);
  if (!write_all(fd, bytes)) {
    int err = errno;
    ::close(fd);
    fail(path, err);
  }
  if (::close(fd) != 0) fail(path, errno);
}

// The file that path names once every symbolic link of its last part is
// followed, whether it exists or not; nullopt when the links go round.
std::optional<std::string> follow_links(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string to(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 256, '\0');
    ssize_t n = ::readlink(path.c_str(), to.data(), to.size());
    if (n < 0) return path;
    to.resize(static_cast<std::size_t>(n));
    path = !to.empty() && to[0] == '/' ? to : before_last_segment(path, '/') + to;
  }
  return std::nullopt;
}

OutputTarget linked_file(const std::string& path) {
  std::optional<std::string> named = follow_links(path);
  return named ? OutputTarget{Kind::file, std::move(*named)} : OutputTarget{Kind::link_loop, path};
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

// Whether the file open for reading as fd holds what path holds.
bool files_match(int fd, const std::string& path) {
  struct stat target, open_file;
  // Most targets are new or of another size: one look settles those.
  if (::stat(path.c_str(), &target) != 0 || ::fstat(fd, &open_file) != 0 || target.st_size != open_file.st_size) {
    return false;
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  char buf[1 << 16];
  std::size_t have = 0, used = 0;
  bool failed = false;
  const auto size = static_cast<std::size_t>(open_file.st_size);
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

OutputTarget output_target(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {Kind::file, path};
  if (S_ISLNK(st.st_mode)) {
    if (::stat(path.c_str(), &st) != 0) {
      // A link to nothing yet names the file to make; one that goes round names none.
      return errno == ELOOP ? OutputTarget{Kind::link_loop, path} : linked_file(path);
    }
    if (S_ISREG(st.st_mode)) return linked_file(path);
  }
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return {Kind::stream, path};
  if (S_ISDIR(st.st_mode)) return {Kind::folder, path};
  if (S_ISSOCK(st.st_mode)) return {Kind::socket, path};
  return {Kind::block_device, path};
}

void remove_stale_temporaries(const std::string& folder) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    const std::size_t stem = temporary_stem(name);
    if (stem == 0) continue;
    remove_unless_held(prefix + std::string(name.substr(0, stem)), prefix + std::string(name));
  }
  ::closedir(listing);
}

void write_file_atomically(const std::string& path, std::string_view bytes) {
  const OutputTarget target = output_target(path);
  if (target.kind == Kind::stream) return write_through(path, bytes);
  if (target.kind != Kind::file) refuse(path, target.kind);
  if (file_holds(target.path, bytes)) return;
  AtomicFile file(target.path);
  file.write(bytes);
  file.commit();
}

AtomicFile::AtomicFile(std::string path, const std::string& stream_folder) : path_(std::move(path)) {
  const OutputTarget target = output_target(path_);
  std::string folder = before_last_segment(target.kind == Kind::file ? target.path : path_, '/');
  if (target.kind == Kind::stream && !stream_folder.empty()) folder = join_folder(stream_folder, "");
  fd_ = create_temporary(folder, temp_);
  if (fd_ < 0) fail(path_, errno);
}

AtomicFile::~AtomicFile() { discard(); }

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      outside_(std::move(other.outside_)),
      fd_(other.fd_),
      size_(other.size_) {
  other.fd_ = -1;
  other.temp_.clear();
  other.outside_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    discard();
    path_ = std::move(other.path_);
    temp_ = std::move(other.temp_);
    outside_ = std::move(other.outside_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
    other.temp_.clear();
    other.outside_.clear();
  }
  return *this;
}

const std::string& AtomicFile::outside_writer_path() {
  if (outside_.empty() && !temp_.empty()) outside_ = temp_ + ".part";
  return outside_;
}

void AtomicFile::discard() noexcept {
  // The files go while the lock that covers them is still held.
  if (!outside_.empty()) ::unlink(outside_.c_str());
  outside_.clear();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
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
  const std::string wanted = path.empty() ? path_ : path;
  if (fd_ < 0) fail(wanted, EBADF);
  const OutputTarget target = output_target(wanted);
  if (target.kind == Kind::stream) return pour_into(wanted);
  if (target.kind != Kind::file) {
    discard();
    refuse(wanted, target.kind);
  }
  const bool outside = !outside_.empty();
  const std::string made = outside ? outside_ : temp_;
  int source = outside ? ::open(made.c_str(), O_RDONLY | O_CLOEXEC) : fd_;
  const bool same = source >= 0 && files_match(source, target.path);
  if (outside && source >= 0) ::close(source);
  if (same) {
    discard();
    return;
  }
  // The lock stays with a copy of the descriptor while the file takes its
  // name: a sweep by another run would otherwise take it for a killed run's.
  int lock = ::dup(fd_);
  if (::close(fd_) != 0) {
    int err = errno;
    fd_ = lock;
    discard();
    fail(wanted, err);
  }
  fd_ = lock;
  if (::rename(made.c_str(), target.path.c_str()) == 0) {
    (outside ? outside_ : temp_).clear();
    discard();
    return;
  }
  int err = errno;
  if (err == EXDEV) return copy_across(target.path);
  discard();
  fail(wanted, err);
}

void AtomicFile::pour_into(const std::string& stream) {
  int from = ::open((outside_.empty() ? temp_ : outside_).c_str(), O_RDONLY | O_CLOEXEC);
  int to = from < 0 ? -1 : ::open(stream.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  bool ok = to >= 0 && copy_all(from, [to](std::string_view piece) { return write_all(to, piece); });
  int err = errno;
  if (to >= 0 && ::close(to) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (from >= 0) ::close(from);
  discard();
  if (!ok) fail(stream, err);
}

void AtomicFile::copy_across(const std::string& target) {
  AtomicFile copy(target);
  int fd = ::open((outside_.empty() ? temp_ : outside_).c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = false;
  try {
    ok = fd >= 0 && copy_all(fd, [&copy](std::string_view piece) {
           copy.write(piece);
           return true;
         });
  } catch (...) {
    ::close(fd);
    discard();
    throw;
  }
  int err = errno;
  if (fd >= 0) ::close(fd);
  discard();
  if (!ok) fail(target, err);
  copy.commit();
}

}  // namespace lorvex
