// Tests: grid preparation between trimming and writing.

#include "convert/writer/grid_prep.h"

#include <gtest/gtest.h>

#include "convert/model/settings.h"
#include "convert/writer/document.h"
#include "tests/convert/writer/cell_fixtures.h"

namespace lorvex {
namespace {

using test::data_at;
using test::empty_at;
using test::expr_at;
using test::pos_of;
using test::sheet;
using test::snapshot;
using test::text_at;

// Sets the two parent names on a copy, so a fixture cell can be wrapped in place inside a
// sheet({...}) row. Cells not passed through here are expected to keep "default" until a grid step
// settles them.
Cell with_parents(Cell cell, const std::string& left, const std::string& top) {
  cell.left = left;
  cell.top = top;
  return cell;
}

Cell with_highlight(Cell cell, const std::string& expr) {
  cell.highlights.push_back(RenderItem{"h", expr, {}});
  return cell;
}

// A dataset cell that does not expand but aggregates. Unlike the plain dataset cells in the parent
// cases below, it takes the dataset cell to its left as its parent.
Cell summary_at(const std::string& name) {
  Cell cell = data_at(name, Expansion::none);
  cell.agg = "sum";
  return cell;
}

// The name must be that of a stored cell: find gives a null pointer for a position without an
// entry, and the result is dereferenced directly. A position merely covered by a span has no
// entry.
const Cell& at(const CellMap& cells, const std::string& name) { return *cells.find(pos_of(name)); }

// A row that omits left and top asserts that the step left both parents at "default".
struct RedirectCase {
  const char* name;
  CellMap cells;
  std::string cell;
  std::string text;  // expression text, or the first highlight's expression
  std::string left = "default";
  std::string top = "default";
};

// A3 spanning two rows covers A4, which has no entry of its own, so A4 becomes A3, while the
// quoted names, $A4, AA4 and A44 stay. Under the title A1:C1, B1 becomes B3, the dataset cell of
// column B; C1 stays because column C has none, and A1 is the title's own corner.
TEST(RedirectAbsorbedRefs, PointsHiddenPositionsAtTheirColumnsDataCell) {
  const std::vector<RedirectCase> cases = {
      {"below a data cell spanning two rows",
       sheet({{data_at("A3", Expansion::down, 1, 2), expr_at("C1", "A4+'A4'+\"A4\"+$A4+AA4+A44")}}), "C1",
       "A3+'A4'+\"A4\"+$A4+AA4+A44"},
      {"inside a title over a data column", sheet({{text_at("A1", "t", 3), data_at("B3"), expr_at("C5", "B1+C1+A1")}}),
       "C5", "B3+C1+A1"},
      {"highlights and parents follow",
       sheet({{data_at("A3", Expansion::down, 1, 2), with_highlight(with_parents(text_at("B4"), "A4", "A4"), "A4>1")}}), "B4",
       "A3>1", "A3", "A3"},
      {"a parent names a position only as a whole",
       sheet({{data_at("A3", Expansion::down, 1, 2), with_parents(text_at("B4"), "A4 ", "none")}}), "B4", "", "A4 ", "none"},
      {"a right-expanding data cell absorbs nothing", sheet({{data_at("A3", Expansion::right, 1, 2), expr_at("C1", "A4")}}),
       "C1", "A4"},
      {"a cell stored inside the area keeps its name",
       sheet({{data_at("A3", Expansion::down, 1, 2), empty_at("A4"), expr_at("C1", "A4")}}), "C1", "A4"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CellMap cells = tc.cells;
    // The map of covered positions is built from the same cells just before the step reads it, so
    // it matches their spans.
    redirect_absorbed_refs(cells, merged_area_map(cells));
    const Cell& cell = at(cells, tc.cell);
    // Expression cells are judged by their text, others by their first highlight; a text cell
    // without highlights yields "", which the whole-name case expects.
    EXPECT_EQ(cell.kind == CellKind::expression ? cell.text
                                                 : (cell.highlights.empty() ? "" : cell.highlights[0].expr),
              tc.text);
    EXPECT_EQ(cell.left, tc.left);
    EXPECT_EQ(cell.top, tc.top);
  }
}

struct ParentCase {
  const char* name;
  CellMap cells;
  std::string cell;
  std::string left;
  std::string top;
};

// In these cases top turns to "none" when the nearest non-empty cell above a dataset cell is a
// text, and stays "default" under another dataset cell or under nothing. Covered positions stand
// for their owner: C3 finds A2 to its left because A2 spans rows 2 and 3, and B2 lies under the
// title A1 although B1 has no entry.
TEST(InferParents, SettlesDefaultsFromTheNeighbours) {
  const std::vector<ParentCase> cases = {
      {"a data cell under its header", sheet({{text_at("A2"), data_at("A3")}}), "A3", "none", "none"},
      {"a data cell under a data cell", sheet({{data_at("A3"), data_at("A4")}}), "A4", "none", "default"},
      {"the walk up passes empty cells", sheet({{data_at("A1"), empty_at("A2"), data_at("A3")}}), "A3", "none",
       "default"},
      {"under a right-expanding cell", sheet({{data_at("A1", Expansion::right), data_at("A2")}}), "A2", "none", "default"},
      {"right of a down-expanding cell", sheet({{data_at("B2"), data_at("C2", Expansion::right)}}), "C2", "default", "default"},
      {"right of a text", sheet({{text_at("B2"), data_at("C2", Expansion::right)}}), "C2", "none", "default"},
      {"right-expanding with nothing to its left", sheet({{data_at("A2", Expansion::right)}}), "A2", "none", "default"},
      {"a summary beside a data cell", sheet({{data_at("A3"), text_at("B3"), summary_at("C3")}}), "C3", "A3",
       "default"},
      {"a text between them too", sheet({{data_at("A3"), text_at("B3"), summary_at("C3")}}), "B3", "A3", "default"},
      {"a text with no data cell to its left", sheet({{text_at("A1"), text_at("B1")}}), "B1", "none", "default"},
      {"a parent from the source stays", sheet({{data_at("A3"), with_parents(text_at("C3"), "B2", "B1")}}), "C3", "B2",
       "B1"},
      {"a data cell merged over two rows stands for its area",
       sheet({{data_at("A2", Expansion::down, 1, 2), text_at("C3")}}), "C3", "A2", "default"},
      {"under a merged title", sheet({{text_at("A1", "t", 3), data_at("B2")}}), "B2", "none", "none"},
      {"under a merged data cell", sheet({{data_at("A1", Expansion::down, 2), data_at("B2")}}), "B2", "none", "default"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CellMap cells = tc.cells;
    infer_parents(cells, merged_area_map(cells));
    EXPECT_EQ(at(cells, tc.cell).left, tc.left);
    EXPECT_EQ(at(cells, tc.cell).top, tc.top);
  }
}

// B1 stands right of a dataset cell, where a text would get A1 as its left parent; an empty cell
// keeps "default".
TEST(InferParents, LeavesEmptyCellsAlone) {
  CellMap cells = sheet({{data_at("A1"), empty_at("B1")}});
  infer_parents(cells, merged_area_map(cells));
  EXPECT_EQ(at(cells, "B1").left, "default");
}

struct StretchCase {
  const char* name;
  CellMap cells;
  std::string stretched;  // names in map order
};

// A title of width 3 at A1 covers columns 0 to 2 and so reaches C2, which expands right; with
// width 2 it ends at column 1 and is left alone. In the expression case B2 also covers column C,
// but it starts at column 1, so only A1 is marked.
TEST(MarkTitleStretch, TitlesAboveRightExpansionStretch) {
  const std::vector<StretchCase> cases = {
      {"a title past the expansion column", sheet({{text_at("A1", "t", 3), data_at("C2", Expansion::right)}}), "A1"},
      {"a title ending before it", sheet({{text_at("A1", "t", 2), data_at("C2", Expansion::right)}}), ""},
      {"a title on the expansion row", sheet({{text_at("A2", "t", 3), data_at("C2", Expansion::right)}}), ""},
      {"no right expansion", sheet({{text_at("A1", "t", 3), data_at("C2")}}), ""},
      {"expression titles, at column 0 only",
       sheet({{expr_at("A1", "1", 3), text_at("B2", "t", 2), data_at("C3", Expansion::right)}}), "A1"},
      {"a data cell is no title", sheet({{data_at("A1", Expansion::none, 3), data_at("C2", Expansion::right)}}), ""},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    CellMap cells = tc.cells;
    mark_title_stretch(cells);
    std::string stretched;
    // Collecting every marked cell, rather than checking one, makes a wrongly stretched extra cell
    // fail the comparison too.
    for (const auto& [pos, cell] : cells) {
      if (cell.col_stretch) stretched += (stretched.empty() ? "" : " ") + cellref(pos.r, pos.c);
    }
    EXPECT_EQ(stretched, tc.stretched);
  }
}

// Date parameters are mixed with a String and a Number; the expressions in these tests use only
// kaishirq.
QueryPanel panel_with_dates() {
  QueryPanel panel;
  panel.meta.set("dept", ParamMeta{"String", std::nullopt, false, false});
  panel.meta.set("kaishirq", ParamMeta{"Date", std::nullopt, false, false});
  panel.meta.set("jsrq", ParamMeta{"DateTime", std::nullopt, false, false});
  panel.meta.set("n", ParamMeta{"Number", std::nullopt, false, false});
  return panel;
}

const char* kJoined = "'统计时段:' + $kaishirq";
const char* kWrapped = "'统计时段:' + formatDate($kaishirq, \"yyyy-MM-dd\")";

// The same joined text stands in three places: as an expression, as plain text and as a highlight
// of an expression cell. Only the first may change.
TEST(WrapDateParams, WrapsExpressionTextsOnly) {
  CellMap cells = sheet({{expr_at("A1", kJoined), text_at("B1", kJoined), with_highlight(expr_at("C1", "1"), kJoined)}});
  CellMap untouched = cells;
  wrap_date_params(untouched, {});
  // This comparison has to come before cells itself is wrapped below, since cells serves here as
  // the unchanged reference.
  EXPECT_EQ(snapshot(untouched), snapshot(cells));

  QueryPanel panel = panel_with_dates();
  wrap_date_params(cells, date_param_map(&panel));
  EXPECT_EQ(at(cells, "A1").text, kWrapped);
  EXPECT_EQ(at(cells, "B1").text, kJoined);
  EXPECT_EQ(at(cells, "C1").highlights[0].expr, kJoined);
}

// The grid steps work on the document's own copy of the cells, trimmed or
// not: the sheet's records stay as read.
TEST(MapToXml, GridPreparationReachesTheDocument) {
  for (bool trim : {true, false}) {
    SCOPED_TRACE(trim);
    SheetModel sm;
    sm.name = "s";
    sm.cells = sheet({{expr_at("A1", kJoined)}});
    sm.query = std::make_shared<QueryPanel>(panel_with_dates());
    Settings settings = Settings{};
    settings.trim_empty = trim;
    IssueList issues;
    std::string doc = map_to_xml(sm, settings, issues);
    // A1 has nothing to its left, so "none" in the output shows that parent inference ran; the
    // next check shows the same for the date wrapping.
    EXPECT_NE(doc.find("left=\"none\""), std::string::npos);
    EXPECT_NE(doc.find(std::string("<![CDATA[") + kWrapped + "]]>"), std::string::npos);
    // Read after the conversion, so a step that wrote through to the sheet's own records would
    // show up here.
    const Cell& own = at(sm.cells, "A1");
    EXPECT_EQ(own.left, "default");
    EXPECT_EQ(own.text, kJoined);
  }
}

}  // namespace
}  // namespace lorvex
