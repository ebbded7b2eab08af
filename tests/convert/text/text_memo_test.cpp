// The translation cache: a repeat costs nothing, and a full cache never hands
// back a value that is gone.
#include "convert/text/text_memo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

namespace lorvex {
namespace {

TEST(TextMemo, ComputesEachTextOnceUntilFullThenStartsOver) {
  TextMemo<std::string> memo(2);
  int calls = 0;
  auto upper = [&calls](std::string_view s) {
    ++calls;
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  };
  EXPECT_EQ(memo.get("ab", upper), "AB");
  EXPECT_EQ(memo.get("ab", upper), "AB");
  EXPECT_EQ(memo.get("cd", upper), "CD");
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(memo.get("ef", upper), "EF");  // full: forgets ab and cd
  EXPECT_EQ(memo.get("ab", upper), "AB");
  EXPECT_EQ(calls, 4);
}

TEST(TextMemo, LongTextsAreComputedEveryTime) {
  TextMemo<std::size_t> memo(8, 4);
  int calls = 0;
  auto size = [&calls](std::string_view s) {
    ++calls;
    return s.size();
  };
  EXPECT_EQ(memo.get("abcde", size), 5u);
  EXPECT_EQ(memo.get("abcde", size), 5u);
  EXPECT_EQ(calls, 2);
}

// A computation that asks the memo again, as a nested formula does, and fills
// it on the way: the outer answer must still be its own.
TEST(TextMemo, ANestedComputationThatFillsTheMemoKeepsTheOuterValue) {
  TextMemo<std::string> memo(1);
  std::function<std::string(std::string_view)> nest = [&](std::string_view s) -> std::string {
    if (s.size() <= 1) return std::string(s);
    return "(" + memo.get(s.substr(1), nest) + ")";
  };
  EXPECT_EQ(memo.get("abc", nest), "((c))");
  EXPECT_EQ(memo.get("abc", nest), "((c))");
}

}  // namespace
}  // namespace lorvex
