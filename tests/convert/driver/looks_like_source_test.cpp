// Whole conversions of small templates where a cell could come out unlike its
// source or vanish: white text, cells hidden under another cell's merged area,
// spans the designer never meant, sheets of several cell blocks.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>
#include <vector>

#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

// Runs whole conversions and compares three views of the same result: the list of issues, the
// written document and the report text. The tests build a workbook as a string, pass it through
// convert(), which fills a Converted, then look cells up with cell_named() and compare findings
// flattened by messages(). A fatal assertion inside convert() leaves only convert() itself, so its
// callers wrap it in ASSERT_NO_FATAL_FAILURE before they touch the result. The test for an
// oversized span calls convert_one directly, because it expects an exception and not a result.
struct Converted {
  ResultRows rows;
  std::string vrg;
  std::string report;
  // load_string parses a copy of the text, so nodes do not point into vrg. Nodes from cell_named()
  // are handles into this document and must not outlive it.
  pugi::xml_document doc;
};

// Converts the workbook as t.cpt; the document and report of its one sheet.
void convert(const std::string& workbook, Converted& out, const Settings& settings = Settings{}) {
  test::TempDir dir;
  test::write_file(dir / "in/t.cpt", workbook);
  out.rows = convert_one(dir / "in/t.cpt", dir / "out", settings);
  // This guards the rows[0] accesses here and in the tests. ASSERT macros need a function
  // returning void, which is why the result comes back through a parameter.
  ASSERT_EQ(out.rows.size(), 1u);
  ASSERT_TRUE(out.rows[0].ok()) << out.rows[0].error;
  out.vrg = test::read_file(dir / "out/t.vrg");
  out.report = test::read_file(dir / "out/t.report.md");
  ASSERT_TRUE(out.doc.load_string(out.vrg.c_str()));
}

pugi::xml_node cell_named(const pugi::xml_document& doc, const std::string& name) {
  // Searches direct children of the root. An unknown name gives a null node, whose attributes all
  // read as "", so a comparison with "" would pass on a missing cell unless the node is checked
  // first.
  return doc.document_element().find_child_by_attribute("cell", "name", name.c_str());
}

std::vector<std::string> messages(const ResultRow& row) {
  std::vector<std::string> out;
  // Flattens an issue to "level where message". One that belongs to no cell has "-" in the middle,
  // as in "manual - 聚合报表块 3/3 ...".
  for (const Issue& i : row.issues) out.push_back(std::string(level_text(i.level)) + " " + i.where + " " + i.msg);
  return out;
}

TEST(TextColour, MinusOneIsWhiteTextWhileFillsAndBordersKeepTheirRules) {
  struct Case {
    const char* font;  // the FRFont element of style i, in one of its two colour forms
    const char* fore;  // the foreColor written, "" for none
  };
  // The low 24 bits give the expected colour: -1 is 0xFFFFFFFF and -16777216 is 0xFF000000, so
  // they become #FFFFFF and #000000. 16777215 is 0x00FFFFFF and is white as well, so the top byte
  // makes no difference. A missing or unreadable number must leave foreColor out.
  const Case cases[] = {
      {R"(<FRFont name="SimSun" style="1" size="72" foreground="-1"/>)", "#FFFFFF"},
      {R"(<FRFont name="SimSun" style="1" size="72"><foreground><FineColor color="-1"/></foreground></FRFont>)",
       "#FFFFFF"},
      {R"(<FRFont name="SimSun" style="0" size="72" foreground="-16777216"/>)", "#000000"},
      {R"(<FRFont name="SimSun" style="0" size="72"><foreground><FineColor color="16777215"/></foreground></FRFont>)",
       "#FFFFFF"},
      {R"(<FRFont name="SimSun" style="0" size="72"/>)", ""},
      {R"(<FRFont name="SimSun" style="0" size="72" foreground="abc"/>)", ""},
      {R"(<FRFont name="SimSun" style="0" size="72"><foreground><FineColor color="abc"/></foreground></FRFont>)", ""},
  };
  std::string styles = "<StyleList>";
  std::string cells;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Fill and border of -1 stay the default colour: no fill, black border.
    styles += std::string("<Style>") + cases[i].font +
              R"(<Background name="ColorBackground" color="-1"/><Border><Top style="1" color="-1"/></Border></Style>)";
    // Row i picks style i by its position in StyleList, so the case at index 3 has s="3" and is
    // read back from A4.
    cells += test::text_cell(static_cast<int>(i), 0, "标题", "s=\"" + std::to_string(i) + "\"");
  }
  styles += "</StyleList>";
  Converted c;
  ASSERT_NO_FATAL_FAILURE(convert(test::workbook(styles + test::report("s", cells)), c));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].font);
    pugi::xml_node cell = cell_named(c.doc, "A" + std::to_string(i + 1));
    // Without this check the cases expecting "" would pass on a cell that is not there.
    ASSERT_TRUE(cell);
    EXPECT_STREQ(cell.attribute("foreColor").value(), cases[i].fore);
    EXPECT_FALSE(cell.attribute("backgroundColor"));
    EXPECT_STREQ(cell.child("topBorder").attribute("color").value(), "#000000");
  }
}

