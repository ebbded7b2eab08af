// Tests: reading a .cpt workbook into the template model.

#include "convert/reader/workbook.h"

#include <gtest/gtest.h>

#include "convert/reader/errors.h"
#include "support/template_parse.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

using test::parse;
using test::report;
using test::text_cell;
using test::workbook;

// The grouping elements in rgs go inside O, because they belong to the content, while extra lands
// beside O as a child of the cell, where Expand is read. The names are pasted in without escaping,
// so they must not contain XML special characters.
std::string ds_cell(int r, int c, const std::string& ds, const std::string& field, const std::string& rgs = "",
                    const std::string& extra = "") {
  return "<C c=\"" + std::to_string(c) + "\" r=\"" + std::to_string(r) + "\"><O t=\"DSColumn\"><Attributes dsName=\"" +
         ds + "\" columnName=\"" + field + "\"/>" + rgs + "</O>" + extra + "</C>\n";
}

// The function is stored as a full class name, so callers pass only its last part, such as
// "SumFunction".
std::string summary(const std::string& fn) {
  return "<RG class=\"com.fr.report.cell.cellattr.core.group.SummaryGrouper\"><FN><![CDATA[com.fr.data.util.function." +
         fn + "]]></FN></RG>";
}

// Two tests share this fragment, and the aggregate test needs ds1 in it to collect field types.
// Its entries cover a full dataset, one of another class, one without a name and one with neither
// query nor connection.
const char* kDatasets = R"(<TableDataMap>
<TableData name="ds1" class="com.fr.data.impl.DBTableData">
<Parameters>
<Parameter><Attributes name="p1"/><O><![CDATA[ 2024-01-31 ]]></O></Parameter>
<Parameter><Attributes name="p2"/><O t="XMLable" class="com.fr.base.Formula"><Attributes><![CDATA[=today()]]></Attributes></O></Parameter>
<Parameter><Attributes name="p3"/></Parameter>
<Parameter><O><![CDATA[nameless]]></O></Parameter>
</Parameters>
<Connection class="x"><DatabaseName><![CDATA[ ERP ]]></DatabaseName></Connection>
<Query><![CDATA[  select a from t  ]]></Query>
</TableData>
<TableData name="emb" class="com.fr.data.impl.EmbeddedTableData"/>
<TableData class="com.fr.data.impl.DBTableData"><Query>select 1</Query></TableData>
<TableData name="ds2" class="com.fr.data.impl.DBTableData"/>
</TableDataMap>)";

TEST(ParseCpt, DatasetsDefaultsAndConnection) {
  TemplateModel m = parse(workbook(kDatasets));
  ASSERT_EQ(m.datasets->size(), 2u);  // the embedded and the unnamed dataset are dropped
  const Dataset& ds = m.datasets->at("ds1");
  EXPECT_EQ(ds.sql, "select a from t");
  EXPECT_EQ(ds.conn, "ERP");
  // Four parameters are listed but three are kept, because one without a name has no key to be
  // stored under.
  ASSERT_EQ(ds.defaults.size(), 3u);
  EXPECT_EQ(ds.defaults.at("p1"), "2024-01-31");
  EXPECT_EQ(ds.defaults.at("p2"), "");  // a nested formula default is not read
  // A parameter without an O has no default at all, while p2 has an O without direct text and so
  // gets an empty one.
  EXPECT_EQ(ds.defaults.at("p3"), std::nullopt);
  const Dataset& ds2 = m.datasets->at("ds2");
  // A missing Query leaves the SQL unset instead of making it an empty string.
  EXPECT_FALSE(ds2.sql.has_value());
  EXPECT_FALSE(ds2.conn.has_value());
}

