// Tests: what the query panel and the parameter lines say about parameters.

#include "convert/translate/parameters.h"

#include <gtest/gtest.h>

#include <memory>

namespace lorvex {
namespace {

// Checks how parameters are sorted by what they hold: column names, lists that already carry
// quotes, and dates. Both functions under test take a pointer to the query panel and must cope
// with null.
TEST(SqlParamSets, FromQueryPanel) {
  QueryPanel q;
  q.meta.set("col", ParamMeta{"String", std::string("t.region"), false, false});
  q.meta.set("ids", ParamMeta{"String", std::string("'a','b'"), false, false});
  q.meta.set("plain", ParamMeta{"String", std::string("abc"), false, false});
  QueryComponent sort;
  sort.type = "select";
  sort.parameterName = "sortcol";
  // Both option values look like column names, which makes sortcol an identifier. The panel below
  // named mixed has an option without a value, and that one gap keeps it out.
  sort.props = Json::parse(R"({"customBinding": [{"value": "t.a", "label": "A"}, {"value": "订单.金额", "label": "B"}]})");
  QueryComponent mixed = sort;
  mixed.parameterName = "mixed";
  mixed.props = Json::parse(R"({"customBinding": [{"value": "t.a"}, {"label": "no value"}]})");
  QueryComponent day;
  day.type = "date";
  day.parameterName = "day";
  q.components = {sort, mixed, day};
  SqlParamSets sets = sql_param_sets(&q, {"begin"});
  EXPECT_EQ(sets.ident, (NameSet{"col", "sortcol"}));
  EXPECT_EQ(sets.prequoted, (NameSet{"ids"}));
  EXPECT_EQ(sets.date, (NameSet{"begin", "day"}));
  // Without a panel even the date name passed in is dropped, so the result is empty.
  EXPECT_TRUE(sql_param_sets(nullptr, {"begin"}).date.empty());
}

TEST(DateParamMap, TakesDateTypedParametersInMetaOrder) {
  EXPECT_TRUE(date_param_map(nullptr).empty());
  // The temporary unique_ptr lives until the end of the full expression, so the raw pointer stays
  // valid during the call.
  EXPECT_TRUE(date_param_map(std::make_unique<QueryPanel>().get()).empty());
  QueryPanel panel;
  panel.meta.set("dept", ParamMeta{"String", std::nullopt, false, false});
  panel.meta.set("kaishirq", ParamMeta{"Date", std::nullopt, false, false});
  panel.meta.set("jsrq", ParamMeta{"DateTime", std::nullopt, false, false});
  panel.meta.set("n", ParamMeta{"Number", std::nullopt, false, false});
  // The declared type picks the pattern, and DateTime adds the time of day; String and Number
  // parameters get no entry.
  EXPECT_EQ(date_param_map(&panel), (DateFormatMap{{"kaishirq", "yyyy-MM-dd"}, {"jsrq", "yyyy-MM-dd HH:mm:ss"}}));
}

}  // namespace
}  // namespace lorvex
