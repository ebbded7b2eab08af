// The settings table: each key's default, check, member and explanation.

#include "convert/model/settings_table.h"

#include <cmath>

#include "convert/model/settings.h"
#include "convert/text/utf8.h"

namespace lorvex {

namespace {

// A finite number from Lo / Scale to Hi / Scale.
template <int Lo, int Hi, int Scale = 1>
bool in_range(const Json& v) {
  // The type is tested first because get<double> throws on text, objects and null.
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  // Template arguments are whole numbers, so a fractional bound is reached by scaling the value:
  // with <1, 1000000, 100>, 0.01 becomes 1 and passes, and 10000 becomes 1000000 and is the
  // largest that passes.
  return std::isfinite(d) && d * Scale >= Lo && d * Scale <= Hi;
}
// Accepts 3 and 3.0 alike, and refuses 0, 2.5 and text. There is no upper bound here; grid_limit
// deals with values beyond int64_t.
bool is_whole_at_least_one(const Json& v) {
  if (v.is_number_integer()) return v.get<double>() >= 1;
  if (!v.is_number_float()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && d >= 1 && std::floor(d) == d;
}
bool is_text(const Json& v) { return v.is_string(); }
bool is_boolean(const Json& v) { return v.is_boolean(); }
bool is_object(const Json& v) { return v.is_object(); }
bool is_connection_target(const Json& v) { return connection_target_value(v).is_string(); }

// Integers without a point, a float that is whole with ".0", as JSON writes them.
std::string padding_text(const Json& v) {
  double d = v.get<double>();
  // Covers 0, 0.0 and -0.0; the empty text is how cell_padding says that there is no padding.
  if (d == 0) return "";
  // Only whole floats take this path: 2.0 becomes "2.0", while the integer 2 and the float 1.5 go
  // to dump() and come out as "2" and "1.5". The 1e15 bound keeps the cast well inside int64_t.
  if (v.is_number_float() && std::floor(d) == d && std::fabs(d) < 1e15) {
    return std::to_string(static_cast<int64_t>(d)) + ".0";
  }
  return v.dump();
}

int64_t grid_limit(double limit) {
  // The comparison is negated so that NaN, for which it is false, lands here too. The bound lies
  // just under INT64_MAX, so the cast below can't overflow for the positive limits the check lets
  // through.
  if (!(limit < 9.2e18)) return INT64_MAX;  // also NaN
  return static_cast<int64_t>(std::floor(limit));
}

std::string connection_target(const Json& v) {
  // get_ref throws unless the value is text, so the entry must have passed is_connection_target.
  return utf8::trim(connection_target_value(v).get_ref<const std::string&>());
}

Json map_json(const OrderedMap<std::string, std::string>& map) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value;
  return out;
}

// Reading and giving back a member the settings file holds as it is.
template <auto Member>
void read_plain(const Json& v, Settings& s) {
  // get_to converts to the member's own type, so an integer such as 8 in the file fills a double
  // member.
  v.get_to(s.*Member);
}
template <auto Member>
Json plain_value(const Settings& s) {
  // Gives the member as stored, not as the file had it: cell_padding comes back as the text "2"
  // where the file holds the number 2.
  return Json(s.*Member);
}

void read_padding(const Json& v, Settings& s) { s.cell_padding = padding_text(v); }
void read_grid_limit(const Json& v, Settings& s) { s.max_grid_positions = grid_limit(v.get<double>()); }
void read_connections(const Json& v, Settings& s) {
  // Starts from an empty map, so nothing stored in s before can survive beside the entries read
  // now.
  s.connection_map = {};
  for (const auto& [conn, target] : v.items()) s.connection_map.set(conn, connection_target(target));
}
void read_fonts(const Json& v, Settings& s) {
  s.font_name_map = {};
  for (const auto& [font, name] : v.items()) s.font_name_map.set(font, name.get<std::string>());
}
Json connections_value(const Settings& s) { return map_json(s.connection_map); }
Json fonts_value(const Settings& s) { return map_json(s.font_name_map); }

// Fields are positional, in the order SettingKey declares them. The order of the rows is the order
// of the default object, of reading and of the README table. default_json is parsed as JSON, so a
// text default needs its own inner quotes. A new key needs a member in Settings and a row here
// whose default passes its own check, because the default settings are read without running the
// checks.
const SettingKey kKeys[] = {
    {"length_divisor", "50800", in_range<1, 1'000'000'000>, "不小于 1 且不大于 1000000000 的数", nullptr, nullptr,
     read_plain<&Settings::length_divisor>, plain_value<&Settings::length_divisor>,
     "source lengths per target row-height / column-width unit (a number from 1 to 1000000000)"},
    {"font_size_divisor", "8", in_range<1, 1'000'000, 100>, "不小于 0.01 且不大于 10000 的数", nullptr, nullptr,
     read_plain<&Settings::font_size_divisor>, plain_value<&Settings::font_size_divisor>,
     "source font size units per point (a number from 0.01 to 10000)"},
    {"font_size_min", "9", in_range<1, 400>, "不小于 1 且不大于 400 的数", nullptr, nullptr,
     read_plain<&Settings::font_size_min>, plain_value<&Settings::font_size_min>,
     "smallest font size written, in points (a number from 1 to 400, at most `font_size_max`)"},
    {"font_size_max", "28", in_range<1, 400>, "不小于 1 且不大于 400 的数", nullptr, nullptr,
     read_plain<&Settings::font_size_max>, plain_value<&Settings::font_size_max>,
     "largest font size written, in points (a number from 1 to 400)"},
    {"default_font_family", "\"微软雅黑\"", is_text, "文本", nullptr, nullptr,
     read_plain<&Settings::default_font_family>, plain_value<&Settings::default_font_family>,
     "font of cells whose style names none (text)"},
    {"trim_empty", "true", is_boolean, "布尔值 true 或 false", nullptr, nullptr, read_plain<&Settings::trim_empty>,
     plain_value<&Settings::trim_empty>,
     "tidy the layout and drop empty rows and columns (`true` or `false`): a note standing alone in its columns far "
     "right of the table (a date, a signature) moves into the table's width, lone titles widen to it; a table that "
     "starts a column or two in keeps every header over its data"},
    {"keep_source_alignment", "false", is_boolean, "布尔值 true 或 false", nullptr, nullptr,
     read_plain<&Settings::keep_source_alignment>, plain_value<&Settings::keep_source_alignment>,
     "`true`: a cell whose style sets left, right or centred alignment keeps it; cells without one, and every cell "
     "with `false`, follow the fixed rule (number and percent formats right, dataset fields left, everything else "
     "centred)"},
    {"cell_padding", "2", in_range<0, 100>, "不小于 0 且不大于 100 的数", nullptr, nullptr, read_padding,
     plain_value<&Settings::cell_padding>,
     "padding on all four sides of every cell (a number from 0 to 100; 0: none)"},
    // Every position of a document's grid is written; a larger grid fails.
    {"max_grid_positions", "10000000", is_whole_at_least_one, "不小于 1 的整数", nullptr, nullptr, read_grid_limit,
     plain_value<&Settings::max_grid_positions>,
     "largest grid (rows × columns, after trimming) a document may have (a whole number ≥ 1); a larger one is a "
     "网格过大 failure of its template, which ends the run unless `--keep-going`"},
    {"connection_map", "{}", is_object, "对象(源连接名 → 数据源名)", is_connection_target, "文本或 {\"name\": 文本}",
     read_connections, connections_value,
     "source connection name → target data-source name (text, or `{\"name\": text}`)"},
    {"font_name_map",
     R"({"simhei": "黑体", "simsun": "宋体", "nsimsun": "新宋体", "kaiti": "楷体", "fangsong": "仿宋",
         "microsoft yahei": "微软雅黑", "microsoft yahei ui": "微软雅黑", "arial": "Arial",
         "times new roman": "Times New Roman"})",
     is_object, "对象(源字体名 → 字体名)", is_text, "文本", read_fonts, fonts_value,
     "lower-case source font family → target family (text); the defaults name common fonts"},
};

