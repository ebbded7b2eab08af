// Tests: typed settings read from a checked settings object.

#include "convert/model/settings.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

// Checks how read_settings turns a settings object into typed values. Each case starts from one
// complete object and patches in only the keys it is about, so a refusal or a changed value comes
// from the patch. The helper merges and validates nothing, which lets the last test pass a wrong
// type through it.
Config checked(const char* changes) {
  Config cfg = Json::parse(R"({"length_divisor": 50800, "font_size_divisor": 8, "font_size_min": 9,
      "font_size_max": 28, "default_font_family": "Arial", "trim_empty": true, "keep_source_alignment": false, "cell_padding": 2,
      "max_grid_positions": 100, "connection_map": {}, "font_name_map": {}})");
  // A merge patch replaces plain values and merges objects key by key; a null in it would remove
  // the key.
  cfg.merge_patch(Json::parse(changes));
  return cfg;
}

TEST(ReadSettings, PaddingKeepsTheSpellingTheDocumentWrites) {
  // Zero in any spelling gives empty text. Other numbers keep their kind, so 2 and 2.0 stay
  // different.
  const struct {
    const char* padding;
    const char* text;
  } cases[] = {{"0", ""}, {"0.0", ""}, {"-0.0", ""}, {"2", "2"}, {"2.0", "2.0"}, {"1.5", "1.5"}, {"1e20", "1e+20"}};
  for (const auto& c : cases) {
    std::string changes = std::string(R"({"cell_padding": )") + c.padding + "}";
    EXPECT_EQ(read_settings(checked(changes.c_str())).cell_padding, c.text) << c.padding;
  }
}

TEST(ReadSettings, GridLimitIsAWholeCountOrNone) {
  EXPECT_EQ(read_settings(checked(R"({"max_grid_positions": 12.7})")).max_grid_positions, 12);
  // 1e19 is above the int64_t maximum of about 9.22e18, so it has to be capped before any
  // conversion.
  EXPECT_EQ(read_settings(checked(R"({"max_grid_positions": 1e19})")).max_grid_positions, INT64_MAX);
}

TEST(ReadSettings, ConnectionTargetsInBothFormsAreTrimmedNames) {
  Settings s = read_settings(
      checked(R"({"connection_map": {"ERP": "  erp_ds ", "HIS": {"name": " his_ds", "id": 7}, "CRM": ""}})"));
  ASSERT_EQ(s.connection_map.size(), 3u);
  EXPECT_EQ(s.connection_map.at("ERP"), "erp_ds");
  EXPECT_EQ(s.connection_map.at("HIS"), "his_ds");
  EXPECT_EQ(s.connection_map.at("CRM"), "");  // listed, so mapped, but to no name
  EXPECT_EQ(s.connection_map.begin()->first, "ERP");  // the file's order
}

TEST(ReadSettings, RefusesAnObjectTheChecksWouldRefuse) {
  EXPECT_ANY_THROW(read_settings(Json::object()));
  EXPECT_ANY_THROW(read_settings(checked(R"({"trim_empty": "yes"})")));
}

}  // namespace
}  // namespace lorvex
