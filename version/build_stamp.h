// The build stamp the build generates (see cmake/WriteBuildStamp.cmake). A build
// without git records no stamp.
#pragma once

namespace lorvex::build {

extern const bool HAS_STAMP;
extern const char* const BUILD_DATE;  // YYYY-MM-DD
extern const char* const GIT_REV;     // short revision, nine hex digits

}  // namespace lorvex::build
