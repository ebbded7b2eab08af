// The translation cache: a repeat costs nothing, and a full cache never hands
// back a value that is gone.
#include "convert/text/text_memo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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

// The threads of a batch share one memo: a text any of them computed is a hit
// for the others, and a memo that fills up while they read it never hands
// one thread another text's value.
TEST(TextMemo, ThreadsShareOneMemoAndEachGetsItsOwnText) {
  TextMemo<std::string> shared(64);
  TextMemo<std::string> small(3);
  std::atomic<int> calls{0};
  auto echo = [&calls](std::string_view s) {
    ++calls;
    return "<" + std::string(s) + ">";
  };
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        for (int k = 0; k < 16; ++k) {
          const std::string key = "k" + std::to_string((k + t) % 16);
          if (shared.get(key, echo) != "<" + key + ">") ++wrong;
          if (small.get(key, echo) != "<" + key + ">") ++wrong;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  const int before = calls;
  for (int k = 0; k < 16; ++k) shared.get("k" + std::to_string(k), echo);
  EXPECT_EQ(calls, before);  // every text is there for whichever thread asks
}

}  // namespace
}  // namespace lorvex
