// Tests: the XML text functions of the report document.

#include "convert/writer/xml_text.h"

#include <gtest/gtest.h>

#include "convert/writer/measures.h"

namespace lorvex {
namespace {

TEST(XmlText, EscapeAllFiveCharacters) { EXPECT_EQ(escape("a&<b>\"c'"), "a&amp;&lt;b&gt;&quot;c&#x27;"); }

TEST(XmlText, CdataSplitsEveryTerminator) {
  EXPECT_EQ(cdata(""), "<![CDATA[]]>");
  EXPECT_EQ(cdata("a]]>b]]>"), "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>");
  EXPECT_EQ(cdata("x]]y"), "<![CDATA[x]]y]]>");
}

// Whatever a template holds, the document is well-formed UTF-8 XML 1.0.
TEST(XmlText, LeavesOutWhatXmlCannotCarry) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"a\x0B" "b\x1F" "c\x01", "abc"},
      {std::string("a\0b", 3), "ab"},
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},                          // the three control characters XML allows
      {"x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},                       // U+FFFE and U+FFFF
      {"ok\xEF\xBF\xBD\xF0\x9F\x98\x80", "ok\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // U+FFFD and U+1F600 stay
      {"caf\xE9", "caf" + fffd},                                    // Latin-1, one byte replaced
      {"\xE9\x94", fffd + fffd},                                     // a cut sequence: one per byte
      {"\xC0\xAF", fffd + fffd},                                     // overlong
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(xml_chars(in), out);
    EXPECT_EQ(escape(in), out);
    EXPECT_EQ(cdata(in), "<![CDATA[" + out + "]]>");
  }
  EXPECT_EQ(escape("<\x0B&"), "&lt;&amp;");
  // Leaving a character out must not join "]]" and ">" into an end of the section.
  EXPECT_EQ(cdata("1]]\x0B>2"), "<![CDATA[1]]]]><![CDATA[>2]]>");
  // A value made only of such characters is empty, so the attribute is left out.
  std::string out;
  append_attr(out, "a", "\x01\x02");
  append_attr(out, "b", "x\x01");
  EXPECT_EQ(out, " b=\"x\"");
}

TEST(XmlText, AttrLeavesOutAbsentAndEmptyValues) {
  struct Case {
    std::optional<std::string> value;
    IfEmpty if_empty;
    const char* written;
  };
  const Case cases[] = {
      {"1", IfEmpty::leave_out, " a=\"1\""},
      {"<\"x\">", IfEmpty::leave_out, " a=\"&lt;&quot;x&quot;&gt;\""},
      {"", IfEmpty::leave_out, ""},
      {"", IfEmpty::write, " a=\"\""},
      {"\x01", IfEmpty::write, " a=\"\""},
  };
  for (const Case& c : cases) {
    std::string out;
    append_attr(out, "a", *c.value, c.if_empty);
    EXPECT_EQ(out, c.written) << *c.value;
  }
  std::string out;
  append_attr(out, "a", std::optional<std::string>());
  append_attr(out, "b", std::optional<std::string>("x"));
  append_attr(out, "c", int64_t{-12});
  EXPECT_EQ(out, " b=\"x\" c=\"-12\"");
}

TEST(XmlText, PlainValuesAreWrittenAsTheyStand) {
  for (std::string_view plain : {"A1", "#ff00aa", "a b-c_d.e"}) {
    EXPECT_TRUE(plain_attr_value(plain)) << plain;
    std::string out;
    append_attr(out, "v", plain);
    EXPECT_EQ(out, " v=\"" + std::string(plain) + "\"");
  }
  for (std::string_view other : {"a&b", "<", "\"", "'", "甲", "a\tb", "\x7f"}) {
    EXPECT_FALSE(plain_attr_value(other)) << other;
  }
}

TEST(Measures, LengthsRoundHalfEvenOnTheExactQuotient) {
  struct Case {
    double size;
    double divisor;
    const char* text;
  };
  const Case cases[] = {
      {14.25 * 50800, 50800, "14.25"}, {15 * 50800, 50800, "15.0"},  {1008000, 50800, "19.84"},  // 19.8425…
      {14.25 * 7, 7, "14.25"},         {0.125, 1, "0.12"},           {0.375, 1, "0.38"},          // ties to even
      {1, 3, "0.33"},                  {2, 3, "0.67"},               {723900, 50800, "14.25"},
      {762000, 50800, "15.0"},         {1143000, 50800, "22.5"},     {-0.001, 1, "-0.0"},
      {12345678, 0.5, "24691356.0"},   {0.005, 1, "0.01"},           {0.015, 1, "0.01"},  // 0.015 is just below
  };
  for (const Case& c : cases) EXPECT_EQ(format_length(c.size, c.divisor), c.text) << c.size << "/" << c.divisor;
  EXPECT_THROW(format_length(1, 0), ZeroDivisorError);
}

// Sizes whose hundredths pass 64 bits (a hand-edited width of 135 digits was
// once converted to a 128-bit integer it does not fit) are whole numbers.
TEST(Measures, HugeLengthsAreWrittenWhole) {
  EXPECT_EQ(format_length(1e30, 1), "1000000000000000019884624838656.0");
  const std::string huge = format_length(-4.7625e134, 50800);
  EXPECT_EQ(huge.rfind("-93750000000000", 0), 0u) << huge;
  EXPECT_EQ(huge.substr(huge.size() - 2), ".0");
  EXPECT_EQ(std::stod(huge), -4.7625e134 / 50800);  // reads back to the same value
  EXPECT_EQ(format_length(1.7976931348623157e308, 0.5), "inf");
  EXPECT_EQ(format_length(1.5e17, 1), "150000000000000000.0");  // still exact
}

}  // namespace
}  // namespace lorvex
