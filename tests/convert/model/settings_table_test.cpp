// Tests: the settings table, the defaults it gives and the README table made from it.

#include "convert/model/settings_table.h"

#include <gtest/gtest.h>

#include "convert/model/settings.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

TEST(SettingsTable, DefaultsPassTheirOwnChecks) {
  ASSERT_EQ(default_config().size(), setting_keys().size());
  for (const SettingKey& k : setting_keys()) {
    const Json& value = default_config().at(k.key);
    EXPECT_TRUE(k.valid(value)) << k.key;
    if (k.valid_entry) {
      for (const auto& [entry, target] : value.items()) EXPECT_TRUE(k.valid_entry(target)) << k.key << " " << entry;
    }
  }
}

TEST(SettingsTable, EveryMemberReadsBackAsTheFileWroteIt) {
  // A value unlike the default for every key: each row reads and gives back its own member.
  Config changed = Json::parse(R"({"length_divisor": 3.5, "font_size_divisor": 0.5, "font_size_min": 2,
      "font_size_max": 3, "default_font_family": "Mono", "trim_empty": false, "keep_source_alignment": true,
      "cell_padding": 7, "max_grid_positions": 12, "connection_map": {"A": "a"}, "font_name_map": {"b": "B"}})");
  Settings s = read_settings(changed);
  changed["cell_padding"] = "7";  // the padding is kept as the document writes it
  for (const SettingKey& k : setting_keys()) {
    EXPECT_EQ(k.value(s), changed.at(k.key)) << k.key;
    EXPECT_NE(k.value(s), k.value(Settings{})) << k.key;
  }
}

TEST(SettingsTable, TypedDefaultsAreTheDefaults) {
  const Settings s;
  EXPECT_EQ(s.length_divisor, 50800);
  EXPECT_EQ(s.font_size_divisor, 8);
  EXPECT_EQ(s.font_size_min, 9);
  EXPECT_EQ(s.font_size_max, 28);
  EXPECT_EQ(s.default_font_family, "微软雅黑");
  EXPECT_TRUE(s.trim_empty);
  EXPECT_FALSE(s.keep_source_alignment);
  EXPECT_EQ(s.cell_padding, "2");
  EXPECT_EQ(s.max_grid_positions, 10'000'000);
  EXPECT_TRUE(s.connection_map.empty());
  EXPECT_EQ(s.font_name_map.size(), 9u);
  EXPECT_EQ(s.font_name_map.at("microsoft yahei ui"), "微软雅黑");
}

// The README's table of the settings is the one the table renders, whole.
TEST(SettingsTable, ReadmeHoldsTheRenderedTable) {
  const std::string readme = test::read_file(LORVEX_SOURCE_DIR "/README.md");
  const std::string head = "| key | default | meaning |\n";
  const std::size_t start = readme.find(head);
  ASSERT_NE(start, std::string::npos);
  std::size_t end = start;
  while (end < readme.size() && readme[end] == '|') end = readme.find('\n', end) + 1;
  EXPECT_EQ(readme.substr(start, end - start), settings_markdown_table());
  EXPECT_EQ(readme.find(head, end), std::string::npos);
}

}  // namespace
}  // namespace lorvex
