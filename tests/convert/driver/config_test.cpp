// Tests: the conversion settings and their defaults.

#include "convert/driver/config.h"

#include <gtest/gtest.h>

#include "convert/driver/safe_name.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

// Checks how a JSON settings file is laid over the built-in defaults, and how safe_name turns a
// title into a file name. No path, or a path to nothing, gives the defaults; an existing file is
// merged into them key by key, and unusable content throws std::runtime_error. Remarks that do not
// stop the run, such as an unknown key, come back through the notes argument.
TEST(LoadConfig, MissingPathGivesExactlyTheDefaults) {
  EXPECT_EQ(load_config(std::nullopt), default_config());
  EXPECT_EQ(load_config("/no/such/settings.json"), default_config());
  EXPECT_EQ(default_config().size(), 11u);
  EXPECT_EQ(default_config()["max_grid_positions"], 10'000'000);
  EXPECT_EQ(default_config()["font_name_map"].size(), 9u);
}

TEST(LoadConfig, MergesOneLevelDeep) {
  test::TempDir dir;
  std::string path = dir / "cfg.json";
  test::write_file(path, R"({"font_name_map": {"consolas": "等宽"}, "trim_empty": false,
                           "connection_map": {"ERP": "erp_ds"}, "extra": [1], "more": {"a": 1}})");
  Config cfg = load_config(path);
  // The nine default fonts plus consolas: an object setting is merged entry by entry, so simhei
  // survives. A replacement of the whole map would leave one entry.
  EXPECT_EQ(cfg["font_name_map"].size(), 10u);
  EXPECT_EQ(cfg["font_name_map"]["consolas"], "等宽");
  EXPECT_EQ(cfg["font_name_map"]["simhei"], "黑体");
  EXPECT_EQ(cfg["trim_empty"], false);
  EXPECT_EQ(cfg["connection_map"]["ERP"], "erp_ds");
  EXPECT_EQ(cfg["extra"], Json::parse("[1]"));
  EXPECT_EQ(cfg["more"], Json::parse(R"({"a": 1})"));  // not in the defaults: added as it is
  EXPECT_EQ(cfg["length_divisor"], 50800);
  EXPECT_TRUE(default_config()["trim_empty"].get<bool>());  // the defaults stay untouched
}

TEST(LoadConfig, RejectsFilesThatAreNotJsonObjects) {
  test::TempDir dir;
  // The array and the string are valid JSON but not objects. The empty file is an error too,
  // unlike a path that does not exist.
  for (const char* text : {"{not json", "[1, 2]", "\"text\"", ""}) {
    std::string path = dir / "bad.json";
    test::write_file(path, text);
    EXPECT_THROW(load_config(path), std::runtime_error) << text;
  }
}

TEST(LoadConfig, ChecksSettingsAndNotesWhatItIgnores) {
  test::TempDir dir;
  std::string path = dir / "cfg.json";
  std::vector<std::string> notes;
  // The older record form of a connection (with more than its name) and the whole of a valid file.
  test::write_file(path, R"({"connection_map": {"A": "a", "B": {"name": "b", "id": 7}}, "font_size_min": 12,
                           "font_size_max": 12, "cell_padding": 0, "max_grid_positions": 1e3, "tirm_empty": false})");
  Config cfg = load_config(path, notes);
  EXPECT_EQ(cfg["connection_map"]["B"]["id"], 7);
  EXPECT_EQ(notes, std::vector<std::string>{"配置文件 " + path + " 中的设置项 tirm_empty 未知,不起作用"});
  notes.clear();
  EXPECT_EQ(load_config(dir / "none.json", notes), default_config());
  EXPECT_EQ(notes, std::vector<std::string>{"配置文件 " + (dir / "none.json") + " 不存在,使用默认设置"});
  // A long value is shown cut short, on one line.
  test::write_file(path, R"({"trim_empty": ")" + std::string(100, 'x') + "\"}");
  try {
    load_config(path);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // The value is shown in 60 characters: the opening quote, 58 of the 100 x and the ellipsis, so
    // the closing quote is lost.
    EXPECT_EQ(std::string(e.what()), "配置文件 " + path + ":trim_empty 应为布尔值 true 或 false,实际为 \"" +
                                         std::string(58, 'x') + "…");
  }
}

TEST(SafeName, Table) {
  // A run of replaced characters becomes one underscore, as in a//..b, and underscores at the ends
  // are dropped. When nothing is left, the name is sheet. Letters beyond ASCII, brackets and
  // hyphens stay.
  const std::pair<const char*, const char*> cases[] = {
      {"销售 明细/23", "销售_明细_23"}, {"a.b", "a_b"},           {" . . ", "sheet"}, {"", "sheet"},
      {"（汇总）(A)-1", "（汇总）(A)-1"}, {"__x__", "x"},          {"a//..b", "a_b"},  {"Ünï code", "Ünï_code"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(safe_name(in), out) << in;
}

}  // namespace
}  // namespace lorvex
