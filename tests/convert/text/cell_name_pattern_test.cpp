// Tests: the pattern of a cell name, by the letters a step accepts.

#include "convert/text/cell_name_pattern.h"

#include <gtest/gtest.h>

#include "convert/text/regex.h"

namespace lorvex {
namespace {

TEST(CellNamePattern, LettersDecideWhatIsAName) {
  struct Case {
    const char* text;
    bool capitals_up_to_two;
    bool up_to_two;
    bool any;
  };
  const Case cases[] = {
      {"A1", true, true, true},      {"ZZ702", true, true, true},  {"b3", false, true, true},
      {"Ab3", false, true, true},    {"AAA1", false, false, true}, {"abcd12", false, false, true},
      {"A", false, false, false},    {"12", false, false, false},  {"A1B", false, false, false},
      {"甲1", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Regex(cell_name_pattern(ColumnLetters::capitals_up_to_two)).full_match(c.text), c.capitals_up_to_two)
        << c.text;
    EXPECT_EQ(Regex(cell_name_pattern(ColumnLetters::up_to_two)).full_match(c.text), c.up_to_two) << c.text;
    EXPECT_EQ(Regex(cell_name_pattern(ColumnLetters::any)).full_match(c.text), c.any) << c.text;
  }
}

// The pieces carry no group of their own, so a caller's groups keep their numbers.
TEST(CellNamePattern, PiecesHaveNoGroups) {
  const Regex split("(" + column_letters_pattern(ColumnLetters::up_to_two) + ")(" + std::string(kRowDigitsPattern) +
                    ")");
  std::optional<Match> m = split.search("=x + ab12");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(1), "ab");
  EXPECT_EQ(m->str(2), "12");
}

}  // namespace
}  // namespace lorvex
