// Formulas and SQL texts of a million characters: every step stays linear, no
// pattern gives up, and the calls that copy arguments cannot make the text
// explode.
#include <gtest/gtest.h>

#include "convert/text/utf8.h"
#include "convert/translate/expression.h"
#include "convert/translate/guards.h"
#include "convert/translate/sql.h"
#include "convert/translate/sql_fields.h"

namespace lorvex {
namespace {

constexpr std::size_t kMillion = 1'000'000;

std::string repeat(const std::string& s, std::size_t total) {
  std::string out;
  while (out.size() < total) out += s;
  return out;
}

TEST(LongText, MillionCharacterFormulasAndSqlComeThrough) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"unclosed parentheses", std::string(kMillion, '(')},
      {"nested calls of every rewriter",
       repeat("SWITCH(DATEINMONTH(FIND('a',SPLIT(INDEXOFARRAY(ds.select(v, k == FORMAT(A1, 'yyyy'), ", kMillion)},
      {"divisions and date joins", repeat("A1/B1/'x'+$d+", kMillion)},
      {"unclosed quotes and escapes", repeat("'\"\\", kMillion)},
      {"placeholders of every form", repeat("a = '${p}' and #{x} ${if(len(q) == 0, \"\", \" and b = 1\")} ${", kMillion)},
      {"a select list", "select " + repeat("t.a as \"名\", ", kMillion) + " from t order by ${c}"},
  };
  const DateFormatMap dates = {{"d", "yyyy-MM-dd"}};
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    Translation t = translate_expression(text);
    EXPECT_TRUE(utf8::is_valid(t.text));
    EXPECT_TRUE(utf8::is_valid(wrap_date_params_in_concat(guard_zero_division(t.text), dates)));
    Translation sql = translate_sql(text, {"c"}, {"q"}, {"d"});
    EXPECT_TRUE(utf8::is_valid(sql.text));
    extract_sql_params(text);
    fields_from_sql(text);
  }
}

TEST(LongText, CopyingCallsPastTheGrowthLimitStayAsWritten) {
  // SWITCH copies its first argument once per pair: 600,000 characters times
  // three pairs would add 1.2 MB, so the call stays and is reported.
  const std::string e(600'000, 'a');
  const std::string big_switch = "SWITCH (" + e + ", 1, 2, 3, 4, 5, 6)";
  Translation t = translate_expression(big_switch);
  EXPECT_EQ(t.text, big_switch);
  EXPECT_EQ(t.unmapped, (std::set<std::string>{"SWITCH"}));

  // The same call with a short first argument is expanded as usual.
  EXPECT_EQ(translate_expression("SWITCH(a, 1, 2, 3, 4, 5)").text, "((a) == 1 ? 2 : ((a) == 3 ? 4 : 5))");

  // Nested SPLIT calls double their text with every pass; the passes stop
  // copying once the limit is reached.
  const std::string nested_split = "SPLIT(SPLIT(SPLIT(" + std::string(300'000, 's') + ", ','), ','), ',')";
  Translation split = translate_expression(nested_split);
  EXPECT_LE(split.text.size(), nested_split.size() + (std::size_t{1} << 20));
  EXPECT_NE(split.text.find(").split(','"), std::string::npos);  // the first passes still ran
  EXPECT_TRUE(split.unmapped.empty());
}

}  // namespace
}  // namespace lorvex
