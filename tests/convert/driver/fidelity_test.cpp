// Tests: what the source says beyond plain content reaches the document or the
// report, never neither. One small template per rule, converted whole.

#include <gtest/gtest.h>

#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "convert/text/utf8.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

using test::report;
using test::text_cell;
using test::workbook;

// Builds small template XML strings, runs each through convert_one and searches the two files it
// writes, the document t.vrg and the report t.report.md, for expected text. The constants and cell
// builders here are fragments that cases() joins with workbook() and report(), and the first test
// loops over the resulting table. The issues returned in the result rows are checked as well, so a
// finding must have the right level besides its line in the report. The last test is the
// counterpart: a data cell with default settings must produce no such finding. Data cells bind by
// name, so the dataset has to stay "ds".
const std::string kDataset = R"(<TableDataMap><TableData name="ds" class="com.fr.data.impl.DBTableData">
<Query><![CDATA[select ID, ZQZT, BOOK_VALUE from t]]></Query></TableData></TableDataMap>)";

// A dataset cell at (r, c) bound to ds.field, with more children of its O element.
std::string data_cell(int r, int c, const std::string& field, const std::string& inside = "",
                      const std::string& after = "") {
  // Indices are zero-based, so data_cell(0, 1, ...) is the cell the report calls B1. Text passed
  // as inside lands within the O element, where filters, groupings and Result belong; text passed
  // as after follows it, as the Expand of the sort case needs. Nothing is escaped, so arguments
  // must already be valid XML.
  return "<C c=\"" + std::to_string(c) + "\" r=\"" + std::to_string(r) + "\"><O t=\"DSColumn\">" +
         "<Attributes dsName=\"ds\" columnName=\"" + field + "\"/>\n<Complex/>\n" + inside + "<Parameters/>\n</O>" +
         after + "</C>\n";
}

// Carries two settings with different fates: the SumFunction grouper must reach the document as
// aggregateType="sum", while the condition goes to the report as "ZQZT = 8450", op 0 being printed
// as "=".
const std::string kFilterByValue = R"(<Condition class="com.fr.data.condition.CommonCondition">
<CNUMBER><![CDATA[0]]></CNUMBER><CNAME><![CDATA[ZQZT]]></CNAME>
<Compare op="0"><O t="I"><![CDATA[8450]]></O></Compare></Condition>
<RG class="com.fr.report.cell.cellattr.core.group.SummaryGrouper"><FN><![CDATA[com.fr.data.util.function.SumFunction]]></FN></RG>
)";

// Expected in the report as "ID = C2 or ZQZT >= $from". The zero-based column 2, row 1 becomes C2,
// op 3 becomes ">=", and the parameter is shown by its name after a dollar sign. The second
// entry's join="1" supplies the "or"; the first entry's join has nothing before it to connect and
// is not printed.
const std::string kFilterByCell = R"(<Condition class="com.fr.data.condition.ListCondition">
<JoinCondition join="0"><Condition class="com.fr.data.condition.CommonCondition"><CNAME><![CDATA[ID]]></CNAME>
<Compare op="0"><ColumnRow column="2" row="1"/></Compare></Condition></JoinCondition>
<JoinCondition join="1"><Condition class="com.fr.data.condition.CommonCondition"><CNAME><![CDATA[ZQZT]]></CNAME>
<Compare op="3"><Parameter><Attributes name="from"/><O><![CDATA[]]></O></Parameter></Compare></Condition></JoinCondition>
</Condition>
)";

// The report line lists just the Display labels, in source order and joined by "、", giving
// "20~25、25~30".
const std::string kCustomGroups = R"(<RG class="com.fr.report.cell.cellattr.core.group.CustomGrouper">
<ConditionListGroup><Display><![CDATA[20~25]]></Display><Condition class="com.fr.data.condition.ListCondition"/></ConditionListGroup>
<ConditionListGroup><Display><![CDATA[25~30]]></Display><Condition class="com.fr.data.condition.ListCondition"/></ConditionListGroup>
</RG>
)";