TEST(CoveredCells, ContentUnderAnotherCellsMergedAreaIsNamedInTheReport) {
  // Declares ds so that the covered dataset cell in A3 refers to a dataset that exists.
  const std::string dataset =
      R"(<TableDataMap><TableData name="ds" class="com.fr.data.impl.DBTableData"><Query><![CDATA[select a from t]]></Query></TableData></TableDataMap>)";
  const std::string cells =
      test::text_cell(0, 0, "跨三列的标题", "cs=\"3\"") +                     // A1:C1
      test::text_cell(0, 1, "被盖住的说明文字,比四十个字符还要长得多的一段文本,后面这几个字不会出现在这份报告里") +  // B1
      R"(<C c="2" r="0"><O t="XMLable" class="com.fr.base.Formula"><Attributes><![CDATA[=SUM(A2:A9)]]></Attributes></O></C>)" +
      test::text_cell(1, 0, "左列", "rs=\"2\"") +  // A2:A3
      R"(<C c="0" r="2"><O t="DSColumn"><Attributes dsName="ds" columnName="a"/></O></C>)" +  // A3
      test::text_cell(1, 1, "正常");
  Converted c;
  ASSERT_NO_FATAL_FAILURE(convert(test::workbook(dataset + test::report("s", cells)), c));
  // The three covered cells hold a text, a formula and a dataset column, and each is quoted in its
  // own form. The text of B1 is cut after 40 characters, which drops its last two; the formula
  // loses its leading "="; the column reads as ds.a.
  const std::vector<std::string> expected = {
      "manual B1 单元格 B1 被 A1 的合并区域覆盖,内容未转换:被盖住的说明文字,比四十个字符还要长得多的一段文本,后面这几个字不会出现在这份报",
      "manual C1 单元格 C1 被 A1 的合并区域覆盖,内容未转换:SUM(A2:A9)",
      "manual A3 单元格 A3 被 A2 的合并区域覆盖,内容未转换:ds.a",
  };
  // Keeps just the findings about covered cells, so others cannot disturb the comparison, while
  // the number and order of these still count.
  std::vector<std::string> found;
  for (const std::string& m : messages(c.rows[0])) {
    if (m.find("合并区域覆盖") != std::string::npos) found.push_back(m);
  }
  EXPECT_EQ(found, expected);
  EXPECT_NE(c.report.find("单元格 A3 被 A2 的合并区域覆盖"), std::string::npos);
  // The grid stays as the writer always wrote it: covered positions are hidden.
  EXPECT_STREQ(cell_named(c.doc, "B1").attribute("visible").value(), "false");
  EXPECT_STREQ(cell_named(c.doc, "A3").attribute("visible").value(), "false");
  // B2 lies beside the span A2:A3 and under A1:C1 but inside neither, so it must stay visible.
  EXPECT_STREQ(cell_named(c.doc, "B2").attribute("visible").value(), "true");
}

