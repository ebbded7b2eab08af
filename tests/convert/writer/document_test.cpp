// Tests: the grid-report document (.vrg) of one sheet.

#include "convert/writer/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/model/settings.h"
#include "convert/model/settings_table.h"
#include "convert/translate/datasets.h"
#include "convert/writer/grid.h"
#include "tests/convert/writer/cell_fixtures.h"

namespace lorvex {
namespace {

// Positions are 0-based, as in the cell map. The default text makes the cell count as content, and
// the spans stay at one by one unless a test changes them.
Cell text(int64_t r, int64_t c, std::string t = "x") {
  Cell cell;
  cell.r = r;
  cell.c = c;
  cell.kind = CellKind::text;
  cell.text = std::move(t);
  return cell;
}

// A formula is stored in the same text field as plain words, so only the kind tells the two apart.
Cell expr(int64_t r, int64_t c, std::string t) {
  Cell cell = text(r, c, std::move(t));
  cell.kind = CellKind::expression;
  return cell;
}

// The map key is built from the cell's own r and c, so the two cannot disagree. A cell put at a
// position already in use goes under the same key.
void put(SheetModel& sm, Cell cell) {
  Pos p{cell.r, cell.c};
  sm.cells.set(p, std::move(cell));
}

// The search resumes one character after each hit, so overlapping matches count too. Needles such
// as "<row " end in a space so that longer tag names with the same beginning are not counted.
int count(const std::string& s, const std::string& needle) {
  int n = 0;
  for (std::size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1)) ++n;
  return n;
}

// Turning trimming off keeps empty rows and columns before the content, so tests can count lines
// from A1 and rely on fixed row and column numbers.
Settings untrimmed() {
  Settings settings = Settings{};
  settings.trim_empty = false;
  return settings;
}

// A sheet without cells still gives a one-by-one grid, and one manual issue reports it. Its row
// size is still honoured: 1143000 / 50800 = 22.5. The column has no size and takes the default
// width 100.
TEST(MapToXml, EmptySheetStillWritesOnePlaceholder) {
  SheetModel sm;
  sm.name = "t";
  sm.row_h[0] = 1143000;
  IssueList issues;
  std::string doc = map_to_xml(sm, Settings{}, issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0], (Issue{FindingLevel::manual, "-", "未解析到单元格"}));
  EXPECT_EQ(count(doc, "<row "), 1);
  EXPECT_NE(doc.find("<row xmlns=\"\" id=\"row_1\" num=\"1\" height=\"22.5\" hidden=\"false\" lock=\"false\" />"),
            std::string::npos);
  EXPECT_NE(doc.find("<col xmlns=\"\" id=\"col_1\" num=\"1\" width=\"100\" hidden=\"false\" lock=\"false\" />"),
            std::string::npos);
  EXPECT_EQ(count(doc, "<cell "), 1);
  EXPECT_NE(doc.find("name=\"A1\" colspan=\"1\" rowspan=\"1\""), std::string::npos);
  // The ten characters are the line feed and the nine of the closing tag, so this also shows that
  // the document has no line feed after it.
  EXPECT_EQ(doc.substr(doc.size() - 10), "\n</report>");
  EXPECT_NE(doc.find("<queryFormSetting xmlns=\"\"><![CDATA[{\"components\": []}]]></queryFormSetting>"),
            std::string::npos);
}

TEST(MapToXml, DocumentHeadExactLines) {
  SheetModel sm;
  sm.name = "t";
  sm.report_name = "R&D \"报表\"";
  put(sm, text(0, 0));
  IssueList issues;
  std::string doc = map_to_xml(sm, Settings{}, issues);
  // The head ends at the first parameter or, without parameters, at the first row. This sheet has
  // no parameters, so find returns npos, the first cut keeps the whole document and the second one
  // does the work.
  std::string head = doc.substr(0, doc.find("    <parameter"));
  head = head.substr(0, head.find("    <row"));
  EXPECT_EQ(head,
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
            "<report xmlns=\"http://" LORVEX_TEST_SCHEMA_HOST "/schema/report-template\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" fileType=\"grid\" "
            "reportName=\"R&amp;D &quot;报表&quot;\" version=\"20260301.1\">\n"
            "    <fonts xmlns=\"\" name=\"微软雅黑\" />\n"
            "    <pageSetting xmlns=\"\" paper=\"A4\" paperWidth=\"210\" paperHeight=\"297\" marginTop=\"20\" "
            "marginBottom=\"20\" marginLeft=\"20\" marginRight=\"20\" orientation=\"portrait\" />\n"
            "    <setting xmlns=\"\" rowLimit=\"0\" splitRowForPaging=\"false\" contentPosition=\"left\" "
            "fetchDataWhenOpen=\"true\">\n"
            "        <watermark enabled=\"false\" layout=\"diagonal\" opacity=\"0.3\" fontFamily=\"\" fontSize=\"\" "
            "fontColor=\"\"><![CDATA[]]></watermark>\n"
            "        <background type=\"none\" />\n"
            "    </setting>\n"
            "    <queryFormSetting xmlns=\"\"><![CDATA[{\"components\": []}]]></queryFormSetting>\n");
}

