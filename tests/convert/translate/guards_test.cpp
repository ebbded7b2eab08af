// Tests: guards for translated expressions.

#include "convert/translate/guards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/text/utf8.h"

namespace lorvex {
namespace {

// Checks two passes that run on translated expressions: guard_zero_division, which makes a
// division of two cells yield 0 for a zero divisor, and wrap_date_params_in_concat, which formats
// date parameters joined to text. Both take a string and return the rewritten one, so a row is
// just input and expected output. Rows with equal input and output matter as much as the others,
// since they mark where a pass must hold back.
struct Case {
  std::string in;
  std::string out;
};

TEST(GuardZeroDivision, WrapsCellByCellDivisions) {
  // The guard is written with its own spacing, so A1/B1 and A1 / B1 give the same text. Whatever
  // follows the pair stays outside: with C2 = 0, B2/C2*100 becomes 0*100.
  const std::vector<Case> cases = {
      {"A1/B1", "(B1 == 0 ? 0 : A1 / B1)"},
      {"A1 / B1", "(B1 == 0 ? 0 : A1 / B1)"},
      {"AA10/AB3", "(AB3 == 0 ? 0 : AA10 / AB3)"},
      {"A1/B1 + C1/D1", "(B1 == 0 ? 0 : A1 / B1) + (D1 == 0 ? 0 : C1 / D1)"},
      {"A1/B1/C1", "(B1 == 0 ? 0 : A1 / B1)/C1"},
      {"B2/C2*100", "(C2 == 0 ? 0 : B2 / C2)*100"},
      {"'A1/B1' + A1/B1", "'A1/B1' + (B1 == 0 ? 0 : A1 / B1)"},
      {"sum(A1:A3) * B1/C1", "sum(A1:A3) * (C1 == 0 ? 0 : B1 / C1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(guard_zero_division(c.in), c.out) << c.in;
}

TEST(GuardZeroDivision, LeavesOtherDivisionsAlone) {
  // Both sides must be whole cell names of one or two capitals and digits, which rules out a1,
  // ABC1, $A1 and B1C. Sums in parentheses, calls and constants are not cells either.
  for (const char* in : {"", "A1+B1", "sum(A1)/B1", "(A1+B1)/C1", "A1/(B1+C1)", "A1/2", "$A1/B1", "A1/$B1",
                         "a1/b1", "ABC1/B1", "A1/B1C", "x1A1/B1"}) {
    EXPECT_EQ(guard_zero_division(in), in) << in;
  }
}

// In a chain the pairs after the first are divisors of what stands before
// them; wrapping C1/D1 in A1/B1/C1/D1 would divide by (C1 / D1).
TEST(GuardZeroDivision, LongChainsKeepLeftToRightMeaning) {
  // With 64, 4, 4 and 2 the chain gives 16, then 4, then 2. Grouping the last pair would give 16 /
  // (4 / 2) = 8.
  const std::vector<Case> cases = {
      {"A1/B1/C1/D1", "(B1 == 0 ? 0 : A1 / B1)/C1/D1"},
      {"A1 / B1 / C1 / D1 / E1 / F1", "(B1 == 0 ? 0 : A1 / B1) / C1 / D1 / E1 / F1"},
      {"sum(A1)/ C1/D1", "sum(A1)/ C1/D1"},
      {"A1/B1/C1/D1 + E1/F1", "(B1 == 0 ? 0 : A1 / B1)/C1/D1 + (F1 == 0 ? 0 : E1 / F1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(guard_zero_division(c.in), c.out) << c.in;
}

TEST(GuardZeroDivision, AcceptsArbitraryBytes) {
  std::string out = guard_zero_division("A1/B1 \xC3");
  EXPECT_TRUE(utf8::is_valid(out));
  // The guard is exactly 23 characters long, so the comparison stops before the space and the
  // broken byte.
  EXPECT_EQ(out.substr(0, 23), "(B1 == 0 ? 0 : A1 / B1)");
}

TEST(WrapDateParamsInConcat, WrapsParametersJoinedToLiterals) {
  const DateFormatMap fmt = {{"kaishirq", "yyyy-MM-dd"}, {"jsrq", "yyyy-MM-dd HH:mm:ss"}};
  // A parameter is wrapped when a string literal is joined to it by + on either side; $kaishirq +
  // 1 has none and stays. Names must match in full and in letter case, so $kaishirq2 and $KAISHIRQ
  // are left alone, as is text inside quotes.
  const std::vector<Case> cases = {
      {"'统计时段:' + $kaishirq", "'统计时段:' + formatDate($kaishirq, \"yyyy-MM-dd\")"},
      {"$kaishirq + '至' + $jsrq",
       "formatDate($kaishirq, \"yyyy-MM-dd\") + '至' + formatDate($jsrq, \"yyyy-MM-dd HH:mm:ss\")"},
      {"'从' + $kaishirq + '起'", "'从' + formatDate($kaishirq, \"yyyy-MM-dd\") + '起'"},
      {"'x'+$kaishirq", "'x'+formatDate($kaishirq, \"yyyy-MM-dd\")"},
      {"'a' + $kaishirq + 1", "'a' + formatDate($kaishirq, \"yyyy-MM-dd\") + 1"},
      {"\"$kaishirq\" + $kaishirq", "\"$kaishirq\" + formatDate($kaishirq, \"yyyy-MM-dd\")"},
      {"$kaishirq + 1", "$kaishirq + 1"},
      {"$kaishirq == ''", "$kaishirq == ''"},
      {"$kaishirq", "$kaishirq"},
      {"'x' + $kaishirq2", "'x' + $kaishirq2"},
      {"'x' + $KAISHIRQ", "'x' + $KAISHIRQ"},
      {"$kaishirq2 + 'x' + $kaishirq", "$kaishirq2 + 'x' + formatDate($kaishirq, \"yyyy-MM-dd\")"},
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_date_params_in_concat(c.in, fmt), c.out) << c.in;
  // The map decides which parameters are dates, so with an empty one even a joined parameter stays
  // as written.
  EXPECT_EQ(wrap_date_params_in_concat("'x' + $kaishirq", {}), "'x' + $kaishirq");
  EXPECT_EQ(wrap_date_params_in_concat("", fmt), "");
}

}  // namespace
}  // namespace lorvex
