// Loading a settings file over the defaults of the settings table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/model/model.h"
#include "convert/model/settings.h"
#include "convert/model/settings_table.h"

namespace lorvex {

// The defaults with the JSON settings file at path merged over them one level
// deep. No path, or a path that does not exist, gives the defaults. Throws
// std::runtime_error, one line naming the file, for a file that cannot be
// read, is not JSON, whose top level is not an object, or whose settings are
// not what the converter reads: the message names the key and what it expects.
// Notes for the user (a path that does not exist, a key the converter does not
// know) are appended to notes.
Config load_config(const std::optional<std::string>& path, std::vector<std::string>& notes);
// The same without the notes.
Config load_config(const std::optional<std::string>& path);

}  // namespace lorvex
