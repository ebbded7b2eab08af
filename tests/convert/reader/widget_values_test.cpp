// Tests: the values query widgets start with: dates stored as epoch
// milliseconds, written in a widget's format, and multi-value defaults.

#include "convert/reader/widget_values.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace lorvex {
namespace {

// Times are shown eight hours ahead of UTC: 1529713800000 is 00:30 UTC and reads 08:30. A pattern
// drops time when it leaves out a part that is not zero, so "yyyy-MM-dd" loses nothing at local
// midnight but does at 08:30, and "HH:mm:ss" still loses the 7 ms of 15:05:09.007.
TEST(WidgetValues, EpochDatesInTheDesignersZoneAndPatterns) {
  struct Case {
    int64_t ms;
    const char* pattern;
    const char* text;
    bool drops_time;
  };
  // The 1900 row needs a fixed offset and rounding down. The instant is 15:54:17 UTC, so eight
  // hours more is 23:54:17 on 28 February; a historical local offset of 8:05:43, or a day count
  // cut towards zero, would give 1 March.
  const Case cases[] = {
      {1262275200000, "yyyy-MM-dd", "2010-01-01", false},  // 2009-12-31 16:00 UTC
      {1262275200000, "yyyy/M/d", "2010/1/1", false},
      {1262275200000, "yyyyMM", "201001", false},
      {1529713800000, "yyyy-MM-dd", "2018-06-23", true},  // 08:30
      {1529713800000, "yyyy-MM-dd HH:mm:ss", "2018-06-23 08:30:00", false},
      {1529713800000, "yyyy-MM-dd HH", "2018-06-23 08", true},
      {1529737509007, "yy年M月d日 hh:mm:ss.SSS a", "18年6月23日 03:05:09.007 PM", false},
      {1529737509007, "yyyy-MM-dd HH:mm:ss", "2018-06-23 15:05:09", true},
      {1529737509007, "'at' HH'h''s' m", "at 15h's 5", true},
      {-2203920343000, "yyyy-MM-dd", "1900-02-28", true},  // 23:54:17 before 1970
      {0, "yyyy-MM-dd HH:mm", "1970-01-01 08:00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ms) + " " + c.pattern);
    EXPECT_EQ(format_epoch_date(c.ms, c.pattern), c.text);
    EXPECT_EQ(pattern_drops_time(c.ms, c.pattern), c.drops_time);
  }
  // Milliseconds are written only when they are not zero.
  EXPECT_EQ(full_epoch_date(1529713800000), "2018-06-23 08:30:00");
  EXPECT_EQ(full_epoch_date(1529737509007), "2018-06-23 15:05:09.007");
}

// The delimiter is matched as a whole string, also where its quotes are escaped with backslashes
// in the text. Empty pieces are kept, and an empty delimiter leaves the text in one piece.
TEST(WidgetValues, MultiValueDefaultsSplitAtTheDelimiter) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {R"(MA\',\'GL\',\'XL)", "','", {"MA", "GL", "XL"}},
      {"MA','GL", "','", {"MA", "GL"}},
      {"1,2,,3", ",", {"1", "2", "", "3"}},
      {"a' OR 'b", "' OR '", {"a", "b"}},
      {"single", ",", {"single"}},
      {"", ",", {""}},
      {"a,b", "", {"a,b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_multi_value(c.text, c.delimiter), c.values) << c.text << " at " << c.delimiter;
  }
}

TEST(WidgetValues, ValueElements) {
  test::XmlSnippet doc(
      "<W><widgetValue><O t=\"Date\"> 1262275200000 </O></widgetValue>"
      "<F><O t=\"Formula\" class=\"Formula\"><Attributes><![CDATA[ ==UUID(32) ]]></Attributes></O></F>"
      "<B><O t=\"B\"><![CDATA[false]]></O></B></W>");
  ASSERT_TRUE(doc.ok());
  WidgetValue date = read_widget_value(widget_value_element(doc.root()));
  EXPECT_EQ(date.text, "1262275200000");
  EXPECT_EQ(date.epoch_ms, 1262275200000);
  EXPECT_FALSE(date.expr);

  WidgetValue formula = read_widget_value(xml::first_child(doc.find("F"), "O"));
  EXPECT_TRUE(formula.expr);
  EXPECT_EQ(formula.formula, "UUID(32)");
  EXPECT_EQ(formula.text, "UUID(32)");
  EXPECT_EQ(formula.translation.unmapped, (std::set<std::string>{"UUID"}));

  EXPECT_EQ(read_widget_value(xml::first_child(doc.find("B"), "O")).text, "false");
  // A null node gives a value without text, which differs from an empty text.
  EXPECT_FALSE(read_widget_value(xml::Node()).text);
  EXPECT_FALSE(widget_value_element(doc.find("B")));
}

}  // namespace
}  // namespace lorvex