Config make_default_config() {
  Config cfg = Config::object();
  // A default that isn't valid JSON makes parse throw, on the first call of default_config().
  for (const SettingKey& k : kKeys) cfg[k.key] = Config::parse(k.default_json);
  return cfg;
}

// A default as the README shows it: text without quotes, a map by its size.
std::string shown_default(const Json& v) {
  if (v.is_string()) return "`" + v.get<std::string>() + "`";
  // An empty map falls through to dump() and shows as {}; the default font_name_map shows as "9
  // entries".
  if (v.is_object() && !v.empty()) return std::to_string(v.size()) + " entries";
  return "`" + v.dump() + "`";
}

}  // namespace

// Returns a reference into target, or to the static null, so target must outlive the result. A
// plain value comes back as it is whatever its type; checking that it is text is left to
// is_connection_target, which therefore also refuses a record without a name.
const Json& connection_target_value(const Json& target) {
  static const Json kNoName;
  if (!target.is_object()) return target;
  auto name = target.find("name");
  return name == target.end() ? kNoName : *name;
}

std::span<const SettingKey> setting_keys() { return kKeys; }

// Built on the first call and shared from then on. default_settings() reads its typed values from
// this object.
const Config& default_config() {
  static const Config defaults = make_default_config();
  return defaults;
}

std::string settings_markdown_table() {
  std::string out = "| key | default | meaning |\n|---|---|---|\n";
  for (const SettingKey& k : kKeys) {
    // The meaning goes into the row unescaped, so a pipe character in it would split the table
    // cell.
    out += "| `" + std::string(k.key) + "` | " + shown_default(default_config().at(k.key)) + " | " + k.meaning + " |\n";
  }
  return out;
}

}  // namespace lorvex
