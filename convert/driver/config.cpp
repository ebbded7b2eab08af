// Loading and checking a settings file over the defaults.

#include "convert/driver/config.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "convert/model/settings_table.h"
#include "convert/text/utf8.h"

namespace lorvex {

namespace {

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
// Every setting the converter reads has the type it reads it as; the first
// that has not ends loading with a line that names it and what it expects.
void check_settings(const Config& cfg, const std::string& path) {
  auto wrong = [&path](const std::string& what, const std::string& expected, const Json& value) {
    throw std::runtime_error("配置文件 " + path + ":" + what + "应为" + expected + ",实际为 " + shown(value));
  };
  for (const SettingKey& k : setting_keys()) {
    const Json& value = cfg.at(k.key);
    if (!k.valid(value)) wrong(std::string(k.key) + " ", k.expected, value);
  }
  for (const SettingKey& k : setting_keys()) {
    if (!k.valid_entry) continue;
    for (const auto& [entry, value] : cfg.at(k.key).items()) {
      if (!k.valid_entry(value)) wrong(std::string(k.key) + " 的「" + escaped(entry) + "」", k.expected_entry, value);
    }
  }
  const Json& lo = cfg.at("font_size_min");
  const Json& hi = cfg.at("font_size_max");
  if (lo.get<double>() > hi.get<double>()) {
    throw std::runtime_error("配置文件 " + path + ":font_size_min 应不大于 font_size_max,实际为 " + shown(lo) +
                             " 与 " + shown(hi));
  }
}

}  // namespace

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
