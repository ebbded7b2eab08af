// The settings file of the command line (-c) as the window exchanges it.

#include "core_api/settings_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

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

// The settings the command line would take from path; the file must be there.
Config checked_settings(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) throw std::runtime_error("找不到设置文件 " + path);
  try {
    return load_config(path);
  } catch (const std::runtime_error& e) {
    throw std::runtime_error(without_excerpt(e.what()));
  }
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  return text;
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

void write_connection_map(const std::string& path, const Json& conn_map, std::optional<bool> keep_source_alignment) {
  Json settings = Json::object();
  std::error_code ec;
  if (fs::exists(path, ec)) {
    checked_settings(path);  // refuses anything the command line would refuse
    settings = Json::parse(file_text(path));
  }
  settings["connection_map"] = normalize_conn_map(conn_map);
  if (keep_source_alignment) settings["keep_source_alignment"] = *keep_source_alignment;
  write_file_atomically(path, settings.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace lorvex
