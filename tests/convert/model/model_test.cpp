// Tests: the records every part of the converter shares.

#include "convert/model/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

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


// Small maps are scanned, larger ones hashed; both must agree with a plain
// list of entries through growth, replacement, erasure and rekeying, including
// the crossing between the two and keys whose hashes collide often.
TEST(OrderedMap, AgreesWithAListOfEntriesAtEverySize) {
  using Entries = std::vector<std::pair<Pos, int>>;
  auto find_in = [](Entries& list, Pos key) {
    return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == key; });
  };
  std::mt19937 random(7);
  for (int limit : {4, 9, 40, 700}) {
    OrderedMap<Pos, int, PosHash> map;
    Entries list;
    for (int step = 0; step < limit * 6; ++step) {
      Pos key{static_cast<int64_t>(random() % limit), static_cast<int64_t>(random() % 3)};
      const int value = static_cast<int>(random() % 1000);
      switch (random() % 8) {
        case 0: {
          map.erase(key);
          if (auto at = find_in(list, key); at != list.end()) list.erase(at);
          break;
        }
        case 1: {
          map.insert_new(key, value);
          if (find_in(list, key) == list.end()) list.emplace_back(key, value);
          break;
        }
        default: {
          map.set(key, value);
          if (auto at = find_in(list, key); at != list.end()) {
            at->second = value;
          } else {
            list.emplace_back(key, value);
          }
        }
      }
      ASSERT_EQ(map.size(), list.size()) << limit << " step " << step;
    }
    EXPECT_EQ(Entries(map.begin(), map.end()), list) << limit;
    for (const auto& [key, value] : list) EXPECT_EQ(*map.find(key), value);
    EXPECT_EQ(map.find(Pos{-1, 0}), nullptr);

    // Every key moves to the row below, halved: neighbours land together and
    // the later one's value wins in the earlier one's place.
    map.rekey([](const Pos& key, int&) -> std::optional<Pos> { return Pos{key.r / 2, key.c}; });
    Entries moved;
    for (const auto& [key, value] : list) {
      Pos to{key.r / 2, key.c};
      if (auto at = find_in(moved, to); at != moved.end()) {
        at->second = value;
      } else {
        moved.emplace_back(to, value);
      }
    }
    EXPECT_EQ(Entries(map.begin(), map.end()), moved) << limit;
    for (const auto& [key, value] : moved) EXPECT_EQ(*map.find(key), value);
    map[Pos{-5, -5}] = 1;
    EXPECT_EQ(map.size(), moved.size() + 1);
    EXPECT_TRUE(map.contains(Pos{-5, -5}));
  }
}

}  // namespace
}  // namespace lorvex
