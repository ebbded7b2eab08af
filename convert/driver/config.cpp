// Loading and checking a settings file over the defaults.

#include "convert/driver/config.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "convert/model/json_reader.h"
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
  // Real settings are two levels deep; far deeper text is refused as it is
  // read, before anything recurses over it.
  constexpr int kMaxDepth = 64;
  Config file;
  try {
    file = read_json(text, kMaxDepth);
  } catch (const JsonReadError& e) {
    if (e.too_deep()) {
      throw std::runtime_error("配置文件 " + *path + " 嵌套超过 " + std::to_string(kMaxDepth) + " 层");
    }
    throw std::runtime_error("配置文件 " + *path + " 不是有效的 JSON:" + escaped(e.what()));
  }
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