// The content is 5 rows by 2 columns. A reference up to six lines past it extends the grid: D11
// gives 11 by 4, H11 gives 11 by 8. One line further, D12 or I1, it is ignored as a whole, so D12
// does not add column D either. Names inside quotes, or after a $ or a letter, are not read as
// references.
TEST(MapToXml, ReferencesJustPastTheContentExtendTheGrid) {
  struct Case {
    std::string formula;
    int rows;
    int cols;
  };
  const Case cases[] = {
      {"D11 + 1", 11, 4},     {"D12", 5, 2},  {"I1", 5, 2},     {"'D11' & \"E9\"", 5, 2},
      {"$D11 + aD11", 5, 2},  {"A2", 5, 2},   {"AB3", 5, 2},    {"H11", 11, 8},
  };
  for (const Case& c : cases) {
    SheetModel sm;
    put(sm, text(4, 1));
    put(sm, expr(0, 0, c.formula));
    IssueList issues;
    std::string doc = map_to_xml(sm, untrimmed(), issues);
    EXPECT_EQ(count(doc, "<row "), c.rows) << c.formula;
    EXPECT_EQ(count(doc, "<col "), c.cols) << c.formula;
    // Every grid position must have its own cell element, with placeholders filling those without
    // content, so the count is the full product.
    EXPECT_EQ(count(doc, "<cell "), c.rows * c.cols) << c.formula;
  }
}

// The grid is 3 by 3. The title at A1 covers four positions, so B1, A2 and B2 are hidden, which
// makes the expected three. The four empty positions outside the merged area are not marked
// invisible.
TEST(MapToXml, MergedAreasHideCoveredPositions) {
  SheetModel sm;
  Cell title = text(0, 0, "title");
  title.cs = 2;
  title.rs = 2;
  put(sm, title);
  put(sm, text(1, 1, "lost"));  // stored inside the merged area: written as a hidden placeholder
  put(sm, text(2, 2));
  IssueList issues;
  std::string doc = map_to_xml(sm, untrimmed(), issues);
  EXPECT_EQ(count(doc, "visible=\"false\""), 3);
  EXPECT_EQ(doc.find("lost"), std::string::npos);
  EXPECT_NE(doc.find("name=\"A1\" colspan=\"2\" rowspan=\"2\""), std::string::npos);
  EXPECT_NE(doc.find("name=\"B2\" colspan=\"0\" rowspan=\"0\""), std::string::npos);
}

