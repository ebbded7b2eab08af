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

// What writing to an output path reaches. A path that names nothing, or a
// regular file, is a file, written whole beside itself and renamed into place;
// a symbolic link is followed to the file it names (present or not), which is
// the one written, so the link stays. A character device or a FIFO
// (/dev/null, /dev/stdout, a pipe) is a stream: opened and written, never
// replaced. Anything else is never written.
struct OutputTarget {
  enum class Kind { file, stream, folder, socket, block_device, link_loop };
  Kind kind = Kind::file;
  std::string path;  // for a file, where it is written (links followed); otherwise the path given
};
OutputTarget output_target(const std::string& path);

// Writes bytes to path, replacing any file there in one step, unless that file
// already holds exactly these bytes: then it is left untouched. On any failure
// the temporary file is removed, the target keeps what it held before (or
// stays absent), and WriteError names the target. Targets are those of
// output_target: a stream gets the bytes written into it.
void write_file_atomically(const std::string& path, std::string_view bytes);

// Removes the temporary files that runs killed while writing left in folder:
// hidden files of the converter's own naming pattern that no running
// conversion holds, a file that extends another's name (an outside writer's,
// see AtomicFile) going with the one it extends.
void remove_stale_temporaries(const std::string& folder);

// A file written piece by piece into a temporary file beside it, which takes
// its final name only when commit() renames it; until then, and whenever an
// AtomicFile goes away uncommitted, the temporary file is removed. Failures
// throw WriteError naming the file it is meant to become. The temporary file
// stays locked while it exists, which tells a sweep by another run that it is
// in use.
class AtomicFile {
 public:
  // The temporary file goes beside the file path leads to (output_target),
  // or, when that is a stream, into stream_folder, by default the folder of
  // path itself; commit may still give it another name.
  explicit AtomicFile(std::string path, const std::string& stream_folder = "");
  ~AtomicFile();
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void write(std::string_view bytes);
  // Closes the file and moves it to path (the one given at creation when
  // empty) as output_target says: renamed over a file, replacing it (a path
  // on another file system gets a copy, written the same way), or written
  // into a stream. A file at path that already holds exactly these bytes is
  // left untouched and the temporary file removed.
  void commit(const std::string& path = "");
  // A name beside the temporary file for a writer that makes its file itself
  // (the archive library, which keeps a temporary file of its own beside that
  // name, under the name and a suffix): commit then takes the file of that
  // name, not what write() wrote. Files of these names are removed with the
  // temporary file, and its lock covers them.
  const std::string& outside_writer_path();

 private:
  void discard() noexcept;
  void pour_into(const std::string& stream);
  void copy_across(const std::string& target);
  std::string path_;
  std::string temp_;
  std::string outside_;  // the outside writer's file, when it has one
  int fd_ = -1;
  std::size_t size_ = 0;  // bytes written so far
};

}  // namespace lorvex
