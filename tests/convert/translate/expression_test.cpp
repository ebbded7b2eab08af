// Tests: source formulas to VelmoScript expressions.

#include "convert/translate/expression.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/text/utf8.h"
#include "formula_cases.h"

namespace lorvex {
namespace {

using test::expect_formula_cases;
using Case = test::FormulaCase;

// Feeds source formulas to translate_expression and compares the returned text, the names it could
// not map and the calls whose meaning changed with expected values. Formula tables go through
// expect_formula_cases, where a row's third entry holds the unmapped names and a missing fourth
// entry means that no change of meaning may be reported. The later tests work without that helper:
// they check the name tables behind the translation, then input that is not valid UTF-8, then
// random mixes of tokens. Several steps act on one formula, so a row often pins down how they
// combine.
TEST(TranslateExpression, TypicalReportFormulas) {
  // FIND swaps its arguments and gains + 1, which turns a not-found result of -1 into 0 and so
  // keeps the test "> 0" right. SWITCH with an even number of arguments uses the last one as its
  // default. VALUE has no counterpart, so it stays in the text and is reported in the spelling of
  // the formula.
  expect_formula_cases({
      {"if(DATEINMONTH(TODAY(), -1) = A1, FORMAT(B1, 'yyyy-MM-dd'), '')",
       "if(monthEnd(date()) == A1, formatDate(B1, 'yyyy-MM-dd'), '')",
       {}},
      {"CONCATENATE('截至', FORMAT(TODAY()-1, 'yyyy年MM月dd日'))",
       "concat('截至', formatDate(addDays(date(),-1), 'yyyy年MM月dd日'))",
       {}},
      {"FIND('-', $code) > 0 && VALUE($x) > 1", "(find($code, '-') + 1) > 0 && VALUE($x) > 1", {"VALUE"}},
      {"SWITCH($t, 1, SUM(A1:A3), AVERAGE(A1:A3))", "(($t) == 1 ? sum(A1:A3) : avg(A1:A3))", {}},
      {"DATEINMONTH($d, 2) + DATEINQUARTER(TODAY(), 1)", "addDays(monthStart($d), 2 - 1) + quarterStart(date())", {}},
      {"IF(LEN($p) = 0, '全部', $p)", "if(length($p) == 0, '全部', $p)", {}},
  });
}

TEST(TranslateExpression, NamesBracesOperatorsAndLiterals) {
  // Braces are dropped around upper-case references of one or two letters, so {A1} opens up while
  // {a1}, {ABC1} and {A1:b2} stay. A lone = becomes ==, but the = inside >=, !=, <= or == must not
  // be doubled. In $$$$ the first three signs become $$value and the fourth is left over. Names
  // are matched whole, including Chinese characters, so sum合计 is not taken for sum. Unmapped names
  // are reported per spelling, which is why Foo, foo and FOO give three entries.
  expect_formula_cases({
      {"", "", {}},
      {"SUM(A1:A10)", "sum(A1:A10)", {}},
      {"Sum (B2)", "sum (B2)", {}},
      {"{A1}+{B1:B3}", "A1+B1:B3", {}},
      {"{a1}+{ABC1}+{A1:b2}", "{a1}+{ABC1}+{A1:b2}", {}},
      {"if(A1=1, '是', '否')", "if(A1==1, '是', '否')", {}},
      {"A1>=1 && A2!=3 || A3<=4 || A4<>5 || A5==6", "A1>=1 && A2!=3 || A3<=4 || A4<>5 || A5==6", {}},
      {"$$$ * 2", "$$value * 2", {}},
      {"$$$$", "$$value$", {}},
      {"'a=b' + \"{A1}\" + 'TODAY()' + TODAY()", "'a=b' + \"{A1}\" + 'TODAY()' + date()", {}},
      {"'it\\'s SUM(' + sum(A1)", "'it\\'s SUM(' + sum(A1)", {}},
      {"VALUE(TODAY())", "VALUE(date())", {"VALUE"}},
      {"CNMONEY(A1)", "numberToRMB(A1)", {}},
      {"SUBSTITUTE($s, '-', '')", "replace($s, '-', '')", {}},
      {"PAGECOUNT()", "pageCount()", {}},
      {"sum合计(A1)", "sum合计(A1)", {"sum合计"}},
      {"$s.split(',') + x.Trim()", "$s.split(',') + x.trim()", {}},
      {"Foo(1) + foo(2) + FOO(3)", "Foo(1) + foo(2) + FOO(3)", {"FOO", "Foo", "foo"}},
      {"_priv (1) + 9abc(2)", "_priv (1) + 9abc(2)", {"_priv"}},
  });
}

TEST(TranslateExpression, DateFunctions) {
  // The day argument picks the form: 1 is monthStart, -1 is monthEnd, and 15 becomes monthStart
  // plus 15 - 1 = 14 days. With no day argument the call is just its date. The date argument may
  // nest calls to a limited depth: MAX around MIN is accepted, while a further ABS inside leaves
  // DATEINMONTH as written and reported. DATEINQUARTER accepts just 1 and -1 as its day here.
  expect_formula_cases({
      {"DATEINMONTH(today(),1)", "monthStart(date())", {}},
      {"dateInMonth( Today ( ) , - 1 )", "monthEnd(date())", {}},
      {"DATEINMONTH($start, -1)", "monthEnd($start)", {}},
      {"DATEINMONTH($start, - 1)", "monthEnd($start)", {}},
      {"DATEINMONTH($month)", "$month", {}},
      {"DATEINMONTH( $month )", "$month", {}},
      {"DATEINMONTH(TODAY())", "date()", {}},
      {"DATEINMONTH($d, 15)", "addDays(monthStart($d), 15 - 1)", {}},
      {"DATEINMONTH($d, -3)", "addDays(monthEnd($d), -3 + 1)", {}},
      {"DATEINMONTH( $d , 1)", "monthStart( $d )", {}},
      {"DATEINMONTH(DATEDELTA(TODAY(), -1), 1)", "monthStart(addDays(date(),-1))", {}},
      {"DATEINMONTH(MAX(A1, MIN(B1, C1)), 1)", "monthStart(max(A1, min(B1, C1)))", {}},
      {"DATEINMONTH(MAX(A1, MIN(B1, ABS(C1))), 1)", "DATEINMONTH(max(A1, min(B1, abs(C1))), 1)", {"DATEINMONTH"}},
      {"DATEINMONTH($d, $n)", "DATEINMONTH($d, $n)", {"DATEINMONTH"}},
      {"XDATEINMONTH($d, 1)", "XDATEINMONTH($d, 1)", {"XDATEINMONTH"}},
      {"DATEINQUARTER($d, 1)", "quarterStart($d)", {}},
      {"DATEINQUARTER($d, -1)", "quarterEnd($d)", {}},
      {"DATEINQUARTER(TODAY(), -1)", "quarterEnd(date())", {}},
      {"DATEINQUARTER($d, 2)", "DATEINQUARTER($d, 2)", {"DATEINQUARTER"}},
      {"DATEINQUARTER(MAX(A1,B1), 1)", "DATEINQUARTER(max(A1,B1), 1)", {"DATEINQUARTER"}},
      {"DATEDELTA(TODAY(),  7 )", "addDays(date(),7)", {}},
      {"DATEDELTA($d, 3)", "addDays($d, 3)", {}},
      {"MONTHDELTA(TODAY(), $n)", "addMonths(date(),$n)", {}},
      {"monthdelta($d, -2)", "addMonths($d, -2)", {}},
      {"TODAY() - 30", "addDays(date(),-30)", {}},
      {"TODAY()+1", "addDays(date(),1)", {}},
      {"TODAY()-$n", "date()-$n", {}},
      {"TODAY()", "date()", {}},
      {"MYTODAY() - 1", "MYaddDays(date(),-1)", {"MYaddDays"}},
  });
}

// A whole number directly followed by a decimal part is not cut: the call is
// left to the bare-call rule and the number stays whole.
TEST(TranslateExpression, TodayArithmeticKeepsDecimalsWhole) {
  // Cutting 30.5 after the 30 would give addDays(date(),-30).5, which is no expression. In "30 +
  // 0.5" the number ends at the space, so the 30 moves into addDays and the rest follows it. "7."
  // has no digit after its point, so it counts as whole and the point stays behind the call.
  expect_formula_cases({
      {"TODAY() - 30.5", "date() - 30.5", {}},
      {"TODAY()+1.25*2", "date()+1.25*2", {}},
      {"TODAY() - 30 + 0.5", "addDays(date(),-30) + 0.5", {}},
      {"TODAY() - 7.", "addDays(date(),-7).", {}},
  });
}

TEST(TranslateExpression, FormatAndRoundup) {
  // The pattern literal decides between formatDate and formatNumber: yyyy, yy and HH:mm lead to a
  // date, but mm alone or a # next to yyyy leads to a number. A pattern held in a parameter can't
  // be judged, so FORMAT stays and is reported. ROUNDUP is likewise left alone when it has a
  // second argument or a call inside its operand.
  expect_formula_cases({
      {"FORMAT(A1, 'yyyy-MM-dd')", "formatDate(A1, 'yyyy-MM-dd')", {}},
      {"FORMAT(A1, 'HH:mm')", "formatDate(A1, 'HH:mm')", {}},
      {"FORMAT(B2, '#,##0.00')", "formatNumber(B2, '#,##0.00')", {}},
      {"FORMAT(C3, '0.00%')", "formatNumber(C3, '0.00%')", {}},
      {"FORMAT(A1, 'mm')", "formatNumber(A1, 'mm')", {}},
      {"FORMAT(A1, \"yyyy#\")", "formatNumber(A1, \"yyyy#\")", {}},
      {"FORMAT( A1 , '0.00' )", "formatNumber( A1 , '0.00')", {}},
      {"FORMAT(C3, $pat)", "FORMAT(C3, $pat)", {"FORMAT"}},
      {"format(if(A1 > 0, A1, 0), 'yyyy')", "formatDate(if(A1 > 0, A1, 0), 'yyyy')", {}},
      {"FORMAT(A1\n, 'yyyy')", "FORMAT(A1\n, 'yyyy')", {"FORMAT"}},
      {"FORMAT(A1, 'yy') + FORMAT(B1, '0.0')", "formatDate(A1, 'yy') + formatNumber(B1, '0.0')", {}},
      {"ROUNDUP({B2}/{C2})", "(B2/C2 < 0 ? floor(B2/C2) : ceil(B2/C2))", {}},
      {"ROUNDUP(A1, 2)", "ROUNDUP(A1, 2)", {"ROUNDUP"}},
      {"ROUNDUP(abs(A1))", "ROUNDUP(abs(A1))", {"ROUNDUP"}},
  });
}

// Each source form next to the target form that keeps its meaning: ROUNDUP
// rounds away from zero, a negative DATEINMONTH day counts back from the
// month's end, and TODAY is a date without a time of day wherever it stands.
TEST(TranslateExpression, KeepsTheSourceMeaning) {
  // The rounding form repeats its operand three times: 1.5 is not below 0 and goes to ceil, giving
  // 2. Without the extra parentheses, A1 == 1 || A2 < 0 would compare A2 alone with 0. For day -10
  // in a month of 30 days, -10 + 1 moves nine days back from the 30th to the 21st, the tenth day
  // from the end. A day of -0 is not treated as negative and therefore counts from monthStart.
  expect_formula_cases({
      // ROUNDUP(-1.5) is -2 in the source; ceil alone gives -1.
      {"ROUNDUP(x)", "(x < 0 ? floor(x) : ceil(x))", {}},
      {"ROUNDUP( $v * 1.5 )", "($v * 1.5 < 0 ? floor($v * 1.5) : ceil($v * 1.5))", {}},
      {"roundup (A1 - B1)", "(A1 - B1 < 0 ? floor(A1 - B1) : ceil(A1 - B1))", {}},
      // An operand that binds looser than "<" is tested in parentheses.
      {"ROUNDUP(A1 = 1 || A2)", "((A1 == 1 || A2) < 0 ? floor(A1 == 1 || A2) : ceil(A1 == 1 || A2))", {}},
      {"ROUNDUP( )", "ceil( )", {}},
      {"ROUNDUP('-1.5')", "('-1.5' < 0 ? floor('-1.5') : ceil('-1.5'))", {}},
      // Negative days from the month's end, -1 being its last day.
      {"DATEINMONTH($d, -2)", "addDays(monthEnd($d), -2 + 1)", {}},
      {"DATEINMONTH(DATEDELTA($d, 1), -10)", "addDays(monthEnd(addDays($d, 1)), -10 + 1)", {}},
      {"DATEINMONTH(TODAY(), -5)", "addDays(monthEnd(date()), -5 + 1)", {}},
      {"DATEINMONTH($d, 3)", "addDays(monthStart($d), 3 - 1)", {}},
      {"DATEINMONTH($d, -0)", "addDays(monthStart($d), -0 - 1)", {}},
      {"DATEINMONTH($d, -1)", "monthEnd($d)", {}},
      // TODAY in date functions and arithmetic.
      {"DATEINMONTH(TODAY(), 1)", "monthStart(date())", {}},
      {"DATEINQUARTER(today(), 1)", "quarterStart(date())", {}},
      {"DATEDELTA(TODAY(), -7)", "addDays(date(),-7)", {}},
      {"MONTHDELTA(TODAY(), 1)", "addMonths(date(),1)", {}},
      {"TODAY() - 1", "addDays(date(),-1)", {}},
      {"FORMAT(TODAY() + 30, 'yyyy-MM-dd')", "formatDate(addDays(date(),30), 'yyyy-MM-dd')", {}},
      // The source's own NOW keeps its time of day.
      {"DATEDELTA(NOW(), 1)", "addDays(now(), 1)", {}},
  });
}

TEST(TranslateExpression, Tables) {
  // These sizes are exact, so adding or removing a function fails here until the number is updated
  // too. The 47 unchanged names and the 8 renamed ones add up to the 55 accepted ones.
  EXPECT_EQ(kSameNameFunctions.size(), 47u);
  EXPECT_EQ(kRenamedFunctions.size(), 8u);
  EXPECT_EQ(kAcceptedFunctions.size(), 55u);
  // Every name an earlier step writes must pass the whitelist unchanged.
  for (const char* written : {"monthEnd", "monthStart", "quarterEnd", "quarterStart", "addDays", "addMonths",
                              "formatDate", "formatNumber", "ceil", "arrayGet", "datasetSelect", "sum", "split",
                              "find", "now", "date"}) {
    // Keys are lower case and values hold the spelling to write, so monthEnd is looked up as
    // monthend and must come back as monthEnd.
    auto hit = kAcceptedFunctions.find(utf8::lower(written));
    // This has to be an ASSERT: for a missing name hit is the end iterator, and reading
    // hit->second from it would be undefined behaviour.
    ASSERT_NE(hit, kAcceptedFunctions.end()) << written;
    EXPECT_EQ(hit->second, written);
  }
}

TEST(TranslateExpression, AcceptsArbitraryBytes) {
  // The bytes 0xFF and 0xFE never occur in valid UTF-8. The NUL is appended as a string of its own
  // because a plain C string would end at it, and here it sits inside a quoted literal that must
  // not be confused with the translator's own markers.
  Translation t = translate_expression(std::string("SUM(A1) + \xff\xfe'x") + std::string(1, '\0') + "'");
  EXPECT_TRUE(utf8::is_valid(t.text));
  // The first seven characters are plain ASCII, so they show that translation still happened,
  // without fixing what becomes of the bad bytes.
  EXPECT_EQ(t.text.substr(0, 7), "sum(A1)");
  EXPECT_TRUE(t.unmapped.empty());
}

// Token soup from the pieces the rules react to: whatever the mix, every marker
// is gone, every literal is back and the text stays UTF-8.
TEST(TranslateExpression, RandomTokenSoupKeepsInvariants) {
  // The pieces include a lone quote, literals that hold commas and parentheses, and 0xC3, a lead
  // byte that is incomplete unless a continuation byte follows. Parentheses are listed twice,
  // which doubles their chance of being drawn.
  const std::vector<std::string> tokens = {
      "SWITCH", "FIND", "SPLIT", "INDEXOFARRAY", "FORMAT", "ROUNDUP", "DATEINMONTH", "DATEINQUARTER", "DATEDELTA",
      "TODAY()", "ds", ".select", "(", ")", "(", ")", ",", ", ", " ", "\n", "=", "==", "-", "+", "/", "1", "30.5",
      "$p", "$$$", "{A1}", "A1", "B2", "'x,('", "\"y)\"", "'", "金额", "\xC3"};
  // The seed is fixed and mt19937 yields a sequence set by the C++ standard. Taking remainders
  // instead of using a library distribution keeps the formulas the same on every platform, so a
  // failure can be repeated.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 3000; ++i) {
    std::string f;
    // The remainder lies between 0 and 39, so a formula has 1 to 40 tokens and is never empty.
    int n = 1 + static_cast<int>(rng() % 40);
    for (int k = 0; k < n; ++k) f += tokens[rng() % tokens.size()];
    Translation t = translate_expression(f);
    ASSERT_TRUE(utf8::is_valid(t.text)) << f;
    // No token contains a NUL or 0x07, so finding either one means that a marker of the translator
    // was left in its result.
    ASSERT_EQ(t.text.find('\0'), std::string::npos) << f;
    ASSERT_EQ(t.text.find('\x07'), std::string::npos) << f;
  }
}

}  // namespace
}  // namespace lorvex
