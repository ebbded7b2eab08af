// Call rewriters for the formula calls that need more than a rename: FIND
// (argument order and base), SWITCH (no switch in the target), SPLIT and
// INDEXOFARRAY (null-tolerant split, 0-based index) and dataset select calls.
//
// They run inside translate_expression on text whose string literals are
// already stashed, so every comma and parenthesis they see belongs to the
// expression. The text must be valid UTF-8. A rewriter either rewrites a call
// completely or leaves it for the whitelist, which reports unknown names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/translate/translation.h"

namespace lorvex {

// Put between a call's name and its "(" while a rewriter works, so that its own
// search no longer finds a call it has decided to leave; removed before the
// rewriter returns. Formulas never contain it.
inline constexpr char kSkipMark = '\x07';

// Pass bounds: a pass rewrites one call or marks one call as skipped.
inline constexpr int kSwitchPasses = 6;
inline constexpr int kArrayFuncPasses = 8;
inline constexpr int kSelectPasses = 6;

// SWITCH copies its first argument once per key-value pair and SPLIT copies
// its text twice, and calls nested in the copies are expanded again by later
// passes. A call whose expansion would make the text more than this many bytes
// longer than the text the rewriter was given stays as written (the whitelist
// then reports SWITCH), so no formula can make the translation exhaust memory.
inline constexpr std::size_t kMaxRewriteGrowth = std::size_t{1} << 20;

struct BalancedArgs {
  // The argument texts, untrimmed; absent when the text ends before the call closes.
  std::optional<std::vector<std::string>> args;
  // Just after the matching ")", or the text's length for an unbalanced call.
  std::size_t end = 0;
};

// Splits the call whose "(" stands at open_pos into its top-level arguments.
// "f()" has one empty argument.
BalancedArgs balanced_args(std::string_view text, std::size_t open_pos);

// FIND(needle, text[, start]) to (find(text, needle) + 1); one scan. A start
// other than 1 is kept when it is a whole number; any other start is dropped
// and the call is added to `changed` (literals still stashed) when given.
std::string swap_find_args(std::string_view text, std::vector<MeaningChange>* changed = nullptr);
// SWITCH(E, K1, V1, ..., [D]) to a chain of conditional expressions.
std::string expand_switch(std::string_view text);
// SPLIT(S, SEP) and INDEXOFARRAY(ARR, N).
std::string rewrite_array_funcs(std::string_view text);
// DS.select(VF, CF == VALUE) to sum(datasetSelect("DS", "VF", "CF", VALUE)).
std::string rewrite_select(std::string_view text);

}  // namespace lorvex
