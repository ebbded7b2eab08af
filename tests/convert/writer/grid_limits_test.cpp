// Grids no template may make the writer enumerate: the size limit, and spans
// and positions far too large to walk one by one.
#include <gtest/gtest.h>

#include "convert/model/settings.h"
#include "convert/writer/document.h"
#include "convert/writer/grid.h"
#include "convert/writer/layout.h"
#include "tests/convert/writer/cell_fixtures.h"

namespace lorvex {
namespace {

using test::text_at;

constexpr int64_t kBillion = 1'000'000'000;
constexpr int64_t kTop = int64_t{1} << 62;  // the largest value the reader accepts

Cell cell_at(int64_t r, int64_t c, int64_t cs = 1, int64_t rs = 1, CellKind kind = CellKind::text) {
  Cell cell;
  cell.r = r;
  cell.c = c;
  cell.cs = cs;
  cell.rs = rs;
  cell.kind = kind;
  cell.text = "x";
  return cell;
}

Settings settings(bool trim, int64_t limit = 10'000'000) {
  Settings s = Settings{};
  s.trim_empty = trim;
  s.max_grid_positions = limit;
  return s;
}

int count(const std::string& s, const std::string& needle) {
  int n = 0;
  for (std::size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1)) ++n;
  return n;
}

// The error text of map_to_xml, or "" when the document was written; the
// written grid's row and column counts go to rows and cols.
std::string convert(std::vector<Cell> cells, const Settings& settings, int* rows = nullptr, int* cols = nullptr) {
  SheetModel sm;
  sm.name = "t";
  for (Cell& cell : cells) sm.cells.set(Pos{cell.r, cell.c}, cell);
  IssueList issues;
  try {
    std::string doc = map_to_xml(sm, settings, issues);
    if (rows) *rows = count(doc, "<row ");
    if (cols) *cols = count(doc, "<col ");
    return "";
  } catch (const GridTooLargeError& e) {
    return e.what();
  }
}

// Every case here runs in time independent of its numbers: nothing walks the
// positions of a span before the size is checked.
TEST(GridLimit, OversizedGridsFailBeforeAnythingWalksThem) {
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    Settings settings;
    std::string error;
  };
  Cell far_reference = cell_at(1, 1, 1, 1, CellKind::expression);
  far_reference.text = "C3 + 1";  // two past the content: extends the grid to 3 x 3
  const std::vector<Case> cases = {
      {"a billion columns", {cell_at(0, 0, kBillion)}, settings(true), "网格过大:1 行 × 1000000000 列,超过上限 10000000 个位置"},
      {"a billion rows, untrimmed", {cell_at(0, 0, 1, kBillion)}, settings(false),
       "网格过大:1000000000 行 × 1 列,超过上限 10000000 个位置"},
      {"a span beside a far cell", {cell_at(0, 0), cell_at(5 * kBillion, 0, 20'000'000)}, settings(true),
       "网格过大:2 行 × 20000000 列,超过上限 10000000 个位置"},
      {"row 2,000,000,000 untrimmed", {cell_at(2 * kBillion, 0)}, settings(false),
       "网格过大:2000000001 行 × 1 列,超过上限 10000000 个位置"},
      {"spans at the reader's largest values", {cell_at(kTop, kTop, kTop, kTop)}, settings(true),
       "网格过大:4611686018427387903 行 × 4611686018427387903 列,超过上限 10000000 个位置"},
      {"the same untrimmed", {cell_at(kTop, 0, 1, kTop)}, settings(false),
       "网格过大:9223372036854775807 行 × 1 列,超过上限 10000000 个位置"},
      {"one position past the limit", {cell_at(0, 0, 3, 2)}, settings(true, 5), "网格过大:2 行 × 3 列,超过上限 5 个位置"},
      {"references extend the grid that is measured", {cell_at(0, 0, 2), far_reference}, settings(true, 8),
       "网格过大:3 行 × 3 列,超过上限 8 个位置"},
      {"exactly at the limit", {cell_at(0, 0, 3, 2)}, settings(true, 6), ""},
      {"a cell far away alone is small once trimmed", {cell_at(2 * kBillion, 3 * kBillion, 2)}, settings(true), ""},
      {"a merged area reaching in from negative rows", {cell_at(-kBillion, 0, 2, kBillion + 2)}, settings(false), ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(convert(tc.cells, tc.settings), tc.error);
  }
  int rows = 0;
  int cols = 0;
  EXPECT_EQ(convert({cell_at(2 * kBillion, 3 * kBillion, 2)}, settings(true), &rows, &cols), "");
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(cols, 2);
}

// Spans of a billion in a layout that normalisation changes: the moves and
// the widening follow the same rules as for small numbers.
TEST(GridLimit, NormalisationHandlesHugeSpansAsRuns) {
  // A title at A1 over three columns and a billion rows, a cell at AO2 spanning
  // a billion rows, and a data band of six columns below both.
  CellMap cells = test::sheet(
      {{text_at("A1", "t", 3, kBillion), cell_at(1, 40, 1, kBillion)}, test::data_row('A', 'F', kBillion + 2)});
  CellMap out = normalize_layout(cells);
  EXPECT_EQ(out.find(Pos{1, 40}), nullptr);
  ASSERT_NE(out.find(Pos{1, 5}), nullptr);  // moved to F2, the rightmost free place of its row
  EXPECT_EQ(out.find(Pos{1, 5})->rs, kBillion);
  EXPECT_EQ(out.find(Pos{0, 0})->cs, 5);  // widened up to the moved cell, which stands in its rows
}

TEST(GridLimit, MergedAreaMapPaintsOverlapsOnce) {
  // A1:C3 and B2:D4 overlap; the later cell wins the shared positions, and
  // the earlier one claims the later one's top-left corner.
  CellMap cells = test::sheet({{text_at("A1", "a", 3, 3), text_at("B2", "b", 3, 3)}});
  MergeMap merged = merged_area_map(cells);
  EXPECT_EQ(merged.size(), 13u);
  EXPECT_EQ(merged.at(test::pos_of("B2")), test::pos_of("A1"));
  EXPECT_EQ(merged.at(test::pos_of("C3")), test::pos_of("B2"));
  EXPECT_EQ(merged.at(test::pos_of("B1")), test::pos_of("A1"));
  EXPECT_EQ(merged.at(test::pos_of("D4")), test::pos_of("B2"));
  EXPECT_FALSE(merged.contains(test::pos_of("A1")));

  // Three hundred cells stacked over one area of 360,000 positions: each
  // position is entered once, for the last cell that covers it.
  CellMap stacked;
  for (int64_t i = 0; i < 300; ++i) stacked.set(Pos{i, 0}, cell_at(i, 0, 600, 600 - i));
  MergeMap big = merged_area_map(stacked);
  EXPECT_EQ(big.size(), static_cast<std::size_t>(600 * 600 - 1));
  EXPECT_EQ(big.at(Pos{599, 599}), (Pos{299, 0}));
  EXPECT_EQ(big.at(Pos{200, 5}), (Pos{200, 0}));
  EXPECT_EQ(big.at(Pos{200, 0}), (Pos{199, 0}));
}

}  // namespace
}  // namespace lorvex