TEST(MapToXml, DatasetsConnectionsAndUnmappedIssueOncePerDocument) {
  auto datasets = std::make_shared<DatasetMap>();
  auto add = [&](const std::string& name, std::optional<std::string> conn) {
    Dataset ds;
    ds.name = name;
    ds.sql = "select a from " + name;
    ds.conn = conn;
    ds.fields.set("a", "String");
    datasets->set(name, ds);
  };
  add("d1", "ERP");
  add("d2", "ERP");
  add("d3", "HIS");
  add("d4", "CRM");
  add("d5", std::nullopt);
  Config cfg = default_config();
  // The map covers the cases apart: HIS has a name with spaces to trim, CRM is a key with an empty
  // name, and ERP is not there at all. Dataset d5 has no connection and raises no issue.
  cfg["connection_map"] = Config::parse(R"({"HIS": {"name": "  his_ds  ", "id": 7}, "CRM": ""})");
  const Settings settings = read_settings(cfg);
  // Both sheets share one dataset map, and each must report ERP again, once, although d1 and d2
  // both use it. The second pass would fail if the first left a mark in the shared map.
  for (int sheet = 0; sheet < 2; ++sheet) {
    SheetModel sm;
    sm.datasets = datasets;
    put(sm, text(0, 0));  // no cell binds a dataset: every dataset is written
    // prepare_datasets has to run before map_to_xml, which writes only what was prepared on the
    // sheet. Its issue list is passed on, so the count below covers both steps.
    IssueList issues = prepare_datasets(sm, settings);
    std::string doc = map_to_xml(sm, settings, issues);
    // The closing bracket right after type="sql" proves that dataSourceName is left out, not
    // written empty, when no name is known.
    EXPECT_NE(doc.find("<dataset xmlns=\"\" id=\"ds_1\" name=\"d1\" type=\"sql\">"), std::string::npos);
    EXPECT_NE(doc.find("<dataset xmlns=\"\" id=\"ds_3\" name=\"d3\" type=\"sql\" dataSourceName=\"his_ds\">"),
              std::string::npos);
    EXPECT_NE(doc.find("<dataset xmlns=\"\" id=\"ds_4\" name=\"d4\" type=\"sql\">"), std::string::npos);
    EXPECT_NE(doc.find("        <field name=\"a\" type=\"String\" />\n    </dataset>"), std::string::npos);
    ASSERT_EQ(issues.size(), 1u) << sheet;  // ERP once; CRM is a key with an empty name: no issue
    EXPECT_EQ(issues[0].where, "连接:ERP");
    EXPECT_EQ(issues[0].msg,
              "帆软连接「ERP」未配置数据连接名称,该连接下所有数据集(含字典)的 dataSourceName 留空,在转换器映射一次即全部生效");
  }
}

TEST(MapToXml, OnlyUsedDatasetsAreWritten) {
  SheetModel sm;
  for (const char* name : {"a", "b"}) {
    Dataset ds;
    ds.name = name;
    ds.fields.set("f", "String");
    sm.datasets->set(name, ds);
  }
  Cell c = text(0, 0);
  c.kind = CellKind::dataset;
  c.dsName = "b";
  c.field = "f";
  put(sm, c);
  IssueList issues = prepare_datasets(sm, Settings{});
  std::string doc = map_to_xml(sm, Settings{}, issues);
  // The space after dataset matters, since the bound cell itself writes a datasetContent element.
  // Dataset "b" gets the id ds_1 although it is second in the map: ids number the written
  // datasets.
  EXPECT_EQ(count(doc, "<dataset "), 1);
  EXPECT_NE(doc.find("id=\"ds_1\" name=\"b\""), std::string::npos);
}

// The writer writes the datasets as the translation stage prepared them and
// changes nothing that the template's other sheets share.
TEST(MapToXml, WritesPreparedDatasetsAndChangesNothingShared) {
  auto datasets = std::make_shared<DatasetMap>();
  Dataset ds;
  ds.name = "d";
  ds.sql = "select a, b from t";
  datasets->set("d", ds);
  SheetModel sm;
  sm.datasets = datasets;
  put(sm, text(0, 0));
  IssueList issues;
  EXPECT_EQ(count(map_to_xml(sm, untrimmed(), issues), "<dataset "), 0);  // nothing prepared, nothing written

  prepare_datasets(sm, untrimmed());
  // The prepared copy now differs from the shared SQL, so the output shows which of the two is
  // written. The new text names no columns, so field "a" must have been taken from the select list
  // during preparation.
  sm.written_datasets[0].sql = "prepared";
  // Both copies are taken after preparation, so the comparisons at the end cover the writer alone.
  const DatasetMap shared = *datasets;
  const std::string cells = test::snapshot(sm.cells);
  // Trimming is run both off and on, because neither way may alter the sheet's own cells.
  for (const Settings& settings : {untrimmed(), Settings{}}) {
    std::string doc = map_to_xml(sm, settings, issues);
    EXPECT_NE(doc.find("<sql><![CDATA[prepared]]></sql>\n        <field name=\"a\" type=\"String\" />"),
              std::string::npos);
  }
  EXPECT_EQ(datasets->find("d")->fields, shared.find("d")->fields);
  EXPECT_EQ(test::snapshot(sm.cells), cells);
}

