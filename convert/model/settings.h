// The conversion settings as typed values, read once from the checked settings
// JSON. The defaults and the checks are those of the settings table.
#pragma once

#include <cstdint>
#include <string>

#include "convert/model/model.h"

namespace lorvex {

struct Settings {
  // The defaults of the settings table.
  Settings();

  double length_divisor{};     // source length units per target unit
  double font_size_divisor{};  // source font size units per point
  double font_size_min{};      // the written font size is held within these
  double font_size_max{};
  std::string default_font_family;
  bool trim_empty{};  // empty outer rows and columns leave the grid
  // Cells whose style sets an alignment keep it, instead of the fixed rule
  // (numbers right, dataset fields left, everything else centred).
  bool keep_source_alignment{};
  // The padding as the settings file spells it ("2", "2.0", "1.5"), which is
  // how the document writes it; empty for no padding.
  std::string cell_padding;
  int64_t max_grid_positions{};  // INT64_MAX: no limit to speak of
  // Source connection name to the target data-source name, trimmed; a
  // connection the file lists without a name maps to "".
  OrderedMap<std::string, std::string> connection_map;
  // Lower-cased source font name to the font name written.
  OrderedMap<std::string, std::string> font_name_map;

 private:
  // Members to be filled from a settings object, key by key.
  struct Unread {};
  explicit Settings(Unread) {}
  friend Settings read_settings(const Config& checked);
};

// The defaults, made once; what Settings() copies.
const Settings& default_settings();

// The settings of a checked settings object (every key present with the type
// the checks ask for); throws nlohmann::json's exceptions for anything else.
Settings read_settings(const Config& checked);

}  // namespace lorvex
