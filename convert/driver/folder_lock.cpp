// One run at a time in an output folder.

#include "convert/driver/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/driver/atomic_file.h"
#include "convert/driver/folder_walk.h"

namespace lorvex {

namespace {

// Whether fd is the file path names now. A run that ends removes its lock
// file before it lets go: a run that opened the file meanwhile and then got
// the lock holds a file no longer there, and must take the new one.
bool still_named(int fd, const std::string& path) {
  struct stat open_file, named;
  return ::fstat(fd, &open_file) == 0 && ::lstat(path.c_str(), &named) == 0 && open_file.st_ino == named.st_ino &&
         open_file.st_dev == named.st_dev;
}

}  // namespace

OutputFolderLock::OutputFolderLock(const std::string& folder) : path_(join_folder(folder, kFolderLockName)) {
  while (true) {
    // Read-only is enough for a lock, and opens a lock file another user's run left.
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) throw WriteError("无法锁定输出目录 " + folder + ":" + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(fd_);
      fd_ = -1;
      if (busy) throw FolderInUse("输出目录 " + folder + " 正被另一个运行使用");
      // No locks on this file system: nothing can be held, and the file would
      // only be left behind.
      ::unlink(path_.c_str());
      return;
    }
    if (still_named(fd_, path_)) return;
    ::close(fd_);
  }
}

OutputFolderLock::~OutputFolderLock() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace lorvex
