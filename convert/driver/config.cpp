// The conversion settings and their defaults.

#include "convert/driver/config.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "convert/text/utf8.h"

namespace lorvex {

namespace {

Config make_default_config() {
  Config cfg = Config::object();
  cfg["length_divisor"] = 50800;
  cfg["font_size_divisor"] = 8;
  cfg["font_size_min"] = 9;
  cfg["font_size_max"] = 28;
  cfg["default_font_family"] = "微软雅黑";
  cfg["trim_empty"] = true;
  cfg["keep_source_alignment"] = false;
  cfg["cell_padding"] = 2;
  // Every position of a document's grid is written; a larger grid fails.
  cfg["max_grid_positions"] = 10'000'000;
  cfg["connection_map"] = Config::object();
  Config fonts = Config::object();
  fonts["simhei"] = "黑体";
  fonts["simsun"] = "宋体";
  fonts["nsimsun"] = "新宋体";
  fonts["kaiti"] = "楷体";
  fonts["fangsong"] = "仿宋";
  fonts["microsoft yahei"] = "微软雅黑";
  fonts["microsoft yahei ui"] = "微软雅黑";
  fonts["arial"] = "Arial";
  fonts["times new roman"] = "Times New Roman";
  cfg["font_name_map"] = std::move(fonts);
  return cfg;
}

// Text of the settings file as it may be shown: every byte that is not part
// of a UTF-8 character as \xHH.
std::string escaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i;
    utf8::decode(text, next);
    if (utf8::is_valid(text.substr(i, next - i))) {
      out.append(text, i, next - i);
      i = next;
    } else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[i]));
      out += buf;
      ++i;
    }
  }
  return out;
}

// A value as the settings file writes it, cut short when long.
std::string shown(const Json& v) {
  constexpr std::size_t kMax = 60;
  std::string text = v.is_string() ? "\"" + escaped(v.get_ref<const std::string&>()) + "\""
                                   : v.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (utf8::length(text) <= kMax) return text;
  return std::string(utf8::prefix(text, kMax - 1)) + "…";
}

