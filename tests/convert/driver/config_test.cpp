#include "convert/driver/config.h"

#include <gtest/gtest.h>

#include "convert/driver/safe_name.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

TEST(LoadConfig, MissingPathGivesExactlyTheDefaults) {
  EXPECT_EQ(load_config(std::nullopt), DEFAULT_CONFIG);
  EXPECT_EQ(load_config("/no/such/settings.json"), DEFAULT_CONFIG);
  EXPECT_EQ(DEFAULT_CONFIG.size(), 10u);
  EXPECT_EQ(DEFAULT_CONFIG["max_grid_positions"], 10'000'000);
  EXPECT_EQ(DEFAULT_CONFIG["font_name_map"].size(), 9u);
}

TEST(LoadConfig, MergesOneLevelDeep) {
  test::TempDir dir;
  std::string path = dir / "cfg.json";
  test::write_file(path, R"({"font_name_map": {"consolas": "等宽"}, "trim_empty": false,
                           "connection_map": {"ERP": "erp_ds"}, "extra": [1], "more": {"a": 1}})");
  Config cfg = load_config(path);
  EXPECT_EQ(cfg["font_name_map"].size(), 10u);
  EXPECT_EQ(cfg["font_name_map"]["consolas"], "等宽");
  EXPECT_EQ(cfg["font_name_map"]["simhei"], "黑体");
  EXPECT_EQ(cfg["trim_empty"], false);
  EXPECT_EQ(cfg["connection_map"]["ERP"], "erp_ds");
  EXPECT_EQ(cfg["extra"], Json::parse("[1]"));
  EXPECT_EQ(cfg["more"], Json::parse(R"({"a": 1})"));  // not in the defaults: added as it is
  EXPECT_EQ(cfg["length_divisor"], 50800);
  EXPECT_TRUE(DEFAULT_CONFIG["trim_empty"].get<bool>());  // the defaults stay untouched
}

TEST(LoadConfig, RejectsFilesThatAreNotJsonObjects) {
  test::TempDir dir;
  for (const char* text : {"{not json", "[1, 2]", "\"text\"", ""}) {
    std::string path = dir / "bad.json";
    test::write_file(path, text);
    EXPECT_THROW(load_config(path), std::runtime_error) << text;
  }
}

TEST(SafeName, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"销售 明细/23", "销售_明细_23"}, {"a.b", "a_b"},           {" . . ", "sheet"}, {"", "sheet"},
      {"（汇总）(A)-1", "（汇总）(A)-1"}, {"__x__", "x"},          {"a//..b", "a_b"},  {"Ünï code", "Ünï_code"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(safe_name(in), out) << in;
}

}  // namespace
}  // namespace lorvex
