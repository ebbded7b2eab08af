#include "convert/driver/config.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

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

}  // namespace

const Config DEFAULT_CONFIG = make_default_config();

Config load_config(const std::optional<std::string>& path) {
  Config cfg = DEFAULT_CONFIG;
  if (!path || path->empty()) return cfg;
  std::error_code ec;
  if (!std::filesystem::exists(*path, ec)) return cfg;
  std::ifstream in(*path, std::ios::binary);
  if (!in || std::filesystem::is_directory(*path, ec)) throw std::runtime_error("无法读取配置文件 " + *path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // Copying and printing JSON values recurse once per level, so a settings file
  // nested thousands of levels deep would overflow the stack; real settings
  // are two levels deep.
  constexpr int kMaxDepth = 64;
  bool too_deep = false;
  auto depth_guard = [&too_deep](int depth, nlohmann::json::parse_event_t, Config&) {
    if (depth > kMaxDepth) too_deep = true;
    return !too_deep;
  };
  Config file;
  try {
    file = Config::parse(text, depth_guard);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error("配置文件 " + *path + " 不是有效的 JSON:" + e.what());
  }
  if (too_deep) {
    throw std::runtime_error("配置文件 " + *path + " 嵌套超过 " + std::to_string(kMaxDepth) + " 层");
  }
  if (!file.is_object()) throw std::runtime_error("配置文件 " + *path + " 的顶层不是 JSON 对象");
  for (auto it = file.begin(); it != file.end(); ++it) {
    auto current = cfg.find(it.key());
    if (it.value().is_object() && current != cfg.end() && current->is_object()) {
      for (auto inner = it.value().begin(); inner != it.value().end(); ++inner) (*current)[inner.key()] = inner.value();
    } else {
      cfg[it.key()] = it.value();
    }
  }
  return cfg;
}

}  // namespace lorvex
