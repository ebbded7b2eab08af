// Tests: parameter names written in one spelling per letter-case-blind name,
// in formulas and in the placeholders of source SQL.

#include "convert/translate/param_spelling.h"

#include <gtest/gtest.h>

#include "convert/translate/sql.h"

namespace lorvex {
namespace {

// Registers parameter names in a ParamSpelling and checks that later uses, whatever their letter
// case, are rewritten to the spelling added first. The order of the names passed to this helper
// therefore matters. The same set then drives respell_formula_params and respell_sql_params, which
// look for parameters in different places.
ParamSpelling spelling_of(std::initializer_list<const char*> names) {
  ParamSpelling s;
  for (const char* n : names) s.add(n);
  return s;
}

TEST(ParamSpelling, FirstSpellingWins) {
  ParamSpelling s = spelling_of({"P_PX", "p_px", "Ärger", "日期"});
  EXPECT_EQ(s.spelling_of("p_Px"), "P_PX");
  // Null means that nothing needs rewriting, here because the name already has the stored
  // spelling.
  EXPECT_EQ(s.respelled("P_PX"), nullptr);
  ASSERT_TRUE(s.respelled("ärger"));
  EXPECT_EQ(*s.respelled("ärger"), "Ärger");
  EXPECT_EQ(s.spelling_of("日期"), "日期");
  EXPECT_EQ(s.spelling_of("other"), "other");
}

TEST(ParamSpelling, FormulasAndSqlPlaceholders) {
  const ParamSpelling s = spelling_of({"P_PX", "Day"});
  struct Case {
    const char* source;
    const char* formula;  // as a translated formula
    const char* sql;      // as a source SQL text
  };
  // Formulas mark a parameter as $name outside quotes, while SQL text has it inside ${...}, so
  // most rows change in one column only. Member names such as t.day and called names such as
  // day(1) are not parameters.
  const Case cases[] = {
      {"$p_px + 1", "$P_PX + 1", "$p_px + 1"},
      {"'${p_px}' and ${DAY}", "'${p_px}' and ${DAY}", "'${P_PX}' and ${Day}"},
      {"if($p_px == 'p_px', $$value, $day2)", "if($P_PX == 'p_px', $$value, $day2)",
       "if($p_px == 'p_px', $$value, $day2)"},
      {"${if(len(p_px)==0, \"\", \"and day = '\" + day + \"'\")}", "${if(len(p_px)==0, \"\", \"and day = '\" + day + \"'\")}",
       "${if(len(P_PX)==0, \"\", \"and day = '\" + Day + \"'\")}"},
      {"${t.day} ${day(1)} ${$day}", "${t.day} ${day(1)} ${$Day}", "${t.day} ${day(1)} ${$Day}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(respell_formula_params(c.source, s), c.formula) << c.source;
    EXPECT_EQ(respell_sql_params(c.source, s), c.sql) << c.source;
  }
  EXPECT_EQ(formula_param_names("$b + $a + '$c' + $$value"), (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace lorvex