TEST(ParseCpt, SecondDatasetOfSameNameReplacesButKeepsPlace) {
  TemplateModel m = parse(workbook(R"(<TableData name="a" class="DBTableData"><Query>one</Query></TableData>
<TableData name="b" class="DBTableData"><Query>two</Query></TableData>
<TableData name="a" class="DBTableData"><Query>three</Query></TableData>)"));
  ASSERT_EQ(m.datasets->size(), 2u);
  // The later definition is written into the existing entry. Removing the old "a" and appending
  // the new one would put "b" first.
  EXPECT_EQ(m.datasets->begin()->first, "a");
  EXPECT_EQ(m.datasets->at("a").sql, "three");
}

TEST(ParseCpt, SheetNamesAndContentCounts) {
  TemplateModel m = parse(workbook(report("first", text_cell(0, 0, "x")) + report("", "") +
                                   "<Report class=\"x\">" "<CellElementList><C c=\"0\" r=\"0\"/></CellElementList></Report>"));
  ASSERT_EQ(m.sheets.size(), 3u);
  EXPECT_EQ(m.sheets[0].sheet, "first");
  // An empty name and a missing one are both replaced by "sheet" and the one-based position among
  // all sheets. The first unnamed sheet is therefore sheet2 here, not sheet1.
  EXPECT_EQ(m.sheets[1].sheet, "sheet2");
  EXPECT_EQ(m.sheets[2].sheet, "sheet3");
  EXPECT_EQ(m.sheets[0].n_content, 1);
  EXPECT_EQ(m.sheets[2].n_content, 0);  // a C without O is empty
  EXPECT_EQ(m.sheets[2].cells.size(), 1u);
}

TEST(ParseCpt, CellContentKinds) {
  // Each cell holds a different form of content. Whether it becomes text or an expression depends
  // on the leading "=" or the formula class, so a RichText body of "=B1" is an expression and
  // still raises its finding.
  std::string cells = text_cell(0, 0, "  plain  ") + "<C c=\"1\" r=\"0\"><O></O></C>\n" +
                      text_cell(0, 2, "==A1+1") +
                      "<C c=\"3\" r=\"0\"><O t=\"XMLable\" class=\"com.fr.base.Formula\"><Attributes><![CDATA[==A1+1]]></Attributes></O></C>\n" +
                      "<C c=\"4\" r=\"0\"><O t=\"RichText\"><![CDATA[=B1]]></O></C>\n" +
                      "<C c=\"5\" r=\"0\"><O t=\"BiasTextPainter\"><![CDATA[项目/月份]]></O></C>\n";
  TemplateModel m = parse(workbook(report("s", cells)));
  const CellMap& c = m.sheets[0].cells;
  EXPECT_EQ(c.at({0, 0}).kind, CellKind::text);
  EXPECT_EQ(c.at({0, 0}).text, "  plain  ");  // the spaces that indent a text stay
  EXPECT_EQ(c.at({0, 1}).kind, CellKind::text);  // an O without text is still content
  EXPECT_EQ(c.at({0, 1}).text, "");
  EXPECT_EQ(c.at({0, 2}).kind, CellKind::expression);
  EXPECT_EQ(c.at({0, 2}).text, "==A1+1");  // one "=" removed; the other is translated to "=="
  EXPECT_EQ(c.at({0, 3}).text, "A1+1");   // all leading "=" removed
  EXPECT_EQ(c.at({0, 4}).kind, CellKind::expression);
  EXPECT_EQ(c.at({0, 5}).text, "项目/月份");
  // All six cells count, including the one whose O is empty, because having an O is what makes a
  // cell content.
  EXPECT_EQ(m.sheets[0].n_content, 6);
  const IssueList& issues = m.sheets[0].issues;
  ASSERT_EQ(issues.size(), 2u);
  // Findings name the cell in spreadsheet form: column 4 and row 0, both zero-based in the
  // template, become "E1".
  EXPECT_EQ(issues[0], (Issue{FindingLevel::manual, "E1", "帆软富文本/斜线头(RichText)仅提取纯文本,样式需手工还原"}));
  EXPECT_EQ(issues[1].where, "F1");
  EXPECT_NE(issues[1].msg.find("BiasTextPainter"), std::string::npos);
}

TEST(ParseCpt, DatasetCellsAggregatesAndFieldTypes) {
  std::string other_rg = "<RG class=\"com.fr.report.cell.cellattr.core.group.FunctionGrouper\"/>";
  // Fields g and n are each used by two cells in opposite order, one grouping and one numeric. The
  // numeric use must win both times, so the type may only move from String to Number and never
  // back.
  std::string cells =
      ds_cell(0, 0, "ds1", "amount", summary("CountFunction"), "<Expand dir=\"0\"/>") +
      ds_cell(0, 1, "ds1", "x", summary("SumFunction") + other_rg) +
      ds_cell(0, 2, "ds1", "y", "<RG class=\"SummaryGrouper\"/>") +
      ds_cell(0, 3, "ds1", "z", summary("DistinctCountFunction")) +
      ds_cell(0, 4, "ds1", "g") + ds_cell(1, 4, "ds1", "g", summary("AverageFunction")) +
      ds_cell(0, 5, "ds1", "n", summary("MaxFunction")) + ds_cell(1, 5, "ds1", "n") +
      ds_cell(0, 6, "missing", "q", summary("SumFunction")) +
      ds_cell(0, 7, "ds1", "k", summary("NoneFunction"), "<Expand dir=\"2\"/>");
  TemplateModel m = parse(workbook(kDatasets + report("s", cells)));
  const CellMap& c = m.sheets[0].cells;
  EXPECT_EQ(c.at({0, 0}).agg, "count");
  EXPECT_EQ(c.at({0, 0}).expand, Expansion::none);  // a summary cell never expands
  EXPECT_EQ(c.at({0, 1}).agg, "group");    // the last RG decides
  EXPECT_EQ(c.at({0, 2}).agg, "sum");      // no FN
  EXPECT_EQ(c.at({0, 3}).agg, "sum");      // a function outside the table
  EXPECT_EQ(c.at({0, 4}).agg, "group");
  EXPECT_EQ(c.at({0, 7}).agg, "none");
  EXPECT_EQ(c.at({0, 7}).expand, Expansion::none);
  const auto& fields = m.datasets->at("ds1").fields;
  EXPECT_EQ(fields.at("amount"), "Number");
  EXPECT_EQ(fields.at("x"), "String");
  EXPECT_EQ(fields.at("g"), "Number");  // group first, then avg
  EXPECT_EQ(fields.at("n"), "Number");  // max first, then group
  EXPECT_EQ(fields.at("k"), "String");  // "none" is not numeric
  std::vector<std::string> order;
  for (const auto& [name, type] : fields) order.push_back(name);
  // Fields are listed in the order the cells first use them, and a second use does not move them
  // or add another entry. A map sorted by name would put "g" before "x".
  EXPECT_EQ(order, (std::vector<std::string>{"amount", "x", "y", "z", "g", "n", "k"}));
}

TEST(ParseCpt, ExpandParentsAndStyles) {
  // The s attribute is a zero-based index that counts Style elements only: Other takes no number,
  // so s="2" is the Style after it. The Style in the second list does not make s="3" valid.
  std::string styles = "<StyleList><Style/><Style/><Other/><Style/></StyleList><StyleList><Style/></StyleList>";
  std::string cells =
      text_cell(0, 0, "a", "s=\"2\"") + text_cell(0, 1, "b", "s=\"3\"") + text_cell(0, 2, "c", "s=\"-1\"") +
      text_cell(0, 3, "d", "s=\"x\"") +
      "<C c=\"0\" r=\"1\"><O>v</O><Expand dir=\"1\" leftParentDefault=\"false\" left=\"B3\" upParentDefault=\"false\" up=\"A1\"/></C>\n"
      "<C c=\"1\" r=\"1\"><O>v</O><Expand dir=\"0\" leftParentDefault=\"true\" left=\"B3\" upParentDefault=\"false\" up=\"\"/><Expand dir=\"1\"/></C>\n";
  TemplateModel m = parse(workbook(styles + report("s", cells)));
  ASSERT_EQ(m.styles.size(), 3u);  // only the first StyleList, only Style children
  const CellMap& c = m.sheets[0].cells;
  // The pointers are compared, so an equal copy of the style would fail.
  EXPECT_EQ(c.at({0, 0}).style, m.styles[2]);  // shared, not copied
  // An index past the end, a negative one and one that is no number all leave the cell without a
  // style, and the cell itself is still read.
  EXPECT_EQ(c.at({0, 1}).style, nullptr);
  EXPECT_EQ(c.at({0, 2}).style, nullptr);
  EXPECT_EQ(c.at({0, 3}).style, nullptr);
  EXPECT_EQ(c.at({1, 0}).expand, Expansion::right);
  // The named parent counts because leftParentDefault is "false" in this cell.
  EXPECT_EQ(c.at({1, 0}).left, "B3");
  EXPECT_EQ(c.at({1, 0}).top, "A1");
  EXPECT_EQ(c.at({1, 1}).expand, Expansion::right);  // the last Expand is used
  // The last Expand has no parent attributes, so both parents are the default. Nothing is carried
  // over from the Expand before it, not even its left="B3".
  EXPECT_EQ(c.at({1, 1}).left, "default");
  EXPECT_EQ(c.at({1, 1}).top, "default");
}

TEST(ParseCpt, LaterCellAtSamePositionWinsAndKeepsPlace) {
  std::string cells = text_cell(0, 0, "first") + text_cell(0, 1, "mid") +
                      "<C c=\"0\" r=\"0\"><O t=\"RichText\">second</O></C>\n" +
                      "<C c=\"0\" r=\"0\" cs=\"2\"><O>third</O></C>\n";
  TemplateModel m = parse(workbook(report("s", cells)));
  const Sheet& s = m.sheets[0];
  ASSERT_EQ(s.cells.size(), 2u);
  // Three cells claim position (0, 0). The last one supplies the whole content, but the entry
  // stays ahead of "mid", where the first one put it.
  EXPECT_EQ(s.cells.begin()->second.text, "third");
  EXPECT_EQ(s.cells.begin()->second.cs, 2);
  // Replaced cells are not counted: four C elements with content leave two cells.
  EXPECT_EQ(s.n_content, 2);
  EXPECT_EQ(s.issues.size(), 1u);  // the replaced cell's finding stays
}

TEST(ParseCpt, SizeLists) {
  // An entry's index is its place between the commas, and unreadable entries still use up a place.
  // In "720,,abc,950" the value 950 therefore belongs to row 3, not row 1. The blank first
  // RowHeight adds no rows and does not shift the second one.
  std::string extra =
      "<RowHeight defaultValue=\"1\"><![CDATA[ ]]></RowHeight><RowHeight><![CDATA[720,,abc,950]]></RowHeight>"
      "<ColumnWidth><![CDATA[1e3, 2.5 ]]></ColumnWidth>";
  TemplateModel m = parse(workbook(report("s", text_cell(0, 0, "x"), extra)));
  const Sheet& s = m.sheets[0];
  EXPECT_EQ(s.row_h, (SizeMap{{0, 720.0}, {3, 950.0}}));
  // Sizes are decimal numbers, so an exponent, a fraction and surrounding blanks are all accepted.
  EXPECT_EQ(s.col_w, (SizeMap{{0, 1000.0}, {1, 2.5}}));
}

TEST(ParseCpt, NonIntegerCoordinateFailsAsABadTemplateValue) {
  // Past 2^62 a value counts as unreadable; 18446744073709551620 once wrapped
  // around 2^64 and read as row 4.
  for (const char* attrs : {"r=\"1.5\"", "c=\"x\"", "r=\"18446744073709551620\"", "c=\"-4611686018427387905\"",
                            "cs=\"18446744073709551620\""}) {
    std::string xml = workbook(report("s", std::string("<C ") + attrs + "><O>x</O></C>"));
    EXPECT_THROW(parse(xml), BadTemplateValue) << attrs;
  }
  // A span that cannot be read is a single cell that keeps its content.
  for (const char* attrs : {"cs=\"\"", "rs=\"2a\"", "rs=\"-18446744073709551620\""}) {
    TemplateModel m = parse(workbook(report("s", std::string("<C ") + attrs + "><O>x</O></C>")));
    const Sheet& s = m.sheets[0];
    EXPECT_EQ(s.cells.at({0, 0}).cs, 1) << attrs;
    EXPECT_EQ(s.cells.at({0, 0}).rs, 1) << attrs;
    EXPECT_EQ(s.cells.at({0, 0}).text, "x") << attrs;
    ASSERT_EQ(s.issues.size(), 1u) << attrs;
    EXPECT_EQ(s.issues[0].level, FindingLevel::degraded) << attrs;
  }
  // Surrounding blanks and a sign are read as integers.
  EXPECT_EQ(parse(workbook(report("s", "<C r=\" +2 \" c=\"1\"><O>x</O></C>"))).sheets[0].cells.begin()->second.r, 2);
  // The limit itself is still valid: 4611686018427387904 is exactly 2^62, and only values beyond
  // it are refused.
  EXPECT_EQ(parse(workbook(report("s", "<C r=\"4611686018427387904\"><O>x</O></C>"))).sheets[0].cells.begin()->second.r,
            int64_t{1} << 62);
}

// A cell's attributes are read in one pass: a name given twice counts the
// first time, others are passed over, and the coordinates fail in the order
// r, c whatever order the template writes them in.
TEST(ParseCpt, CellAttributesReadInOnePass) {
  // The repeated attributes carry values that would show up if the later one won: r="7" would move
  // the cell, s="5" would leave it without a style, and upParentDefault="true" would hide the
  // parent A1.
  const std::string cells =
      "<C x=\"9\" c=\"3\" r=\"1\" r=\"7\" s=\"0\" s=\"5\" rs=\"2\"><O>a</O>"
      "<Expand up=\"A1\" dir=\"1\" dir=\"0\" upParentDefault=\"false\" upParentDefault=\"true\"/></C>\n"
      "<C r=\"2 \" c=\"\u3000" "4\"><O>b</O></C>\n";  // an ideographic space before the 4
  TemplateModel m = parse(workbook("<StyleList><Style/></StyleList>" + report("s", cells)));
  const CellMap& c = m.sheets[0].cells;
  ASSERT_EQ(c.size(), 2u);
  const Cell& first = c.at({1, 3});
  EXPECT_EQ(first.rs, 2);
  EXPECT_EQ(first.cs, 1);
  EXPECT_EQ(first.style, m.styles[0]);
  EXPECT_EQ(first.expand, Expansion::right);
  EXPECT_EQ(first.top, "A1");
  // The ideographic space takes several bytes in UTF-8, so a trim that knows only ASCII blanks
  // would fail on this coordinate.
  EXPECT_EQ(c.at({2, 4}).text, "b");

  // Every attribute is unreadable, so the one named in the message shows which was checked first.
  // In the first pair r must be named although it is written last; in the second, without r, it
  // must be c although rs and cs stand before it.
  for (const auto& [attrs, named] : {std::pair{"rs=\"a\" cs=\"b\" c=\"c\" r=\"d\"", "r"},
                                     std::pair{"rs=\"a\" cs=\"b\" c=\"c\"", "c"}}) {
    try {
      parse(workbook(report("s", std::string("<C ") + attrs + "><O>x</O></C>")));
      // This is reached only when parse does not throw. It records a failure without leaving the
      // loop, so the other pair still runs.
      ADD_FAILURE() << attrs;
    } catch (const BadTemplateValue& e) {
      // The space after the name matters: without it a message about "rs" or "cs" would also match
      // "r" or "c".
      EXPECT_NE(std::string(e.what()).find(std::string("单元格属性 ") + named + " "), std::string::npos) << e.what();
    }
  }
}

// A large template's cells are given back to the system as soon as they are
// read, except where a later step still reads inside one; these templates put
// such things in cells (the sanitizer build tells a cell read after it was
// given back). A trailing comment makes them large.
TEST(ParseCpt, WhatLaterStepsReadInsideACellIsStillRead) {
  // The padding is a comment of one mebibyte behind the template's own elements, so it changes the
  // size of the input but not the model expected from it.
  auto large = [](const std::string& xml) { return xml + "<!--" + std::string(1 << 20, ' ') + "-->"; };
  const std::string panel =
      "<ReportParameterAttr><Layout><Widget class=\"x$BoundsWidget\"><InnerWidget class=\"a.TextEditor\">"
      "<WidgetName name=\"p\"/></InnerWidget><BoundsAttr x=\"10\" y=\"20\" width=\"80\" height=\"21\"/></Widget>"
      "</Layout></ReportParameterAttr>";
  const std::string nested = report("inner", text_cell(0, 0, "deep"));
  // Three of the five cells carry something that is not cell content: a whole report, a parameter
  // panel and a row height list. Plain cells stand before and after them, so a cell given back too
  // early or passed over shows in the counts below.
  TemplateModel m = parse(large(workbook(report(
      "s", text_cell(0, 0, "a") + "<C c=\"1\" r=\"0\"><O>b</O>" + nested + "</C>" +
               "<C c=\"2\" r=\"0\"><O>c</O>" + panel + "</C>" +
               "<C c=\"3\" r=\"0\"><O>d</O><RowHeight><![CDATA[720]]></RowHeight></C>" + text_cell(1, 0, "e")))));
  ASSERT_EQ(m.sheets.size(), 2u);
  // The outer sheet counts only its own five cells. The cell of the nested report belongs to the
  // sheet "inner", which follows as a sheet of its own.
  EXPECT_EQ(m.sheets[0].n_content, 5);
  // A RowHeight inside a cell still sets the heights of the sheet around it.
  EXPECT_EQ(m.sheets[0].row_h, (SizeMap{{0, 720.0}}));
  EXPECT_EQ(m.sheets[1].sheet, "inner");
  EXPECT_EQ(m.sheets[1].cells.begin()->second.text, "deep");
  // The check must stop the test here, since the next line follows the pointer.
  ASSERT_NE(m.query, nullptr);
  EXPECT_EQ(m.query->components.size(), 1u);

  // A panel whose layout holds a sheet of cells: they are read where the panel wants them.
  TemplateModel in_panel = parse(large(workbook(
      "<ReportParameterAttr><Layout>" + report("p", text_cell(0, 0, "x") + text_cell(0, 1, "y")) +
      "<Widget class=\"x$BoundsWidget\"><InnerWidget class=\"a.TextEditor\"><WidgetName name=\"q\"/></InnerWidget>"
      "<BoundsAttr x=\"10\" y=\"20\" width=\"80\" height=\"21\"/></Widget></Layout></ReportParameterAttr>")));
  ASSERT_EQ(in_panel.sheets.size(), 1u);
  EXPECT_EQ(in_panel.sheets[0].n_content, 2);
  ASSERT_NE(in_panel.query, nullptr);
  EXPECT_EQ(in_panel.query->components.size(), 1u);
}

TEST(TemplateName, DropsOnlyTheLastExtension) {
  EXPECT_EQ(template_name("/a/b/sales.cpt"), "sales");
  EXPECT_EQ(template_name("x.y.cpt"), "x.y");
  EXPECT_EQ(template_name("noext"), "noext");
  // A dot at the very start does not begin an extension; otherwise this name would become empty.
  EXPECT_EQ(template_name(".cpt"), ".cpt");
}

}  // namespace
}  // namespace lorvex
