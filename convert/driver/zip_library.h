// libzip, opened when the first archive is written.
#pragma once

#include <zip.h>

namespace lorvex {

// The calls of libzip that writing an archive makes. The library is opened
// the first time they are asked for rather than when the program starts: it
// brings a cryptography library whose loading costs every run a few
// milliseconds, and most runs write no archive.
struct ZipLibrary {
  decltype(&::zip_open) open;
  decltype(&::zip_error_init_with_code) error_init_with_code;
  decltype(&::zip_error_strerror) error_strerror;
  decltype(&::zip_error_fini) error_fini;
  decltype(&::zip_source_file) source_file;
  decltype(&::zip_source_free) source_free;
  decltype(&::zip_file_add) file_add;
  decltype(&::zip_set_file_compression) set_file_compression;
  decltype(&::zip_strerror) strerror;
  decltype(&::zip_close) close;
  decltype(&::zip_discard) discard;
};

// Opens libzip once per process and keeps it open. Throws std::runtime_error
// when it cannot be opened or lacks one of the calls; a later call tries again.
const ZipLibrary& zip_library();

}  // namespace lorvex
