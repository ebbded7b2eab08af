// Tests: how far the spans of a sheet's cells reach.

#include "convert/writer/grid.h"

#include <gtest/gtest.h>

#include "tests/convert/writer/cell_fixtures.h"

namespace lorvex {
namespace {

using test::text_at;

TEST(SpansReach, EndsOfSpansFloorAndSpansUnderOne) {
  struct Case {
    CellMap cells;
    GridExtent least;
    bool at_least_one;
    GridExtent reach;
  };
  const Case cases[] = {
      {{}, {0, 0}, false, {0, 0}},
      {{}, {1, 1}, true, {1, 1}},
      {test::sheet({{text_at("B3", "x", 2, 4)}}), {0, 0}, false, {6, 3}},
      {test::sheet({{text_at("A1"), text_at("C2", "x", 1, 3)}}), {0, 0}, false, {4, 3}},
      // A cell spanning no position reaches only its own start, unless it counts as one.
      {test::sheet({{text_at("D5", "x", 0, 0)}}), {0, 0}, false, {4, 3}},
      {test::sheet({{text_at("D5", "x", 0, 0)}}), {1, 1}, true, {5, 4}},
      {test::sheet({{text_at("A1")}}), {9, 9}, false, {9, 9}},
  };
  for (const Case& c : cases) {
    const GridExtent got = spans_reach(c.cells, c.least, c.at_least_one);
    EXPECT_EQ(got.rows, c.reach.rows) << c.cells.size();
    EXPECT_EQ(got.cols, c.reach.cols) << c.cells.size();
  }
}

}  // namespace
}  // namespace lorvex