// Cells pick a style by its zero-based position through their s attribute: 0 is the bold font, 1
// the percent format, 2 the number format. Reordering or inserting entries changes what the chart
// and typed-number cases test.
const std::string kStyles = R"(<StyleList>
<Style><FRFont name="宋体" style="1" size="72"/></Style>
<Style><Format class="com.fr.base.CoreDecimalFormat"><![CDATA[#0.00%]]></Format></Style>
<Style><Format class="com.fr.base.CoreDecimalFormat"><![CDATA[#,##0.00]]></Format></Style>
</StyleList>
)";

// The title and the "#.##" format belong to the chart, so the case requires both to be absent from
// the document, while the bold of style 0 must survive on the emptied cell. Its case also fills
// A1, which keeps column A from being trimmed and B1 from moving.
const std::string kChart = R"(<C c="1" r="0" s="0"><O t="CC"><LayoutAttr selectedIndex="0"/><Chart name="Default">
<Title><![CDATA[新建图表标题]]></Title><Format><![CDATA[#.##]]></Format></Chart></O></C>
)";

// One element for each wording of the finding: a chart, an image, and plain content that falls
// under the general "浮动元素". The name attribute appears in both the location and the message of the
// report line.
const std::string kFloating = R"(<FloatElementList>
<com.fr.report.cell.FloatElement><FloatElementName name="Float0"/><Location leftDistance="0" topDistance="0" width="1" height="1"/>
<O t="CC"><Chart name="c"/></O></com.fr.report.cell.FloatElement>
<com.fr.report.cell.FloatElement><FloatElementName name="logo"/><O t="Image"><IM><![CDATA[!S@K%r]]></IM></O></com.fr.report.cell.FloatElement>
<com.fr.report.cell.FloatElement><FloatElementName name="note"/><O><![CDATA[text]]></O></com.fr.report.cell.FloatElement>
</FloatElementList>
)";

// A formula cell.
std::string formula_cell(int r, int c, const std::string& formula) {
  // The leading "=" is added here, so callers pass the formula without it. CDATA lets quotes and
  // comparison signs through unescaped.
  return "<C c=\"" + std::to_string(c) + "\" r=\"" + std::to_string(r) +
         "\"><O t=\"Formula\" class=\"Formula\"><Attributes><![CDATA[=" + formula + "]]></Attributes></O></C>\n";
}

// An empty list means that nothing is checked on that side, not that the output must be empty
// there.
struct Case {
  const char* rule;
  std::string xml;
  // Matched as plain substrings. Some span a line break, so the writer's indentation and attribute
  // order are part of the expectation.
  std::vector<std::string> in_document;
  std::vector<std::string> not_in_document;
  std::vector<std::string> in_report;  // whole lines of the report
};

// Some expectations are worked out by hand. In the long filter, the line break and spaces collapse
// to one space, so "ZQZT = 1 and " takes 13 characters and 47 of the 70 x's fit before the
// 60-character cut; the "…" comes on top. For line sizes, 1143000 gives 22.5 and 5080000 gives
// 100.0, a divisor of 50800, so the defaults give 14.25 and 54.0. A size of 0 hides the line but
// writes the default size, and a blank or absent entry just takes the default.
std::vector<Case> cases() {
  // In the trim case b1 becomes A1 and C1 becomes B1, but lower-case c1 stays because a dataset
  // has that name. Quoted text, longer names such as ab1x, mixed-case Ab1, and b1 used as a call
  // or beside a dot stay too. Among typed cells, a format alone is not enough: true with the
  // percent style remains text, as does 7 with a style that has no format.
  return {
      {"a data cell's filter on a value",
       workbook(kDataset + report("s", data_cell(0, 0, "BOOK_VALUE", kFilterByValue))),
       {"field=\"BOOK_VALUE\" wordWrap=\"false\" aggregateType=\"sum\""},
       {},
       {"- `A1` — 数据列 A1 的过滤条件未转换:ZQZT = 8450"}},
      {"a data cell's filter on another cell and a parameter",
       workbook(kDataset + report("s", data_cell(0, 0, "ID", kFilterByCell))),
       {},
       {},
       {"- `A1` — 数据列 A1 的过滤条件未转换:ID = C2 or ZQZT >= $from"}},
      {"a display formula; $$$ alone is none",
       workbook(kDataset + report("s", data_cell(0, 0, "ID", "<Result><![CDATA[if($$$='Y','是','否')]]></Result>\n") +
                                           data_cell(0, 1, "ZQZT", "<Result><![CDATA[$$$]]></Result>\n"))),
       {},
       {"数据列 B1"},
       {"- `A1` — 数据列 A1 的显示值公式未转换:if($$$='Y','是','否')"}},
      {"a sort formula",
       workbook(kDataset + report("s", data_cell(0, 0, "ID", "",
                                                  "<Expand dir=\"0\" order=\"1\"><SortFormula><![CDATA[=len($$$)]]>"
                                                  "</SortFormula></Expand>"))),
       {"rowAutoStretch=\"true\""},
       {},
       {"- `A1` — 数据列 A1 的排序公式未转换:=len($$$)"}},
      {"a top-N selection",
       workbook(kDataset + report("s", data_cell(0, 0, "ID", "<SelectCount type=\"2\" count=\"4\"/>\n"))),
       {},
       {},
       {"- `A1` — 数据列 A1 的结果集筛选未转换:type=\"2\" count=\"4\""}},
      {"a custom grouping",
       workbook(kDataset + report("s", data_cell(0, 0, "ID", kCustomGroups))),
       {},
       {},
       {"- `A1` — 数据列 A1 的自定义分组未转换:20~25、25~30"}},
      {"a long filter formula is cut at 60 characters",
       workbook(kDataset + report("s", data_cell(0, 0, "ID",
                                                  "<Condition class=\"com.fr.data.condition.FormulaCondition\"><Formula>"
                                                  "<![CDATA[ZQZT = 1 and\n   " + std::string(70, 'x') +
                                                      "]]></Formula></Condition>\n"))),
       {},
       {},
       {"- `A1` — 数据列 A1 的过滤条件未转换:ZQZT = 1 and " + std::string(47, 'x') + "…"}},
      {"a chart cell is an empty text cell with its style",
       workbook(kStyles + report("s", text_cell(0, 0, "title") + kChart)),
       {"name=\"B1\" colspan=\"1\" rowspan=\"1\" type=\"text\"",
        "bold=\"true\" align=\"center\" valign=\"middle\">\n        <textContent wordWrap=\"false\"><![CDATA[]]>"},
       {"新建图表标题", "#.##"},
       {"- `B1` — 单元格 B1 是图表,未转换"}},
      {"an image cell",
       workbook(report("s", text_cell(0, 0, "logo:") +
                                "<C c=\"1\" r=\"0\"><O t=\"Image\"><IM><![CDATA[!S@K%r/\"6F7h]]></IM></O></C>")),
       {},
       {"!S@K"},
       {"- `B1` — 单元格 B1 是图片,未转换"}},
      {"a sub-report cell",
       workbook(report("s", text_cell(0, 0, "detail") +
                                "<C c=\"0\" r=\"1\"><O t=\"SubReport\"><SubReportAttr/><packee><Path>"
                                "<![CDATA[doc/sub_1.cpt]]></Path></packee></O></C>")),
       {},
       {"sub_1.cpt"},
       {"- `A2` — 单元格 A2 是子报表,未转换"}},
      {"floating elements",
       workbook(report("s", text_cell(0, 0, "x"), kFloating)),
       {},
       {"!S@K"},
       {"- `浮动元素:Float0` — 浮动图表「Float0」未转换", "- `浮动元素:logo` — 浮动图片「logo」未转换",
        "- `浮动元素:note` — 浮动元素「note」未转换"}},
      {"a dataset parameter whose default is a formula",
       workbook(R"(<TableDataMap><TableData name="ds" class="com.fr.data.impl.DBTableData">
<Parameters><Parameter><Attributes name="day"/><O t="Formula" class="Formula"><Attributes><![CDATA[=today()]]></Attributes></O></Parameter>
<Parameter><Attributes name="n"/><O><![CDATA[5]]></O></Parameter></Parameters>
<Query><![CDATA[select ID from t where d = '${day}' and n = ${n}]]></Query></TableData></TableDataMap>)" +
                report("s", data_cell(0, 0, "ID"))),
       {"name=\"day\" datatype=\"String\" defaultValue=\"\"", "name=\"n\" datatype=\"String\" defaultValue=\"5\""},
       {},
       {"- `数据集:ds` — 参数 day 的默认值是公式,未转换:=today()"}},
      {"lower-case cell names follow the trim and are written in capitals",
       // Column A is empty: B becomes A, C becomes B.
       workbook(R"(<TableDataMap><TableData name="c1" class="com.fr.data.impl.DBTableData"><Query><![CDATA[select 1]]></Query></TableData></TableDataMap>)" +
                report("s", text_cell(0, 1, "1") + text_cell(0, 2, "2") +
                                formula_cell(1, 1, "b1 * 2 + C1") +
                                formula_cell(1, 2, "sum(b1:c1) + len(\"b1\") + c1 + ab1x + Ab1") +
                                formula_cell(2, 1, "b1.name + b1(1) + x.b1"))),
       {"<![CDATA[A1 * 2 + B1]]>", "<![CDATA[sum(A1:c1) + length(\"b1\") + c1 + ab1x + Ab1]]>", "<![CDATA[b1.name + b1(1) + x.b1]]>"},
       {},
       {}},
      {"typed numbers with a number or percent format",
       workbook(kStyles + report("s", "<C c=\"0\" r=\"0\" s=\"1\"><O t=\"D\"><![CDATA[0.03]]></O></C>"
                                      "<C c=\"1\" r=\"0\" s=\"2\"><O t=\"BigDecimal\"><![CDATA[1234.5]]></O></C>"
                                      "<C c=\"2\" r=\"0\" s=\"0\"><O t=\"I\"><![CDATA[7]]></O></C>"
                                      "<C c=\"3\" r=\"0\" s=\"1\"><O t=\"B\"><![CDATA[true]]></O></C>")),
       {"<expressionContent wordWrap=\"false\"><![CDATA[0.03]]></expressionContent>\n"
        "        <format formatType=\"percent\"><![CDATA[#0.00%]]></format>",
        "<expressionContent wordWrap=\"false\"><![CDATA[1234.5]]></expressionContent>\n"
        "        <format formatType=\"number\"><![CDATA[#,##0.00]]></format>",
        "<textContent wordWrap=\"false\"><![CDATA[7]]></textContent>",
        "<textContent wordWrap=\"false\"><![CDATA[true]]></textContent>"},
       {},
       {}},
      {"hidden lines and the template's default sizes",
       workbook(report("s", text_cell(0, 0, "a") + text_cell(1, 1, "b") + text_cell(3, 2, "c"),
                       "<RowHeight defaultValue=\"723900\"><![CDATA[1143000,0]]></RowHeight>\n"
                       "<ColumnWidth defaultValue=\"2743200\"><![CDATA[0,,5080000]]></ColumnWidth>\n")),
       {"id=\"row_1\" num=\"1\" height=\"22.5\" hidden=\"false\"", "id=\"row_2\" num=\"2\" height=\"14.25\" hidden=\"true\"",
        "id=\"row_3\" num=\"3\" height=\"14.25\" hidden=\"false\"", "id=\"col_1\" num=\"1\" width=\"54.0\" hidden=\"true\"",
        "id=\"col_2\" num=\"2\" width=\"54.0\" hidden=\"false\"", "id=\"col_3\" num=\"3\" width=\"100.0\" hidden=\"false\""},
       {},
       {}},
      {"a text cell keeps the spaces around its text",
       workbook(report("s", text_cell(0, 0, "  子项 ") + text_cell(1, 0, " \u3000 ") +
                                "<C c=\"0\" r=\"2\"><O>\n<![CDATA[ 二级]]>\n</O></C>")),
       {"<![CDATA[  子项 ]]>", "name=\"A2\" colspan=\"1\" rowspan=\"1\" type=\"text\"", "<![CDATA[ 二级]]>"},
       {"<![CDATA[ \u3000 ]]>"},
       {}},
  };
}

// All cases share one test body, so a failed ASSERT ends the run for the cases after it, while a
// failed EXPECT lets them continue.
TEST(Fidelity, EveryRuleThroughTheWholeConversion) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.rule);
    // A new folder for each case, because all of them use the same file names and must not read an
    // earlier case's output.
    test::TempDir dir;
    test::write_file(dir / "t.cpt", c.xml);
    ResultRows rows = convert_one(dir / "t.cpt", dir / "out", Settings{});
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0].ok()) << rows[0].error;
    const std::string doc = test::read_file(dir / "out/t.vrg");
    const std::string md = test::read_file(dir / "out/t.report.md");
    for (const std::string& s : c.in_document) EXPECT_NE(doc.find(s), std::string::npos) << s << "\n" << doc;
    for (const std::string& s : c.not_in_document) EXPECT_EQ(doc.find(s), std::string::npos) << s;
    // The added line breaks force a whole-line match, so extra words after "未转换" fail the check.
    for (const std::string& s : c.in_report) EXPECT_NE(md.find("\n" + s + "\n"), std::string::npos) << s << "\n" << md;
    for (const Issue& issue : rows[0].issues) {
      // Every finding of these rules is manual work, never a silent guess.
      if (utf8::contains(issue.msg, "未转换")) {
        EXPECT_EQ(issue.level, FindingLevel::manual) << issue.msg;
      }
    }
  }
}

TEST(Fidelity, SettingsWithoutFindings) {
  // A data cell with only the designer's defaults, and a plain chart-free sheet: no new findings.
  test::TempDir dir;
  // Both settings are the harmless forms of ones reported above: "$$$" shows the value itself, and
  // this grouper defines no custom groups.
  test::write_file(dir / "t.cpt", workbook(kDataset + report("s", data_cell(0, 0, "ID",
                                                                            "<Result><![CDATA[$$$]]></Result>\n"
                                                                            "<RG class=\"com.fr.report.cell.cellattr.core.group.FunctionGrouper\"/>\n"))));
  ResultRows rows = convert_one(dir / "t.cpt", dir / "out", Settings{});
  ASSERT_EQ(rows.size(), 1u);
  // Other issues may still occur; only messages saying that something was not converted are ruled
  // out.
  for (const Issue& issue : rows[0].issues) EXPECT_FALSE(utf8::contains(issue.msg, "未转换")) << issue.msg;
}

}  // namespace
}  // namespace lorvex
