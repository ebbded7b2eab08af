// Tests: string stashing.

#include "convert/text/stash.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "convert/text/regex.h"

namespace lorvex {
namespace {

TEST(Stash, LiteralsBecomeMarkersAndComeBack) {
  const std::string src = R"(if(a == 'x,\'y', "say \"hi\"", 'b') + "")";
  Stashed st = stash_literals(src);
  ASSERT_EQ(st.literals.size(), 4u);
  EXPECT_EQ(st.literals[0], R"('x,\'y')");
  EXPECT_EQ(st.literals[1], R"("say \"hi\"")");
  EXPECT_EQ(st.literals[3], R"("")");
  EXPECT_EQ(st.text, std::string("if(a == ") + stash_marker(0) + ", " + stash_marker(1) + ", " + stash_marker(2) +
                         ") + " + stash_marker(3));
  EXPECT_EQ(restore_literals(st.text, st.literals), src);
}

TEST(Stash, UnclosedQuotesArePlainText) {
  EXPECT_TRUE(stash_literals("it's").literals.empty());
  Stashed st = stash_literals("a ' b \"c\" d");
  ASSERT_EQ(st.literals.size(), 1u);
  EXPECT_EQ(st.literals[0], "\"c\"");
  // A long run of unmatched quotes stays linear.
  std::string many(200000, '\'');
  many += "x";
  EXPECT_EQ(stash_literals(many).literals.size(), 100000u);
}

TEST(Stash, OnlyTheRequestedQuoteKinds) {
  auto spans = literal_spans(R"('a' "b")", /*single_quotes=*/true, /*double_quotes=*/false);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0], std::make_pair(std::size_t{0}, std::size_t{3}));
  EXPECT_EQ(replace_literals("x 'a' \"b\"", [](std::string_view) { return std::string("''"); }), "x '' ''");
}

TEST(Stash, UnknownMarkersStay) {
  std::string text = std::string("a") + '\0' + "7" + '\0' + "b";
  EXPECT_EQ(restore_literals(text, {"'x'"}), text);
}

TEST(Stash, MarkerToLiteral) {
  const std::vector<std::string_view> literals = {"'a'", "\"b\""};
  const std::string nul(1, '\0');
  struct Case {
    std::string marker;
    std::optional<std::string_view> literal;
  };
  for (const Case& c : std::vector<Case>{
           {stash_marker(0), "'a'"},
           {stash_marker(1), "\"b\""},
           {nul + "01" + nul, "\"b\""},           // leading zeros read as the same index
           {stash_marker(2), std::nullopt},       // beyond the list
           {nul + nul, std::nullopt},             // no digits
           {nul + "1", std::nullopt},             // not closed
           {stash_marker(0) + "x", std::nullopt}, // more than one marker's text
           {nul + "000000000001" + nul, std::nullopt},  // more digits than a marker has
       }) {
    EXPECT_EQ(stashed_literal(c.marker, literals), c.literal) << c.marker.size();
  }
  // The pattern piece finds exactly the markers stash_literals writes.
  Stashed st = stash_literals("x + 'a' + \"b\"");
  EXPECT_EQ(Regex(kStashMarkerPattern).find_all(st.text).size(), 2u);
}

}  // namespace
}  // namespace lorvex
