// Tests: call rewriters for the formula calls that need more than a rename.

#include "convert/translate/rewriters.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "convert/translate/expression.h"
#include "formula_cases.h"

namespace lorvex {
namespace {

using test::expect_formula_cases;
using Case = test::FormulaCase;

// Tests the rewriters that must take a call apart, with balanced_args as the splitter tested
// first. Most rows go through the whole of translate_expression, so they also show renaming and
// reporting after a rewriter has run or declined. Rewriting proceeds in a bounded number of
// passes, and this helper builds the long sums of calls that reach those bounds. The last test
// calls the rewriters directly.
std::string joined(const std::string& call, int n, const std::string& sep = " + ") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? sep : "") + call;
  return out;
}

TEST(BalancedArgs, SplitsTopLevelArguments) {
  // The number is the index of the opening parenthesis, here 3. The end is the index just past the
  // closing one, which stands at 15, hence 16. Spaces around arguments are kept, and the empty
  // place after the last comma counts as an argument.
  BalancedArgs a = balanced_args("x f(a, (b, c), ) + 1", 3);
  ASSERT_TRUE(a.args);
  EXPECT_EQ(*a.args, (std::vector<std::string>{"a", " (b, c)", " "}));
  EXPECT_EQ(a.end, 16u);

  BalancedArgs empty = balanced_args("f()", 1);
  ASSERT_TRUE(empty.args);
  EXPECT_EQ(*empty.args, std::vector<std::string>{""});
  EXPECT_EQ(empty.end, 3u);

  // For an unclosed call there are no arguments and the end is the length of the text, 8.
  BalancedArgs open = balanced_args("f(a, (b)", 1);
  EXPECT_FALSE(open.args);
  EXPECT_EQ(open.end, 8u);
}

TEST(CallRewriters, Switch) {
  // Fewer than three arguments, or a missing closing parenthesis, leave no pair to expand, so the
  // call is written as switch and reported. The first argument is put in parentheses so that A1 +
  // 1 is compared as a whole. Commas and parentheses inside literals do not split arguments.
  expect_formula_cases({
      {"SWITCH($t, 1, 'a', 2, 'b', 'c')", "(($t) == 1 ? 'a' : (($t) == 2 ? 'b' : 'c'))", {}},
      {"SWITCH($t, 1, 'a')", "(($t) == 1 ? 'a' : \"\")", {}},
      {"SWITCH($t, 1)", "switch($t, 1)", {"switch"}},
      {"Switch ($t)", "switch($t)", {"switch"}},
      {"SWITCH($t, 1, 'x'", "switch($t, 1, 'x'", {"switch"}},
      {"SWITCH($a, 1, SWITCH($b, 2, 'p', 'q'), 'r')", "(($a) == 1 ? (($b) == 2 ? 'p' : 'q') : 'r')", {}},
      {"SWITCH(A1 + 1, ',', '(', ')')", "((A1 + 1) == ',' ? '(' : ')')", {}},
  });
  // Seven calls: the pass bound expands six, the seventh stays as written.
  std::string seventh = "SWITCH($t, 1, 2)";
  // One pass expands one call, so the bound shows as a count of expanded calls, and the remaining
  // SWITCH has to be reported.
  expect_formula_cases({{joined(seventh, 7), joined("(($t) == 1 ? 2 : \"\")", 6) + " + " + seventh, {"SWITCH"}}});
}

TEST(CallRewriters, Find) {
  // With one argument or no closing parenthesis there is nothing to swap, and the call is merely
  // renamed. A name that is part of a longer one, a parameter or a member is not a FIND call.
  expect_formula_cases({
      {"FIND('a')", "find('a')", {}},
      {"FIND('a', A1", "find('a', A1", {}},
      {"FIND('a', FIND('b', A1))", "(find(find('b', A1), 'a') + 1)", {}},
      {"myfind(1,2)", "myfind(1,2)", {"myfind"}},
      {"$find(1,2)", "$find(1,2)", {}},
      {"x.find(1,2)", "x.find(1,2)", {}},
      {"Find ( ',' , $s ) == 0 + FIND('x', $y)", "(find($s, ',') + 1) == 0 + (find($y, 'x') + 1)", {}},
  });
}

// A start of 1 is the target's own search from the start. A larger
// whole-number start searches the text's tail from there; any other start has
// no target form, so the call searches from the start and says so.
TEST(CallRewriters, FindKeepsItsStart) {
  // Changes are compared in full, so both the call text and the message must match exactly. The
  // call is recorded after braces were removed, as the B2 row shows.
  auto from_start = [](const std::string& call) {
    return std::set<MeaningChange>{{call, "起始位置未转换,目标从头查找"}};
  };
  // For text abca and start 3, the tail is right(abca, 4 - 2) = ca, find gives 1, and 1 + 3 = 4 is
  // the position in the full text. A miss needs its own branch, since -1 + 3 would look like a hit
  // at 2, and text shorter than the start gives 0 at once.
  expect_formula_cases({
      {"FIND('a', A1, 1)", "(find(A1, 'a') + 1)", {}},
      {"FIND('a', A1, 001)", "(find(A1, 'a') + 1)", {}},
      {"FIND('a', A1, 3)",
       "(length(A1) < 3 ? 0 : (find(right(A1, length(A1) - 2), 'a') < 0 ? 0 : find(right(A1, length(A1) - 2), 'a') + 3))",
       {}},
      {"find( '-' , $code , 10 ) > 0",
       "(length($code) < 10 ? 0 : (find(right($code, length($code) - 9), '-') < 0 ? 0 : "
       "find(right($code, length($code) - 9), '-') + 10)) > 0",
       {}},
      {"FIND('a', A1, $n)", "(find(A1, 'a') + 1)", {}, from_start("FIND('a', A1, $n)")},
      {"FIND('a', A1, 0)", "(find(A1, 'a') + 1)", {}, from_start("FIND('a', A1, 0)")},
      {"FIND(',', {B2}, LEN($p)) = 0", "(find(B2, ',') + 1) == 0", {}, from_start("FIND(',', B2, LEN($p))")},
      {"FIND('a', A1, '2')", "(find(A1, 'a') + 1)", {}, from_start("FIND('a', A1, '2')")},
  });
}

