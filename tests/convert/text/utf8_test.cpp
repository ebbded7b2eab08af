// Tests: UTF-8 text helpers.

#include "convert/text/utf8.h"

#include <gtest/gtest.h>

#include "convert/model/model.h"
#include "convert/text/json_text.h"

namespace lorvex {
namespace {

TEST(Utf8, CountsAndCutsCodePoints) {
  EXPECT_EQ(utf8::length("a销售😀"), 4u);
  EXPECT_EQ(utf8::prefix("a销售😀b", 3), "a销售");
  EXPECT_EQ(utf8::pad_right("销售", 4), "销售  ");
  EXPECT_EQ(utf8::pad_right("abcdef", 4), "abcdef");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(utf8::trim("\u3000\u00a0 x y\t\n\u2003"), "x y");
  EXPECT_EQ(utf8::trim("   "), "");
  // ASCII and other white space alternating at both ends.
  EXPECT_EQ(utf8::trim(" \u3000\t\u00a0x \u3000\x1f\u2003\n"), "x");
  EXPECT_EQ(utf8::trim("\x1c\u3000"), "");
}

TEST(Utf8, CaseMappingAndWordCharacters) {
  EXPECT_EQ(utf8::lower("Microsoft YaHei ÄÖ"), "microsoft yahei äö");
  EXPECT_EQ(utf8::upper("ärger"), "ÄRGER");
  EXPECT_TRUE(utf8::is_word(U'销'));
  EXPECT_TRUE(utf8::is_word(U'é'));
  EXPECT_TRUE(utf8::is_word(U'٣'));
  EXPECT_FALSE(utf8::is_word(U'，'));
  EXPECT_FALSE(utf8::is_word(U'-'));
}

TEST(Utf8, InvalidSequencesAreFoundAndReplaced) {
  EXPECT_TRUE(utf8::is_valid("销售"));
  EXPECT_EQ(utf8::first_invalid("ab\xff" "c"), 2u);
  EXPECT_EQ(utf8::sanitize("a\xe9\x94" "b"), "a\uFFFD\uFFFDb");
  EXPECT_FALSE(utf8::is_valid("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(utf8::is_valid("\xc0\xaf"));      // overlong
}

// Three-byte sequences, where most text of a template lives, at the edges of
// what a lead byte allows and of the text.
TEST(Utf8, ThreeByteSequencesAtTheirEdges) {
  const struct {
    std::string_view text;
    std::size_t bad;
  } cases[] = {
      {"\xe4\xb8\x80", std::string_view::npos},     // 一
      {"\xef\xbf\xbd", std::string_view::npos},     // U+FFFD
      {"\xee\x80\x80", std::string_view::npos},     // private use
      {"x\xe4\xb8", 1},                             // cut short at the end
      {"\xe4\xb8" "a", 0},                          // continuation missing
      {"\xe4" "ab", 0},
      {"\xe0\xa0\x80", std::string_view::npos},     // U+0800, the first
      {"\xe0\x9f\xbf", 0},                          // overlong
      {"\xed\x9f\xbf", std::string_view::npos},     // U+D7FF
      {"\xed\xa0\x80", 0},                          // a surrogate
      {"abcdefgh\xe4\xb8\x80" "abcdefgh\xe4", 19},  // after a run of ASCII
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::first_invalid(c.text), c.bad) << testing::PrintToString(c.text);
}

TEST(JsonText, InlineLayoutAndAsciiEscapes) {
  Json v = Json::parse(R"({"a": [1, true, null], "b": "销\"\n", "c": {}})");
  EXPECT_EQ(json_inline(v), "{\"a\": [1, true, null], \"b\": \"销\\\"\\n\", \"c\": {}}");
  EXPECT_EQ(json_string("销售.cpt", true), "\"\\u9500\\u552e.cpt\"");
  EXPECT_EQ(json_string("😀\x01", true), "\"\\ud83d\\ude00\\u0001\"");
  EXPECT_FALSE(json_truthy(Json("")));
  EXPECT_TRUE(json_truthy(Json("false")));
  EXPECT_FALSE(json_truthy(Json::array()));
}

}  // namespace
}  // namespace lorvex
