// Tests: the one wrapper around PCRE2 (8-bit, UTF + UCP, JIT).

#include "convert/text/regex.h"

#include <gtest/gtest.h>

namespace lorvex {

TEST(Regex, WordClassCoversCjkAndUnicodeLetters) {
  static const Regex word(R"(^\w+$)");
  EXPECT_TRUE(word.contains("销售_a1"));
  EXPECT_TRUE(word.contains("Ünïcode"));
  EXPECT_FALSE(word.contains("a-b"));
}

TEST(Regex, ReplaceWithCallbackAndEmptyMatches) {
  static const Regex digits(R"(\d+)");
  EXPECT_EQ(digits.replace("a1b22c", [](const Match& m) { return "<" + std::string(m.str()) + ">"; }),
            "a<1>b<22>c");
  static const Regex star("x*");
  EXPECT_EQ(star.replace("abxd", "-"), "-a-b--d-");  // an empty match at every place but after the x run
  EXPECT_EQ(digits.replace("a1b2", "#", 1), "a#b2");
}

TEST(Regex, FindAllAndGroups) {
  static const Regex ref(R"(([A-Z]+)(\d+))");
  auto all = ref.find_all("A1+BC22 x");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].str(1), "BC");
  EXPECT_EQ(all[1].str(2), "22");
  EXPECT_TRUE(ref.full_match("AA10"));
  EXPECT_FALSE(ref.full_match("AA10 "));
}

TEST(Regex, CaselessUnicode) {
  static const Regex r("today", Regex::icase);
  EXPECT_TRUE(r.contains("ToDaY()"));
}

}  // namespace lorvex

namespace lorvex {

// A match that PCRE2 gives up on is an error, never a silent "no match" that
// would leave a rewrite half done.
TEST(Regex, ResourceLimitsThrowInsteadOfGuessing) {
  static const Regex nested(R"((a+)+$)");
  const std::string subject = std::string(40, 'a') + "b";
  EXPECT_THROW(nested.contains(subject), RegexLimitError);
  try {
    nested.search(subject);
    FAIL() << "no error";
  } catch (const RegexLimitError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("文本过于复杂,无法可靠改写", 0), 0u) << e.what();
  }
  EXPECT_TRUE(nested.contains(std::string(40, 'a')));
}

}  // namespace lorvex
