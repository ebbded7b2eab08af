// The converter's version number and build stamp.
#pragma once

#include <string>

namespace lorvex {

extern const char* const kVersion;  // MAJOR.MINOR.PATCH

struct VersionInfo {
  std::string version;
  std::string full;
};

// "DATE·REV" from the build, or "dev" when the build recorded none.
std::string build_stamp();
// "VERSION (STAMP)", for example 1.0.7 (dev).
std::string full_version();
VersionInfo get_version();

}  // namespace lorvex