// The panel's entry wins over the sheet's value: "d" is written with an empty default, yet its
// type Date still comes from the value 2024-01-31. For "w", which has no panel entry, a date
// inside longer text is enough. In "q" the backslashes before the quotes are dropped and the
// quotes escaped. The panel's delay turns fetchDataWhenOpen off.
TEST(MapToXml, ParameterLines) {
  auto panel = std::make_shared<QueryPanel>();
  panel->meta.set("d", ParamMeta{"", std::string(""), false, false});
  panel->meta.set("e", ParamMeta{"Number", std::string("=1+1"), true, true});
  panel->delay = true;
  SheetModel sm;
  sm.query = panel;
  put(sm, text(0, 0));
  sm.params.set("d", std::string("2024-01-31"));
  sm.params.set("e", std::nullopt);
  sm.params.set("q", std::string("a\\\"b\\'c"));
  sm.params.set("w", std::string("x2024-01-31y"));
  IssueList issues;
  std::string doc = map_to_xml(sm, Settings{}, issues);
  EXPECT_NE(doc.find("    <parameter xmlns=\"\" id=\"p_1\" name=\"d\" datatype=\"Date\" defaultValue=\"\" />"),
            std::string::npos);
  EXPECT_NE(doc.find("    <parameter xmlns=\"\" id=\"p_2\" name=\"e\" datatype=\"Number\" defaultValue=\"=1+1\" "
                     "defaultValueIsExpression=\"true\" required=\"true\" />"),
            std::string::npos);
  EXPECT_NE(doc.find("    <parameter xmlns=\"\" id=\"p_3\" name=\"q\" datatype=\"String\" defaultValue=\"a&quot;b&#x27;c\" />"),
            std::string::npos);
  EXPECT_NE(doc.find("name=\"w\" datatype=\"Date\""), std::string::npos);
  EXPECT_NE(doc.find("fetchDataWhenOpen=\"false\""), std::string::npos);
}

TEST(MapToXml, RowAndColumnSizes) {
  SheetModel sm;
  put(sm, text(2, 2));
  // Sizes are stored in units of 1/50800, so the second row gives back 14.25. A zero or absent
  // height falls back to 30. The column gives 1008000 / 50800 = 19.8425, written with two decimals
  // as 19.84.
  sm.row_h = {{0, 0.0}, {1, 14.25 * 50800}};
  sm.col_w = {{2, 1008000}};
  IssueList issues;
  std::string doc = map_to_xml(sm, untrimmed(), issues);
  EXPECT_NE(doc.find("id=\"row_1\" num=\"1\" height=\"30\""), std::string::npos);
  EXPECT_NE(doc.find("id=\"row_2\" num=\"2\" height=\"14.25\""), std::string::npos);
  EXPECT_NE(doc.find("id=\"row_3\" num=\"3\" height=\"30\""), std::string::npos);
  EXPECT_NE(doc.find("id=\"col_3\" num=\"3\" width=\"19.84\""), std::string::npos);
}

// Sizes are looked up line by line: repeated, missing, zero and negative
// positions each give the line its own text; a zero size hides the line.
TEST(MapToXml, RowSizeLinesInOrder) {
  SheetModel sm;
  put(sm, text(5, 0));
  // Key -1 lies before the first row and must not shift the others. Row 3 has size zero and is
  // hidden at height 30, while row 4 has no entry and gets 30 but stays visible. A stored 10 is
  // written "10.0", unlike the default "30".
  sm.row_h = {{-1, 10 * 50800.0}, {0, 14.25 * 50800}, {1, 14.25 * 50800}, {2, 0.0}, {4, 10 * 50800.0},
              {5, 14.25 * 50800}};
  IssueList issues;
  std::string doc = map_to_xml(sm, untrimmed(), issues);
  std::vector<std::string> lines;
  // The leading line feed ties each match to the start of a line. The slice then runs from the
  // character after it up to the next line feed, leaving both out.
  for (std::size_t at = doc.find("\n    <row "); at != std::string::npos; at = doc.find("\n    <row ", at + 1)) {
    lines.push_back(doc.substr(at + 1, doc.find('\n', at + 1) - at - 1));
  }
  auto line = [](int n, const char* height, const char* hidden = "false") {
    return "    <row xmlns=\"\" id=\"row_" + std::to_string(n) + "\" num=\"" + std::to_string(n) + "\" height=\"" +
           height + "\" hidden=\"" + hidden + "\" lock=\"false\" />";
  };
  EXPECT_EQ(lines, (std::vector<std::string>{line(1, "14.25"), line(2, "14.25"), line(3, "30", "true"), line(4, "30"),
                                             line(5, "10.0"), line(6, "14.25")}));
  EXPECT_NE(doc.find("\n    <col xmlns=\"\" id=\"col_1\" num=\"1\" width=\"100\" hidden=\"false\" lock=\"false\" />"),
            std::string::npos);
}

}  // namespace
}  // namespace lorvex
