// Tests: layout normalisation and trimming of a sheet's grid before it is written.

#include "convert/writer/layout.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "convert/model/settings.h"
#include "convert/writer/document.h"
#include "support/test_support.h"
#include "tests/convert/writer/cell_fixtures.h"

namespace lorvex {
namespace {

using test::data_at;
using test::data_row;
using test::empty_at;
using test::expr_at;
using test::overlapping_positions;
using test::picture;
using test::sheet;
using test::snapshot;
using test::text_at;

std::vector<Cell> text_row(char from, char to, int row) {
  std::vector<Cell> out;
  for (char c = from; c <= to; ++c) out.push_back(text_at(std::string(1, c) + std::to_string(row)));
  return out;
}

std::size_t count_of(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// A title over three of six columns, a date far to the right and a data band
// in rows 3 to 5.
CellMap report_with_far_date() {
  return sheet({{text_at("A1", "月报", 3), text_at("AV2", "制表日期")},
                data_row('A', 'F', 3),
                data_row('A', 'F', 4),
                data_row('A', 'F', 5)});
}

TEST(TrimSheetGrid, FarDateMovesIntoTheBodyAndTheTitleWidens) {
  CellMap cells = report_with_far_date();
  cells.find(test::pos_of("A3"))->top = "AV2";
  const std::string before = snapshot(cells);
  IssueList issues;
  TrimResult out = trim_sheet_grid(cells, {}, {}, issues);

  EXPECT_EQ(picture(out.cells),
            "A1[6x1] A3 B3 C3 D3 E3 F3 A4 B4 C4 D4 E4 F4 A5 B5 C5 D5 E5 F5 F2");
  EXPECT_EQ(out.cells.find(test::pos_of("F2"))->text, "制表日期");
  // A parent naming the old place of a moved cell is not followed.
  EXPECT_EQ(out.cells.find(test::pos_of("A3"))->top, "AV2");
  EXPECT_EQ(issues, (IssueList{{FindingLevel::info, "-", "已自动裁剪空行列:列 48→6、行 5→5"}}));
  EXPECT_EQ(snapshot(cells), before);
}

std::string runs_text(const LineRuns& runs) {
  std::string out;
  for (const auto& [first, end] : runs) out += "[" + std::to_string(first) + "," + std::to_string(end) + ")";
  return out;
}

std::string kept_text(const std::vector<LayoutChanges::KeptRun>& runs) {
  std::string out;
  for (const auto& run : runs) {
    out += "[" + std::to_string(run.first) + "," + std::to_string(run.end) + ")@" + std::to_string(run.index);
  }
  return out;
}

// The record of what the step did follows the same decisions as the cells it
// returns, and asking for it changes nothing else.
TEST(TrimSheetGrid, RecordsMovesWideningsAndRemovedLines) {
  CellMap cells = report_with_far_date();
  cells.set(test::pos_of("B7"), text_at("B7", "注"));  // rows 6 and 7 (0-based 5) stay empty
  cells.set(test::pos_of("H9"), empty_at("H9"));       // styled, empty: the extent as read grows
  IssueList plain_issues;
  IssueList issues;
  LayoutChanges changes;
  TrimResult plain = trim_sheet_grid(cells, {}, {}, plain_issues);
  TrimResult out = trim_sheet_grid(cells, {}, {}, issues, &changes);
  EXPECT_EQ(picture(out.cells), picture(plain.cells));
  EXPECT_EQ(issues, plain_issues);

  ASSERT_EQ(changes.moved.size(), 1u);
  EXPECT_EQ(changes.moved[0].from, test::pos_of("AV2"));
  EXPECT_EQ(changes.moved[0].to, test::pos_of("F2"));
  ASSERT_EQ(changes.widened.size(), 1u);
  EXPECT_EQ(changes.widened[0].at, test::pos_of("A1"));
  EXPECT_EQ(changes.widened[0].old_cs, 3);
  EXPECT_EQ(changes.widened[0].new_cs, 6);
  EXPECT_EQ(kept_text(changes.kept_cols), "[0,6)@0");
  EXPECT_EQ(kept_text(changes.kept_rows), "[0,5)@0[6,7)@5");
  EXPECT_EQ(runs_text(changes.removed_cols), "[6,48)");
  EXPECT_EQ(runs_text(changes.removed_rows), "[5,6)[7,9)");

  EXPECT_EQ(trimmed_index(changes.kept_rows, 6), 5);
  EXPECT_EQ(trimmed_index(changes.kept_rows, 4), 4);
  EXPECT_EQ(trimmed_index(changes.kept_rows, 5), std::nullopt);
  EXPECT_EQ(trimmed_index(changes.kept_rows, -1), std::nullopt);
  EXPECT_EQ(trimmed_index(changes.kept_cols, 47), std::nullopt);
}

TEST(TrimSheetGrid, MapToXmlHandsOutTheGridItWrote) {
  for (bool trim : {true, false}) {
    SCOPED_TRACE(trim);
    Settings settings = Settings{};
    settings.trim_empty = trim;
    SheetModel plain;
    plain.name = "s";
    plain.cells = report_with_far_date();
    plain.col_w = {{0, 101600.0}, {47, 50800.0}};
    SheetModel sm = plain;
    IssueList plain_issues;
    IssueList issues;
    WrittenGrid written;
    const std::string expected = map_to_xml(plain, settings, plain_issues);
    EXPECT_EQ(map_to_xml(sm, settings, issues, &written), expected);
    EXPECT_EQ(issues, plain_issues);
    EXPECT_EQ(written.extent.rows, 5);
    EXPECT_EQ(written.extent.cols, trim ? 6 : 48);
    EXPECT_EQ(written.layout.has_value(), trim);
    EXPECT_EQ(picture(written.cells), trim ? "A1[6x1] A3 B3 C3 D3 E3 F3 A4 B4 C4 D4 E4 F4 A5 B5 C5 D5 E5 F5 F2"
                                           : picture(report_with_far_date()));
    EXPECT_EQ(written.col_w, trim ? (SizeMap{{0, 101600.0}}) : plain.col_w);
    // The prepared records: parents inferred as the document writes them.
    EXPECT_EQ(written.cells.find(test::pos_of("B3"))->left, "A3");
  }
}

struct TidyCase {
  const char* name;
  CellMap cells;
  std::string expected;  // content cells after tidying and trimming, in map order
  std::string trim_message;
};

// A table that starts a column or two in keeps every header over its data;
// only a note standing alone in its columns moves into the body.
TEST(TrimSheetGrid, OnlyStrayCellsMoveAndTablesStayWhole) {
  Cell merged_header = text_at("D1", "销售", 2);
  const std::vector<TidyCase> cases = {
      {"a far date moves beside a widened title", report_with_far_date(),
       "A1[6x1] A3 B3 C3 D3 E3 F3 A4 B4 C4 D4 E4 F4 A5 B5 C5 D5 E5 F5 F2", "已自动裁剪空行列:列 48→6、行 5→5"},
      {"a table from column C on, with a counter in A and B empty",
       sheet({{expr_at("A1", "SEQ()"), text_at("C1", "地区"), merged_header, text_at("F1", "备注")},
              {text_at("D2", "数量"), text_at("E2", "金额"), text_at("AE2", "制表人")},
              data_row('C', 'F', 3),
              {text_at("A4", "合计"), expr_at("D4", "SUM(D3)")}}),
       "A1 B1 C1[2x1] E1 C2 D2 B3 C3 D3 E3 A4 C4 A2", "已自动裁剪空行列:列 31→5、行 4→4"},
      {"two notes stacked in one far column stay", sheet({{text_at("Z1", "甲")}, {text_at("Z2", "乙")}, data_row('A', 'F', 3)}),
       "G1 G2 A3 B3 C3 D3 E3 F3", "已自动裁剪空行列:列 26→7、行 3→3"},
      {"a lone dataset cell far right stays", sheet({data_row('A', 'F', 1), {data_at("Z1")}}),
       "A1 B1 C1 D1 E1 F1 G1", "已自动裁剪空行列:列 26→7、行 1→1"},
      {"two strays wanting one place: the first takes it",
       sheet({{text_at("Z1"), text_at("AB1")}, data_row('A', 'F', 2)}), "G1 A2 B2 C2 D2 E2 F2 F1",
       "已自动裁剪空行列:列 28→7、行 2→2"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    IssueList issues;
    TrimResult out = trim_sheet_grid(tc.cells, {}, {}, issues);
    EXPECT_EQ(picture(out.cells), tc.expected);
    EXPECT_EQ(issues, (IssueList{{FindingLevel::info, "-", tc.trim_message}}));
    EXPECT_EQ(overlapping_positions(out.cells), 0);
  }
}

TEST(TrimSheetGrid, ReportsStyledEmptyCellsAndStaysQuietOtherwise) {
  IssueList issues;
  trim_sheet_grid(sheet({{text_at("A1"), text_at("B1"), empty_at("E3")}}), {}, {}, issues);
  EXPECT_EQ(issues, (IssueList{{FindingLevel::info, "-", "已自动裁剪空行列:列 5→2、行 3→1"}}));
  issues.clear();
  trim_sheet_grid(sheet({{text_at("A1"), text_at("B1", "t", 1, 2)}}), {}, {}, issues);
  EXPECT_TRUE(issues.empty());
}

TEST(TrimSheetGrid, MapToXmlTrimsACopyOnlyWhenTrimmingIsOn) {
  for (bool trim : {true, false}) {
    SCOPED_TRACE(trim);
    SheetModel sm;
    sm.name = "s";
    sm.cells = report_with_far_date();
    Settings settings = Settings{};
    settings.trim_empty = trim;
    IssueList issues;
    std::string doc = map_to_xml(sm, settings, issues);
    EXPECT_EQ(count_of(doc, "<col "), trim ? 6u : 48u);
    bool reported = std::any_of(issues.begin(), issues.end(),
                                [](const Issue& i) { return i.msg == "已自动裁剪空行列:列 48→6、行 5→5"; });
    EXPECT_EQ(reported, trim);
    // The sheet's own records keep their places either way.
    EXPECT_EQ(picture(sm.cells), picture(report_with_far_date()));
  }
}

struct LayoutCase {
  const char* name;
  CellMap cells;
  std::string expected;
};

TEST(NormalizeLayout, MovesAndWidensAsTheLayoutAllows) {
  const std::vector<LayoutCase> cases = {
      {"column 0 without content: nothing changes", sheet({{text_at("B1", "t", 2), text_at("AZ1")}}), "B1[2x1] AZ1"},
      {"no dataset cells: every lone title is a header",
       sheet({{text_at("A1", "t", 2), expr_at("A2", "1+1", 3)}, text_row('A', 'F', 3),
              {text_at("A4"), text_at("A5", "t", 6)}}),
       "A1[6x1] A2[6x1] A3 B3 C3 D3 E3 F3 A4 A5[6x1]"},
      {"a two-row title stops at the cell beside it",
       sheet({{text_at("A1", "t", 2, 2), text_at("D2")}, data_row('A', 'F', 3)}), "A1[3x2] D2 A3 B3 C3 D3 E3 F3"},
      {"a title between data rows stays",
       sheet({data_row('A', 'F', 2), {text_at("A3", "t", 2)}, data_row('A', 'F', 4)}),
       "A2 B2 C2 D2 E2 F2 A3[2x1] A4 B4 C4 D4 E4 F4"},
      {"a title below the data band widens", sheet({data_row('A', 'F', 1), {text_at("A2", "t", 2)}}),
       "A1 B1 C1 D1 E1 F1 A2[6x1]"},
      {"an isolated cell moves beside a wide cell", sheet({{text_at("A1", "t", 5), text_at("Z1")}, data_row('A', 'F', 2)}),
       "A1[5x1] A2 B2 C2 D2 E2 F2 F1"},
      {"a moved cell takes the place of an empty cell's entry",
       sheet({{empty_at("F1"), text_at("Z1")}, data_row('A', 'F', 2)}), "F1 A2 B2 C2 D2 E2 F2"},
      {"a cell wider than the body moves to column 0 of an empty row",
       sheet({{text_at("Z1", "t", 8)}, data_row('A', 'F', 2)}), "A2 B2 C2 D2 E2 F2 A1[8x1]"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CellMap out = normalize_layout(tc.cells);
    EXPECT_EQ(picture(out), tc.expected);
    EXPECT_EQ(overlapping_positions(out), 0);
  }
}

// Where the plain move or widening would put one content cell over another, the
// cell stays where it is (or the title stops short of it), so no content is
// hidden by a merged area.
TEST(NormalizeLayout, NeverPutsContentOverContent) {
  const std::vector<LayoutCase> cases = {
      {"a cell spanning down from the row above holds the place",
       sheet({{text_at("F1", "t", 1, 2), text_at("Z2")}, data_row('A', 'F', 3)}), "F1[1x2] Z2 A3 B3 C3 D3 E3 F3"},
      {"a moved cell spanning two rows would cover the row below",
       sheet({{text_at("Z1", "t", 1, 2), text_at("F2")}, data_row('A', 'F', 3)}), "Z1[1x2] F2 A3 B3 C3 D3 E3 F3"},
      {"two isolated cells of one row: the second stays",
       sheet({{text_at("Z1"), text_at("AB1")}, data_row('A', 'F', 2)}), "AB1 A2 B2 C2 D2 E2 F2 F1"},
      {"no free place in the row", sheet({{text_at("A1", "t", 6), text_at("Z1")}, data_row('A', 'F', 2)}),
       "A1[6x1] Z1 A2 B2 C2 D2 E2 F2"},
      {"wider than the body with column 0 taken",
       sheet({{text_at("A1"), text_at("Z1", "t", 8)}, data_row('A', 'F', 2)}), "A1 Z1[8x1] A2 B2 C2 D2 E2 F2"},
      {"the title stops at a cell moved into its rows",
       sheet({{text_at("A1", "t", 2, 2), text_at("Z2")}, data_row('A', 'F', 3)}), "A1[5x2] A3 B3 C3 D3 E3 F3 F2"},
      {"the same with the moved cell first in the map",
       sheet({{text_at("Z2"), text_at("A1", "t", 2, 2)}, data_row('A', 'F', 3)}), "A1[5x2] A3 B3 C3 D3 E3 F3 F2"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string before = snapshot(tc.cells);
    CellMap out = normalize_layout(tc.cells);
    EXPECT_EQ(picture(out), tc.expected);
    EXPECT_EQ(overlapping_positions(out), 0);
    EXPECT_EQ(snapshot(tc.cells), before);
  }
}

TEST(RenameReferences, RenamesWholeCellNamesOutsideLiteralsOnly) {
  const RenameTable table = {{"AV6", "G6"}, {"D9", "C5"}};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(SUM(D9)+AV6&"AV6")", R"(SUM(C5)+G6&"AV6")"},
      {"合计D9", "合计D9"},                     // no boundary between the ideograph and D
      {"$D9+D9", "$D9+C5"},                     // $D9 is a parameter
      {"{D9}*2", "{C5}*2"},
      {"D9_1+xD9+D91+AD9", "D9_1+xD9+D91+AD9"},  // not whole words, or other names
      {R"('it\'s D9'+D9)", R"('it\'s D9'+C5)"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(rename_references(in, table), out) << in;
  EXPECT_EQ(rename_references("D9", {}), "D9");
}

TEST(TrimEmptyGrid, DropsUncoveredRowsAndColumnsAndFollowsThem) {
  Cell a1 = text_at("A1", "x");
  a1.left = "D9";  // a content cell the trim moves
  a1.top = "B5";   // an empty cell: no entry
  Cell d9 = data_at("D9");
  d9.highlights = {RenderItem{"h1", "D9>0", {}}, RenderItem{"h2", "", {}}};
  CellMap cells = sheet({{a1, expr_at("C1", R"(SUM(D9)+$D9&"D9"&合计D9+D9_x+AD9)"), d9, text_at("E1", "t", 2),
                          empty_at("B5")}});
  const std::string before = snapshot(cells);
  TrimResult out = trim_empty_grid(cells, {{0, 10}, {4, 20}, {8, 30}}, {{1, 5}, {3, 7}, {5, 9}});

  // Columns B and rows 2 to 8 go; E1 keeps the column F that only its span covers.
  EXPECT_EQ(picture(out.cells), "A1 B1 C2 D1[2x1]");
  EXPECT_EQ(out.cells.size(), 4u);
  EXPECT_EQ(out.cells.find(Pos{0, 1})->text, R"(SUM(C2)+$D9&"D9"&合计D9+D9_x+AD9)");
  EXPECT_EQ(out.cells.find(Pos{0, 0})->left, "C2");
  EXPECT_EQ(out.cells.find(Pos{0, 0})->top, "B5");
  const Cell& data = *out.cells.find(Pos{1, 2});
  ASSERT_EQ(data.highlights.size(), 2u);
  EXPECT_EQ(data.highlights[0].expr, "C2>0");
  EXPECT_EQ(data.highlights[1].expr, "");
  EXPECT_EQ(out.row_h, (SizeMap{{0, 10}, {1, 30}}));
  EXPECT_EQ(out.col_w, (SizeMap{{2, 7}, {4, 9}}));
  EXPECT_EQ(snapshot(cells), before);
}

// Only a name that is a moved cell's name follows it, in any letter case (and
// is then written in capitals): names that merely read like one (a leading
// zero, past any column) stay, and cells before column 0, whose names hold no
// letters, are followed as well.
TEST(TrimEmptyGrid, FollowsExactNamesOfMovedCellsOnly) {
  // Rows 2 to 8 and columns B and C go: D9 becomes B2.
  Cell a1 = expr_at("A1", "D9+D09+d9+AAAAAAAAAAAAAAAAAAAAA9+D90+" + std::string(30, '9') + "+D9");
  a1.top = "D09";
  CellMap cells = sheet({{a1, data_at("D9")}});
  TrimResult out = trim_empty_grid(cells, {}, {});
  EXPECT_EQ(picture(out.cells), "A1 B2");
  EXPECT_EQ(out.cells.find(Pos{0, 0})->text,
            "B2+D09+B2+AAAAAAAAAAAAAAAAAAAAA9+D90+" + std::string(30, '9') + "+B2");
  EXPECT_EQ(out.cells.find(Pos{0, 0})->top, "D09");

  // A cell at row 9 before column 0 is named "9"; A1 moves right of it to B1.
  Cell before_a = text_at("A9");
  before_a.c = -1;
  Cell first = expr_at("A1", "A1&B1");
  first.left = "9";
  first.top = "A1";
  CellMap outside = sheet({{first, before_a}});
  TrimResult moved = trim_empty_grid(outside, {}, {});
  EXPECT_EQ(picture(moved.cells), "B1 A2");
  EXPECT_EQ(moved.cells.find(Pos{0, 1})->text, "B1&B1");
  EXPECT_EQ(moved.cells.find(Pos{0, 1})->left, "A2");
  EXPECT_EQ(moved.cells.find(Pos{0, 1})->top, "B1");
}

TEST(TrimEmptyGrid, ASheetWithoutContentComesBackAsItWas) {
  CellMap cells = sheet({{empty_at("A1"), empty_at("C3")}});
  TrimResult out = trim_empty_grid(cells, {{2, 5}}, {{7, 1}});
  EXPECT_EQ(snapshot(out.cells), snapshot(cells));
  EXPECT_EQ(out.row_h, (SizeMap{{2, 5}}));
  EXPECT_EQ(out.col_w, (SizeMap{{7, 1}}));
}

}  // namespace
}  // namespace lorvex
