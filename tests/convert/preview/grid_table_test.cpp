// Tests: how the source pane draws a cell's border lines.

#include "convert/preview/grid_table.h"

#include <gtest/gtest.h>

#include <utility>

namespace lorvex {
namespace {

TEST(PreviewBorders, SourceLineKindsAsDrawn) {
  const std::pair<const char*, const char*> kCases[] = {
      {"0", ""},           {"1", "1px solid"},   {"2", "2px solid"},  {"3", "1px dashed"}, {"4", "1px dotted"},
      {"5", "3px solid"},  {"6", "3px double"},  {"7", "1px dotted"}, {"8", "2px dashed"}, {"13", "2px dashed"},
      {"14", "1px solid"}, {"x", "1px solid"},   {"", "1px solid"},   {"-1", "1px solid"},
  };
  for (const auto& [kind, css] : kCases) EXPECT_STREQ(source_border_css(kind), css) << kind;
}

}  // namespace
}  // namespace lorvex
