// Tests: the records every part of the converter shares.

#include "convert/model/model.h"

#include <gtest/gtest.h>

#include <optional>

#include "convert/model/cellname.h"

namespace lorvex {
namespace {

TEST(CellName, LettersAndReferences) {
  const std::pair<int64_t, const char*> cols[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {702, "ZZ"}, {703, "AAA"}, {0, ""}};
  for (auto [n, letters] : cols) {
    EXPECT_EQ(col_letter(n), letters) << n;
    if (n > 0) {
      EXPECT_EQ(col_number(letters), n);
    }
  }
  EXPECT_EQ(cellref(2, 1), "B3");
  EXPECT_EQ(cellref(0, 47), "AV1");
  EXPECT_EQ(col_number("a1"), std::nullopt);
}

TEST(OrderedMap, ReplacedEntryKeepsItsPlaceAndEraseCloses) {
  OrderedMap<std::string, int> m;
  m.set("b", 1);
  m.set("a", 2);
  m.set("b", 3);
  EXPECT_FALSE(m.insert_new("a", 9));
  m.set("c", 4);
  m.erase("b");
  std::vector<std::pair<std::string, int>> items(m.begin(), m.end());
  EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{"a", 2}, {"c", 4}}));
  EXPECT_EQ(*m.find("c"), 4);
  EXPECT_EQ(m.find("b"), nullptr);
}

TEST(OrderedMap, RekeyKeepsOrderDropsAndLetsALaterEntryReplaceInPlace) {
  OrderedMap<int, std::string> m;
  for (int k : {5, 1, 7, 3, 9}) m.set(k, "v" + std::to_string(k));
  // Odd keys halve; 7 and 9 both land on 4 (the later replaces the earlier's
  // value in its place); 1 is dropped.
  m.rekey([](const int& key, std::string& value) -> std::optional<int> {
    if (key == 1) return std::nullopt;
    value += "!";
    return key == 9 ? 4 : key / 2 + (key == 7 ? 1 : 0);
  });
  std::vector<std::pair<int, std::string>> items(m.begin(), m.end());
  EXPECT_EQ(items, (std::vector<std::pair<int, std::string>>{{2, "v5!"}, {4, "v9!"}, {1, "v3!"}}));
  EXPECT_EQ(*m.find(4), "v9!");
  EXPECT_EQ(*m.find(1), "v3!");
  EXPECT_EQ(m.find(3), nullptr);
  m.set(8, "new");  // the index still matches the entries
  EXPECT_EQ(m.size(), 4u);
}

}  // namespace
}  // namespace lorvex
