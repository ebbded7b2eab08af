// The converter's version number and build stamp.

#include "version/version.h"

#include <cstring>

#include "version/build_stamp.h"

#ifndef LORVEX_VERSION
#define LORVEX_VERSION "1.0.7"
#endif

namespace lorvex {

// Initialised from a literal at compile time, so initialisers of globals in other source files can
// read it.
const char* const kVersion = LORVEX_VERSION;

std::string build_stamp() {
  // Null pointers are ruled out before the first characters are read. One missing half is enough
  // for "dev"; a partial stamp is not shown.
  if (!build::HAS_STAMP || !build::BUILD_DATE || !build::GIT_REV || !*build::BUILD_DATE || !*build::GIT_REV) {
    return "dev";
  }
  return std::string(build::BUILD_DATE) + "·" + build::GIT_REV;
}

std::string full_version() { return std::string(kVersion) + " (" + build_stamp() + ")"; }

VersionInfo get_version() { return VersionInfo{kVersion, full_version()}; }

}  // namespace lorvex
