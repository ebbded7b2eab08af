// Output files that are either whole or not there: every file the converter
// writes goes to a temporary file in the target's folder first and is renamed
// over the target only when it is complete.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "convert/text/conversion_error.h"

namespace lorvex {

// An output file or folder cannot be made or written. Within the conversion of
// a template it is that template's failure; the message names the file.
struct WriteError : ConversionError {
  using ConversionError::ConversionError;
};

// Writes bytes to path, replacing any file there in one step, unless that file
// already holds exactly these bytes: then it is left untouched. On any failure
// the temporary file is removed, the target keeps what it held before (or
// stays absent), and WriteError names the target.
void write_file_atomically(const std::string& path, std::string_view bytes);

// Removes the temporary files that runs killed while writing left in folder:
// hidden files of the converter's own naming pattern that no running
// conversion holds open.
void remove_stale_temporaries(const std::string& folder);

// A file written piece by piece into a temporary file beside it, which takes
// its final name only when commit() renames it; until then, and whenever an
// AtomicFile goes away uncommitted, the temporary file is removed. Failures
// throw WriteError naming the file it is meant to become.
class AtomicFile {
 public:
  // The temporary file goes into the folder of path, the name the file is
  // meant to have (commit may still give it another name in that folder).
  explicit AtomicFile(std::string path);
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);
  // Closes the file and renames it to path (the one given at creation when
  // empty), replacing any file there; a path on another file system gets a
  // copy, written the same way. A file at path that already holds exactly
  // these bytes is left untouched and the temporary file removed.
  void commit(const std::string& path = "");
  // The temporary file, for a writer that replaces it by a file of its own
  // before commit.
  const std::string& temporary() const { return temp_; }

 private:
  void discard() noexcept;
  void copy_across(const std::string& target);
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  std::size_t size_ = 0;  // bytes written so far
};

}  // namespace lorvex
