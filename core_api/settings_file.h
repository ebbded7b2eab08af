// The settings file of the command line (-c) as the window exchanges it: the
// window imports and exports its connection map, so a mapping made in the
// window drives a scripted run and one made for a script fills the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "convert/model/model.h"

namespace lorvex {

// The connection map of the settings file at path, normalised (source name to
// target name). The file is read exactly as the command line reads it. Throws
// std::runtime_error for a file that is missing, unreadable, not JSON or not an
// object, std::invalid_argument for a mapping target that is not text; the
// descriptions never quote the file's content.
Json read_connection_map(const std::string& path);

// What the window takes from a settings file: the connection map as above and
// the keep_source_alignment setting (its default when the file has none).
struct WindowSettings {
  Json connection_map = Json::object();
  bool keep_source_alignment = false;
};
WindowSettings read_window_settings(const std::string& path);

// What an export did to the file's connection map, by connection.
struct MapMerge {
  int64_t added = 0;      // not mapped in the file before
  int64_t changed = 0;    // mapped to another target before
  int64_t unchanged = 0;  // mapped to the same target before
  int64_t kept = 0;       // mapped in the file only: left as they were
};

// Writes conn_map (normalised) into the connection_map of the settings file at
// path: its entries replace the file's for the same connections, and the
// file's mappings of other connections stay as written. An existing settings
// file keeps all its other settings; one that is not a settings file is left
// as it is and the call throws. The file is replaced in one step, never left
// half written. With keep_source_alignment given, that setting is written too.
MapMerge write_connection_map(const std::string& path, const Json& conn_map,
                              std::optional<bool> keep_source_alignment = std::nullopt);

}  // namespace lorvex