TEST(CallRewriters, SplitAndIndexOfArray) {
  // Source positions count from 1 and arrayGet from 0, so 05 becomes 4. The 30-digit index fits no
  // 64-bit integer and must still come out exactly one lower. An index that is not a plain number
  // is put in parentheses before 1 is taken off. SPLIT replaces null by an empty text so that the
  // member call has something to work on.
  expect_formula_cases({
      {"SPLIT($s, ',')", "($s == null ? \"\" : $s).split(',')", {}},
      {"SPLIT($s, ',', 2)", "split($s, ',', 2)", {}},
      {"INDEXOFARRAY($arr, 0)", "arrayGet($arr, -1)", {}},
      {"INDEXOFARRAY($arr, 05)", "arrayGet($arr, 4)", {}},
      {"INDEXOFARRAY($arr, 100)", "arrayGet($arr, 99)", {}},
      {"INDEXOFARRAY($arr, 123456789012345678901234567890)", "arrayGet($arr, 123456789012345678901234567889)", {}},
      {"INDEXOFARRAY($arr, $i + 1)", "arrayGet($arr, ($i + 1) - 1)", {}},
      {"INDEXOFARRAY($arr)", "INDEXOFARRAY($arr)", {"INDEXOFARRAY"}},
      {"IndexOfArray ($arr)", "IndexOfArray($arr)", {"IndexOfArray"}},
      {"INDEXOFARRAY(SPLIT($s, '-'), 2)", "arrayGet(($s == null ? \"\" : $s).split('-'), 1)", {}},
  });
  // Skipped calls use passes too: eight one-argument calls exhaust the bound.
  std::string skipped = joined("INDEXOFARRAY($a)", 8);
  // The ninth call has two arguments and could be rewritten, but no pass is left for it.
  expect_formula_cases({{skipped + " + INDEXOFARRAY($a, 1)", skipped + " + INDEXOFARRAY($a, 1)", {"INDEXOFARRAY"}}});
}

TEST(CallRewriters, DatasetSelect) {
  // The rewrite needs a plain column, one equality written = or ==, and nothing after it. A sum of
  // columns, a > test, a third argument, a line break in the value, upper-case SELECT or a
  // parameter before the dot leaves the call as it is. Nested selects are both rewritten.
  expect_formula_cases({
      {"ds1.select(金额, 地区 == '华东')", "sum(datasetSelect(\"ds1\", \"金额\", \"地区\", '华东'))", {}},
      {"sales . select(amount, region = $r)", "sum(datasetSelect(\"sales\", \"amount\", \"region\", $r))", {}},
      {"ds.select(a + b, k == 1)", "ds.select(a + b, k == 1)", {"select"}},
      {"ds.select(a, k > 1)", "ds.select(a, k > 1)", {"select"}},
      {"ds.select(a, k == 1, 2)", "ds.select(a, k == 1, 2)", {"select"}},
      {"ds.SELECT(a, k == 1)", "ds.SELECT(a, k == 1)", {"SELECT"}},
      {"$p.select(a, k == 1)", "$p.select(a, k == 1)", {"select"}},
      {"ds.select(a, k == 1\n+ 2)", "ds.select(a, k == 1\n+ 2)", {"select"}},
      {"myselect.select(a, k > 1) + ds.select(a, k == 2)",
       "myselect.select(a, k > 1) + sum(datasetSelect(\"ds\", \"a\", \"k\", 2))",
       {"select"}},
      {"a.select(x, k == b.select(y, j == 1))",
       "sum(datasetSelect(\"a\", \"x\", \"k\", sum(datasetSelect(\"b\", \"y\", \"j\", 1))))",
       {}},
  });
  std::string skipped = joined("ds.select(a, k > 1)", 6);
  // Here six declined calls use up the passes, so the valid seventh stays unchanged.
  expect_formula_cases({{skipped + " + ds.select(a, k == 1)", skipped + " + ds.select(a, k == 1)", {"select"}}});
}

TEST(CallRewriters, EachRewriterAloneLeavesNoMarker) {
  // A declined call is marked so that later passes skip it, and each rewriter must take out its
  // own marks before it returns.
  EXPECT_EQ(expand_switch("SWITCH(a) + x"), "switch(a) + x");
  EXPECT_EQ(rewrite_array_funcs("Split (a) + x"), "Split(a) + x");
  EXPECT_EQ(rewrite_select("d . select(a) + x"), "d . select(a) + x");
  EXPECT_EQ(swap_find_args("nothing here"), "nothing here");
}

}  // namespace
}  // namespace lorvex
