// The settings file of the command line (-c) as the window exchanges it.

#include "core_api/settings_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "convert/driver/atomic_file.h"
#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "core_api/batch.h"

namespace fs = std::filesystem;

namespace lorvex {

namespace {

// The JSON reader's descriptions end with the text it read last; settings files
// may hold what their owner does not want shown, so that part goes.
std::string without_excerpt(const std::string& description) {
  std::size_t cut = description.find("; last read:");
  return cut == std::string::npos ? description : description.substr(0, cut);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
}

// Where text stops being JSON, as an editor counts it: line and column (in
// characters) from 1; nullopt when it is JSON.
std::optional<std::pair<int64_t, int64_t>> json_error_place(const std::string& text) {
  try {
    const Json parsed = Json::parse(text);
    (void)parsed;
    return std::nullopt;
  } catch (const Json::parse_error& e) {
    const std::size_t end = std::min<std::size_t>(e.byte > 0 ? e.byte - 1 : 0, text.size());
    int64_t line = 1;
    int64_t column = 1;
    for (std::size_t i = 0; i < end; ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
        ++column;
      }
    }
    return std::make_pair(line, column);
  }
}

// The settings the command line would take from path; the file must be there.
Config checked_settings(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw std::runtime_error("找不到设置文件 " + path);
  try {
    return load_config(path);
  } catch (const std::runtime_error& e) {
    // The reader's own description is for the command line; here the place
    // where the file goes wrong is said the way an editor shows it.
    if (auto place = json_error_place(file_text(path))) {
      throw std::runtime_error("设置文件 " + path + " 不是有效的 JSON:第 " + std::to_string(place->first) + " 行第 " +
                               std::to_string(place->second) + " 列有误");
    }
    throw std::runtime_error(without_excerpt(e.what()));
  }
}

// The mapped connections of settings as the window reads them (blank targets
// are no mapping).
Json read_settings_file_map(const Config& cfg) {
  Json out = Json::object();
  for (const auto& [conn, target] : read_settings(cfg).connection_map) {
    if (!target.empty()) out[conn] = target;
  }
  return out;
}

}  // namespace

WindowSettings read_window_settings(const std::string& path) {
  const Settings settings = read_settings(checked_settings(path));
  WindowSettings out;
  for (const auto& [conn, target] : settings.connection_map) {
    if (!target.empty()) out.connection_map[conn] = target;
  }
  out.keep_source_alignment = settings.keep_source_alignment;
  return out;
}

Json read_connection_map(const std::string& path) { return read_window_settings(path).connection_map; }

MapMerge write_connection_map(const std::string& path, const Json& conn_map, std::optional<bool> keep_source_alignment) {
  Json settings = Json::object();
  Json before = Json::object();  // the file's map, normalised, for comparing
  std::error_code ec;
  if (fs::exists(path, ec)) {
    before = read_settings_file_map(checked_settings(path));  // refuses anything the command line would refuse
    settings = Json::parse(file_text(path));
  }
  const Json given = normalize_conn_map(conn_map);
  Json merged = settings.contains("connection_map") && settings["connection_map"].is_object() ? settings["connection_map"]
                                                                                             : Json::object();
  MapMerge counts;
  for (auto it = given.begin(); it != given.end(); ++it) {
    auto old = before.find(it.key());
    if (old == before.end()) {
      ++counts.added;
    } else if (*old == it.value()) {
      ++counts.unchanged;
    } else {
      ++counts.changed;
    }
    merged[it.key()] = it.value();
  }
  for (auto it = before.begin(); it != before.end(); ++it) {
    if (!given.contains(it.key())) ++counts.kept;
  }
  settings["connection_map"] = std::move(merged);
  if (keep_source_alignment) settings["keep_source_alignment"] = *keep_source_alignment;
  write_file_atomically(path, settings.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  return counts;
}

}  // namespace lorvex
