// One run at a time in an output folder. Two runs into one folder would mix
// their documents, and each would take the other's summary, digest and
// manifest for its own; a run therefore holds a lock on its output folder
// from before it writes anything until it is done.
#pragma once

#include <stdexcept>
#include <string>

namespace lorvex {

// The lock file a run keeps in its output folder while it runs. The kernel
// lets go of the lock when the process ends, however it ends; the file itself
// stays only behind a run that was killed, and the next run takes it over.
constexpr const char* kFolderLockName = ".lorvex.lock";

// Another run holds the output folder.
struct FolderInUse : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class OutputFolderLock {
 public:
  // Locks the existing folder. Throws FolderInUse ("输出目录 FOLDER
  // 正被另一个运行使用", the folder as given) when another run, in this process or
  // another, holds it, and WriteError when the lock file cannot be made. On a
  // file system that offers no locks the run goes on without one.
  explicit OutputFolderLock(const std::string& folder);
  // Removes the lock file, then lets go of the lock.
  ~OutputFolderLock();
  OutputFolderLock(const OutputFolderLock&) = delete;
  OutputFolderLock& operator=(const OutputFolderLock&) = delete;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace lorvex
