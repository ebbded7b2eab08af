// Reading the checked settings JSON into typed settings.

#include "convert/model/settings.h"

#include <cmath>

#include "convert/text/utf8.h"

namespace lorvex {

namespace {

// Integers without a point, a float that is whole with ".0", as JSON writes them.
std::string padding_text(const Json& v) {
  double d = v.get<double>();
  if (d == 0) return "";
  if (v.is_number_float() && std::floor(d) == d && std::fabs(d) < 1e15) {
    return std::to_string(static_cast<int64_t>(d)) + ".0";
  }
  return v.dump();
}

int64_t grid_limit(double limit) {
  if (!(limit < 9.2e18)) return INT64_MAX;  // also NaN
  return static_cast<int64_t>(std::floor(limit));
}

// A connection's target is its name, or a record whose name it is (the older form).
std::string connection_target(const Json& v) {
  return utf8::trim((v.is_object() ? v.at("name") : v).get_ref<const std::string&>());
}

}  // namespace

Settings read_settings(const Config& checked) {
  Settings s;
  s.length_divisor = checked.at("length_divisor").get<double>();
  s.font_size_divisor = checked.at("font_size_divisor").get<double>();
  s.font_size_min = checked.at("font_size_min").get<double>();
  s.font_size_max = checked.at("font_size_max").get<double>();
  s.default_font_family = checked.at("default_font_family").get<std::string>();
  s.trim_empty = checked.at("trim_empty").get<bool>();
  s.keep_source_alignment = checked.at("keep_source_alignment").get<bool>();
  s.cell_padding = padding_text(checked.at("cell_padding"));
  s.max_grid_positions = grid_limit(checked.at("max_grid_positions").get<double>());
  for (const auto& [conn, target] : checked.at("connection_map").items()) {
    s.connection_map.set(conn, connection_target(target));
  }
  for (const auto& [font, name] : checked.at("font_name_map").items()) {
    s.font_name_map.set(font, name.get<std::string>());
  }
  return s;
}

}  // namespace lorvex