TEST(CoveredCells, NamesAreTheTemplatesWhereTheTrimMovedTheGrid) {
  // Two empty rows and a column before the table, a gap column inside it: the
  // written grid starts at A1, the finding still names the cells as read.
  const std::string cells = test::text_cell(2, 1, "标题", "cs=\"4\"") + test::text_cell(2, 4, "说明") +
                            test::text_cell(3, 1, "a") + test::text_cell(3, 4, "b");
  Converted c;
  ASSERT_NO_FATAL_FAILURE(convert(test::workbook(test::report("s", cells)), c));
  // The title sits at row 2, column 1 and spans four columns, so it covers B3 to E3, and the text
  // at column 4 is E3. Comparing the whole list also shows that the empty covered cells C3 and D3
  // raise nothing.
  EXPECT_EQ(messages(c.rows[0]), (std::vector<std::string>{"manual E3 单元格 E3 被 B3 的合并区域覆盖,内容未转换:说明"}));
}

TEST(CoveredCells, AnEmptyCellCoversOnlyWhenTheGridIsNotTrimmed) {
  // An empty cell's span is dropped with it by the trim; untrimmed, it hides B1.
  const std::string cells = "<C c=\"0\" r=\"0\" cs=\"2\"/>\n" + test::text_cell(0, 1, "说明") + test::text_cell(1, 0, "x");
  // Both conversions read the same workbook, so trim_empty alone accounts for the different
  // findings.
  const std::string book = test::workbook(test::report("s", cells));
  Converted trimmed;
  ASSERT_NO_FATAL_FAILURE(convert(book, trimmed));
  for (const std::string& m : messages(trimmed.rows[0])) EXPECT_EQ(m.find("合并区域覆盖"), std::string::npos) << m;
  Settings untrimmed = Settings{};
  untrimmed.trim_empty = false;
  Converted kept;
  ASSERT_NO_FATAL_FAILURE(convert(book, kept, untrimmed));
  EXPECT_EQ(messages(kept.rows[0]),
            (std::vector<std::string>{"manual B1 单元格 B1 被 A1 的合并区域覆盖,内容未转换:说明"}));
}