// A finite number from lo to hi.
template <int Lo, int Hi, int Scale = 1>
bool in_range(const Json& v) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && d * Scale >= Lo && d * Scale <= Hi;
}
bool is_whole_at_least_one(const Json& v) {
  if (v.is_number_integer()) return v.get<double>() >= 1;
  if (!v.is_number_float()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && d >= 1 && std::floor(d) == d;
}
bool is_text(const Json& v) { return v.is_string(); }

// Builds the converter's insertion-ordered JSON as the reader meets the text.
// An insertion-ordered object looks for every key it is given among those it
// holds, which makes a connection map of many entries quadratic to read; here
// each open object keeps an index of its keys instead. A repeated key replaces
// the value and keeps its first place, as the ordered object itself does.
class OrderedReader {
 public:
  using number_integer_t = Config::number_integer_t;
  using number_unsigned_t = Config::number_unsigned_t;
  using number_float_t = Config::number_float_t;
  using string_t = Config::string_t;
  using binary_t = Config::binary_t;

  explicit OrderedReader(int max_depth) : max_depth_(max_depth) {}

  bool null() { return put(Config(nullptr)); }
  bool boolean(bool v) { return put(Config(v)); }
  bool number_integer(number_integer_t v) { return put(Config(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Config(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(Config(v)); }
  bool string(string_t& v) { return put(Config(std::move(v))); }
  bool binary(binary_t& v) { return put(Config::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(Config::object()); }
  bool start_array(std::size_t) { return open(Config::array()); }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  Config& result() { return root_; }
  const std::string& error() const { return error_; }
  bool too_deep() const { return too_deep_; }

 private:
  struct Open {
    Config* value;
    std::unordered_map<std::string, std::size_t> keys;  // objects only
  };

  // Places v where the reader stands; the place, for a container to fill.
  Config* place(Config&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Open& top = open_.back();
    if (top.value->is_array()) {
      auto& items = top.value->get_ref<Config::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    auto& entries = top.value->get_ref<Config::object_t&>();
    auto [at, added] = top.keys.emplace(key_, entries.size());
    if (added) {
      entries.emplace_back(key_, std::move(v));
    } else {
      entries.begin()[at->second].second = std::move(v);
    }
    return &entries.begin()[at->second].second;
  }
  bool put(Config&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Config&& v) {
    if (static_cast<int>(open_.size()) >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    open_.push_back({place(std::move(v)), {}});
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  int max_depth_;
  Config root_;
  std::vector<Open> open_;
  std::string key_;
  std::string error_;
  bool too_deep_ = false;
};

// Entries of from replace those of into with the same key, in their place,
// and the others are appended; one lookup in a hash table per entry.
void merge_object(Config& into, Config&& from) {
  auto& entries = into.get_ref<Config::object_t&>();
  std::unordered_map<std::string, std::size_t> place;
  for (std::size_t i = 0; i < entries.size(); ++i) place.emplace(entries.begin()[i].first, i);
  for (auto& [key, value] : from.get_ref<Config::object_t&>()) {
    auto [at, added] = place.emplace(key, entries.size());
    if (added) {
      entries.emplace_back(key, std::move(value));
    } else {
      entries.begin()[at->second].second = std::move(value);
    }
  }
}
// A connection's target: its name, or a record whose name it is (the older form).
bool is_connection_target(const Json& v) {
  if (v.is_string()) return true;
  if (!v.is_object()) return false;
  auto name = v.find("name");
  return name != v.end() && name->is_string();
}

// Every setting the converter reads has the type it reads it as; the first
// that has not ends loading with a line that names it and what it expects.
void check_settings(const Config& cfg, const std::string& path) {
  auto wrong = [&path](const std::string& what, const std::string& expected, const Json& value) {
    throw std::runtime_error("配置文件 " + path + ":" + what + "应为" + expected + ",实际为 " + shown(value));
  };
  struct Rule {
    const char* key;
    bool (*test)(const Json&);
    const char* expected;
  };
  static const Rule kRules[] = {
      {"length_divisor", in_range<1, 1'000'000'000>, "不小于 1 且不大于 1000000000 的数"},
      {"font_size_divisor", in_range<1, 1'000'000, 100>, "不小于 0.01 且不大于 10000 的数"},
      {"font_size_min", in_range<1, 400>, "不小于 1 且不大于 400 的数"},
      {"font_size_max", in_range<1, 400>, "不小于 1 且不大于 400 的数"},
      {"default_font_family", is_text, "文本"},
      {"trim_empty", [](const Json& v) { return v.is_boolean(); }, "布尔值 true 或 false"},
      {"keep_source_alignment", [](const Json& v) { return v.is_boolean(); }, "布尔值 true 或 false"},
      {"cell_padding", in_range<0, 100>, "不小于 0 且不大于 100 的数"},
      {"max_grid_positions", is_whole_at_least_one, "不小于 1 的整数"},
      {"connection_map", [](const Json& v) { return v.is_object(); }, "对象(源连接名 → 数据源名)"},
      {"font_name_map", [](const Json& v) { return v.is_object(); }, "对象(源字体名 → 字体名)"},
  };
  for (const Rule& rule : kRules) {
    const Json& value = cfg.at(rule.key);
    if (!rule.test(value)) wrong(std::string(rule.key) + " ", rule.expected, value);
  }
  for (const auto& [conn, target] : cfg.at("connection_map").items()) {
    if (!is_connection_target(target)) {
      wrong("connection_map 的「" + escaped(conn) + "」", "文本或 {\"name\": 文本}", target);
    }
  }
  for (const auto& [font, target] : cfg.at("font_name_map").items()) {
    if (!target.is_string()) wrong("font_name_map 的「" + escaped(font) + "」", "文本", target);
  }
  const Json& lo = cfg.at("font_size_min");
  const Json& hi = cfg.at("font_size_max");
  if (lo.get<double>() > hi.get<double>()) {
    throw std::runtime_error("配置文件 " + path + ":font_size_min 应不大于 font_size_max,实际为 " + shown(lo) +
                             " 与 " + shown(hi));
  }
}

}  // namespace

const Config& default_config() {
  static const Config defaults = make_default_config();
  return defaults;
}

const Settings& default_settings() {
  static const Settings settings = read_settings(default_config());
  return settings;
}

Config load_config(const std::optional<std::string>& path) {
  std::vector<std::string> notes;
  return load_config(path, notes);
}

Config load_config(const std::optional<std::string>& path, std::vector<std::string>& notes) {
  Config cfg = default_config();
  if (!path || path->empty()) return cfg;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) {
    notes.push_back("配置文件 " + *path + " 不存在,使用默认设置");
    return cfg;
  }
  std::ifstream in(*path, std::ios::binary);
  if (!in || std::filesystem::is_directory(*path, ec)) throw std::runtime_error("无法读取配置文件 " + *path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // Copying and printing JSON values recurse once per level, so a settings file
  // nested thousands of levels deep would overflow the stack; real settings
  // are two levels deep.
  constexpr int kMaxDepth = 64;
  OrderedReader reader(kMaxDepth);
  const bool read = Config::sax_parse(text, &reader);
  if (reader.too_deep()) {
    throw std::runtime_error("配置文件 " + *path + " 嵌套超过 " + std::to_string(kMaxDepth) + " 层");
  }
  if (!read) throw std::runtime_error("配置文件 " + *path + " 不是有效的 JSON:" + escaped(reader.error()));
  Config file = std::move(reader.result());
  if (!file.is_object()) throw std::runtime_error("配置文件 " + *path + " 的顶层不是 JSON 对象");
  for (auto it = file.begin(); it != file.end(); ++it) {
    if (!default_config().contains(it.key())) {
      notes.push_back("配置文件 " + *path + " 中的设置项 " + escaped(it.key()) + " 未知,不起作用");
    }
    auto current = cfg.find(it.key());
    if (it.value().is_object() && current != cfg.end() && current->is_object()) {
      merge_object(*current, std::move(it.value()));
    } else {
      cfg[it.key()] = it.value();
    }
  }
  check_settings(cfg, *path);
  return cfg;
}

}  // namespace lorvex
