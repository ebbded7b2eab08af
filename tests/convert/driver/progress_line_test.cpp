// Tests: the command line's progress display.

#include "convert/driver/progress_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace lorvex {
namespace {

TEST(ProgressLine, TextCountsTimesAndAPathThatFits) {
  struct Case {
    int64_t done, total;
    double elapsed;
    const char* path;
    std::size_t columns;
    const char* want;
  };
  const Case cases[] = {
      {0, 10, 3.4, "a.cpt", 79, "[1/10] 已用 0:03  a.cpt"},
      {2, 10, 20, "a.cpt", 79, "[3/10] 已用 0:20  剩余约 1:20  a.cpt"},
      {1, 3, 3700, "x", 79, "[2/3] 已用 1:01:40  剩余约 2:03:20  x"},
      // 17 columns of head, 10 left for the path: "..." and its last 7.
      {0, 9, 0, "dir/abcdefghij.cpt", 27, "[1/9] 已用 0:00  ...hij.cpt"},
      // Wide characters count two columns and are never cut in half.
      {0, 9, 0, "报表目录/销售明细.cpt", 27, "[1/9] 已用 0:00  ...细.cpt"},
      {0, 9, 0, "报表目录/销售明细.cpt", 29, "[1/9] 已用 0:00  ...明细.cpt"},
      {0, 9, 0, "报表目录/销售明细.cpt", 30, "[1/9] 已用 0:00  ...售明细.cpt"},
      // No room for a path: the head alone, cut to the width.
      {0, 9, 0, "a.cpt", 19, "[1/9] 已用 0:00  "},
      {0, 9, 0, "a.cpt", 9, "[1/9] 已"},
  };
  for (const Case& c : cases) {
    std::string got = progress_text(c.done, c.total, c.elapsed, c.path, c.columns);
    EXPECT_EQ(got, c.want) << c.columns;
    EXPECT_LE(terminal_columns(got), c.columns) << got;
  }
}

TEST(ProgressLine, TerminalColumnsOfWideAndCombiningCharacters) {
  EXPECT_EQ(terminal_columns(""), 0u);
  EXPECT_EQ(terminal_columns("abc"), 3u);
  EXPECT_EQ(terminal_columns("销售"), 4u);
  EXPECT_EQ(terminal_columns("ｗ"), 2u);                // full-width
  EXPECT_EQ(terminal_columns("e\u0301"), 1u);            // combining accent
  EXPECT_EQ(terminal_columns("\xF0\x9F\x98\x80"), 2u);  // emoji
}

TEST(ProgressLine, DrawsNothingOffATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    ProgressLine line(fds[1], /*enabled=*/true);
    line.show(0, 2, "a.cpt");
    line.erase();
  }
  close(fds[1]);
  char c;
  EXPECT_EQ(read(fds[0], &c, 1), 0);
  close(fds[0]);
}

}  // namespace
}  // namespace lorvex