TEST(CellSpans, InvalidSpansAreReadAsOneAndReported) {
  struct Case {
    const char* attrs;
    const char* shown;  // the values in the finding, "" for none
    const char* colspan;
    const char* rowspan;
  };
  // Each span is judged separately: cs="-1" rs="2" becomes 1 by 2, keeping the valid half. The
  // lowest 32-bit integer checks a value that is a proper number yet far below 1, and cs="2" is
  // the valid case that must pass through unchanged.
  const Case cases[] = {
      {R"(cs="0")", "cs=0, rs=1", "1", "1"},
      {R"(cs="-1" rs="2")", "cs=-1, rs=2", "1", "2"},
      {R"(rs="-2147483648")", "cs=1, rs=-2147483648", "1", "1"},
      {R"(cs="x" rs="0")", "cs=x, rs=0", "1", "1"},
      {R"(cs="2")", "", "2", "1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.attrs);
    // The neighbours stand in C1, A3 and C3. Column B and row 2 stay free, so a valid span of two
    // covers no content and raises no finding of its own.
    const std::string cells = test::text_cell(0, 0, "内容", k.attrs) + test::text_cell(0, 2, "右") +
                              test::text_cell(2, 0, "下") + test::text_cell(2, 2, "角");
    Converted c;
    ASSERT_NO_FATAL_FAILURE(convert(test::workbook(test::report("s", cells)), c));
    pugi::xml_node a1 = cell_named(c.doc, "A1");
    ASSERT_TRUE(a1);
    EXPECT_STREQ(a1.child_value("textContent"), "内容") << c.vrg;
    for (pugi::xml_node cell : c.doc.document_element().children("cell")) {
      // A covered position may carry a span of 0, but a visible cell needs at least 1. A missing
      // attribute reads as 0, so a visible cell without one fails too.
      EXPECT_GE(cell.attribute("colspan").as_llong(), 0);
      EXPECT_GE(cell.attribute("rowspan").as_llong(), 0);
      if (std::string(cell.attribute("visible").value()) == "true") {
        EXPECT_GE(cell.attribute("colspan").as_llong(), 1);
        EXPECT_GE(cell.attribute("rowspan").as_llong(), 1);
      }
    }
    std::vector<std::string> reported = messages(c.rows[0]);
    // The finding repeats an attribute as written, so x stays x, and shows 1 for one that is
    // absent.
    std::string want = std::string("degraded A1 单元格 A1 的合并范围无效(") + k.shown + "),已按单个单元格转换";
    bool has = std::find(reported.begin(), reported.end(), want) != reported.end();
    EXPECT_EQ(has, *k.shown != '\0') << testing::PrintToString(reported);
    EXPECT_STREQ(a1.attribute("colspan").value(), k.colspan);
    EXPECT_STREQ(a1.attribute("rowspan").value(), k.rowspan);
  }
}

TEST(CellSpans, ASpanBeyondTheGridLimitStillFailsTheTemplate) {
  test::TempDir dir;
  // 2000000000 still fits a 32-bit int and is positive, so it does not fall under the rule that
  // reads invalid spans as one.
  test::write_file(dir / "in/t.cpt", test::workbook(test::report("s", test::text_cell(0, 0, "x", "cs=\"2000000000\""))));
  // The failure has to leave convert_one as an exception; its type is left open.
  EXPECT_ANY_THROW(convert_one(dir / "in/t.cpt", dir / "out", Settings{}));
}

TEST(CellBlocks, EveryBlockBesidesTheConvertedOneIsReported) {
  auto block = [](const std::string& cells) { return "<Block><CellElementList>" + cells + "</CellElementList></Block>"; };
  // Three blocks: the first is converted, the second has no cells, the third has three.
  const std::string sheet =
      "<Report class=\"com.fr.report.poly.PolyWorkSheet\" name=\"poly\">" +
      block(test::text_cell(0, 0, "第一块标题") + test::text_cell(1, 0, "数据")) + block("") +
      block(test::text_cell(0, 0, "第三块") + test::text_cell(0, 1, "表头") + test::text_cell(1, 1, "值")) +
      "</Report>";
  Converted c;
  ASSERT_NO_FATAL_FAILURE(convert(test::workbook(sheet), c));
  EXPECT_NE(c.vrg.find("第一块标题"), std::string::npos);
  EXPECT_EQ(c.vrg.find("第三块"), std::string::npos);
  // The empty second block gets no finding but still counts in the numbering, hence 3/3 for the
  // third.
  EXPECT_EQ(messages(c.rows[0]), (std::vector<std::string>{"manual - 聚合报表块 3/3 未转换(3 个单元格)"}));
  EXPECT_NE(c.report.find("聚合报表块 3/3 未转换(3 个单元格)"), std::string::npos);

  // A sheet of one block, or none, says nothing.
  Converted plain;
  ASSERT_NO_FATAL_FAILURE(
      convert(test::workbook("<Report name=\"p\">" + block(test::text_cell(0, 0, "x")) + "</Report>"), plain));
  // Requires an entirely empty list, so a finding of another kind would fail here too.
  EXPECT_TRUE(plain.rows[0].issues.empty()) << testing::PrintToString(messages(plain.rows[0]));
}

}  // namespace
}  // namespace lorvex
