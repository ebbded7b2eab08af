// The conversion settings and their defaults.
#pragma once

#include <optional>
#include <string>

#include "convert/model/model.h"

namespace lorvex {

// The defaults; never changed: every run works on its own copy.
extern const Config DEFAULT_CONFIG;

// The defaults with the JSON settings file at path merged over them one level
// deep. No path, or a path that does not exist, gives the defaults. Throws
// std::runtime_error for a file that cannot be read, is not JSON, or whose top
// level is not an object.
Config load_config(const std::optional<std::string>& path);

}  // namespace lorvex
