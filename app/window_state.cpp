// What the window remembers between sessions.

#include "app/window_state.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "convert/driver/atomic_file.h"
#include "convert/driver/overwrite_policy.h"
#include "convert/model/json_reader.h"
#include "convert/model/settings_table.h"
#include "core_api/settings_file.h"

namespace fs = std::filesystem;

namespace lorvex {

namespace {

using Json = nlohmann::ordered_json;

// Passes the value through unchanged once every item has proved to be text; an empty list is fine.
// The message carries only the key, because load_window_state shows it to the user.
Json text_list(const Json& v, const char* key) {
  if (!v.is_array()) throw std::invalid_argument(std::string(key) + " 应为文本列表");
  for (const Json& item : v) {
    if (!item.is_string()) throw std::invalid_argument(std::string(key) + " 应为文本列表");
  }
  return v;
}

// Only the values need a check, since JSON member names are text by definition. An empty object
// passes.
Json text_map(const Json& v, const char* key) {
  if (!v.is_object()) throw std::invalid_argument(std::string(key) + " 应为对象");
  for (const auto& [name, target] : v.items()) {
    if (!target.is_string()) throw std::invalid_argument(std::string(key) + " 的值应为文本");
  }
  return v;
}

// The state as JSON text; a file nested deeper than any state is refused while
// it is read, before anything recurses over it.
Json parse_state(const std::string& text) {
  constexpr int kMaxDepth = 8;
  // Both failures leave as std::invalid_argument, the type the shape checks throw, so
  // load_window_state can turn any of them into one message.
  try {
    return read_json(text, kMaxDepth);
  } catch (const JsonReadError& e) {
    if (e.too_deep()) throw std::invalid_argument("嵌套过深");
    // The reader's own description quotes the text; the byte offset is enough.
    throw std::invalid_argument("第 " + std::to_string(e.byte()) + " 个字节处不是有效的 JSON");
  }
}

}  // namespace

std::string window_state_path(const char* xdg_config_home, const char* home) {
  fs::path folder;
  // A relative or empty value is ignored and HOME decides: "conf" with HOME "/home/u" gives
  // /home/u/.config/lorvex/window.json.
  if (xdg_config_home && xdg_config_home[0] == '/') {
    folder = xdg_config_home;
  } else if (home && home[0] != '\0') {
    folder = fs::path(home) / ".config";
  } else {
    // load_window_state answers an empty path with the defaults, while save_window_state throws on
    // it.
    return "";
  }
  return (folder / "lorvex" / "window.json").string();
}

Json default_window_state() {
  // Insertion order is kept, so this is also the key order of the saved file, whatever order the
  // page sent.
  Json s = Json::object();
  s["inputs"] = Json::array();
  s["outdir"] = "";
  s["overwrite"] = "overwrite";
  s["zip"] = false;
  s["preview"] = false;
  s["keep_source_alignment"] = default_config().at("keep_source_alignment");
  s["connection_map"] = Json::object();
  return s;
}

// Starts from the defaults and copies over only the keys it looks up, which is how missing keys
// get filled in and unknown ones vanish. A key present with null counts as present and is refused.
Json checked_window_state(const Json& state) {
  if (!state.is_object()) throw std::invalid_argument("顶层应为对象");
  Json s = default_window_state();
  if (auto it = state.find("inputs"); it != state.end()) s["inputs"] = text_list(*it, "inputs");
  if (auto it = state.find("outdir"); it != state.end()) {
    if (!it->is_string()) throw std::invalid_argument("outdir 应为文本");
    s["outdir"] = *it;
  }
  if (auto it = state.find("overwrite"); it != state.end()) {
    // get_ptr gives null for a value that isn't text, so a number reaches the parser as an empty
    // name and is refused there.
    const std::string* text = it->get_ptr<const std::string*>();
    parse_overwrite_policy(text ? *text : std::string_view());  // throws for anything but the three names
    s["overwrite"] = *it;
  }
  if (auto it = state.find("zip"); it != state.end()) {
    if (!it->is_boolean()) throw std::invalid_argument("zip 应为 true 或 false");
    s["zip"] = *it;
  }
  if (auto it = state.find("preview"); it != state.end()) {
    if (!it->is_boolean()) throw std::invalid_argument("preview 应为 true 或 false");
    s["preview"] = *it;
  }
  if (auto it = state.find("keep_source_alignment"); it != state.end()) {
    if (!it->is_boolean()) throw std::invalid_argument("keep_source_alignment 应为 true 或 false");
    s["keep_source_alignment"] = *it;
  }
  if (auto it = state.find("connection_map"); it != state.end()) s["connection_map"] = text_map(*it, "connection_map");
  return s;
}

LoadedWindowState load_window_state(const std::string& file) {
  LoadedWindowState loaded{default_window_state(), ""};
  std::error_code ec;
  // With an error code, exists() answers false instead of throwing, so a path that can't be
  // examined counts as no saved state.
  if (file.empty() || !fs::exists(file, ec)) return loaded;
  std::string reason;
  try {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::invalid_argument(std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::invalid_argument(std::strerror(errno));
    // Assigned only after parsing and checking both succeed; if either throws, loaded.state still
    // holds the defaults.
    loaded.state = checked_window_state(parse_state(text));
    return loaded;
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // Kept for whoever wants to look at it, but out of the way of the next start.
  std::string aside = file + ".broken";
  fs::rename(file, aside, ec);
  // Taken before the removal below, which reuses ec.
  bool moved = !ec;
  // If renaming failed, deleting keeps the next start from stumbling over the same file.
  if (!moved) fs::remove(file, ec);
  loaded.problem = "上次保存的窗口设置无法读取(" + reason + "),已改用默认设置" +
                   (moved ? ";原文件已改名为 " + fs::path(aside).filename().string() + "。" : std::string("。"));
  return loaded;
}

void save_window_state(const std::string& file, const Json& state) {
  if (file.empty()) throw std::runtime_error("不知道把窗口设置保存到哪里(没有 HOME)");
  // Checked before the disk is touched, so a bad state leaves the old file alone. Bytes that
  // aren't valid UTF-8 become U+FFFD, where dump would by default throw.
  std::string text = checked_window_state(state).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  std::error_code ec;
  // The error code is not examined; a folder that couldn't be made shows up when the write below
  // fails.
  fs::create_directories(fs::path(file).parent_path(), ec);
  write_file_atomically(file, text);
}

}  // namespace lorvex
