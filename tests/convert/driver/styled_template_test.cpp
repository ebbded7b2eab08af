// One whole template with styles and highlights, converted to a .vrg and read
// back: what the reader takes from styles and highlights has to reach the cells.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "convert/driver/digest.h"
#include "support/template_parse.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

// Sends one template down two routes. The first test stops at the parsed model and checks which
// style record each cell points to; the second runs convert_one and checks the written .vrg, then
// the digest built from the same result rows. The .vrg is examined twice: parsed as XML for the
// attributes of a cell, and as raw text for the lines inside it, where order and indentation
// count. This prefix completes the class names of the highlights and their actions.
const std::string kHl = "com.fr.report.cell.cellattr.highlight.";

// A cell's s attribute is the position of its record in the StyleList, so moving a Style element
// changes which cells it dresses. Colours are signed 32-bit ARGB values: -256 is 0xFFFFFF00 and is
// expected as #FFFF00, -3355444 is 0xFFCCCCCC and is expected as #CCCCCC.
std::string styled_template() {
  // 0: header in the attribute colour form of older designers.
  // 1: percent column in the FineColor form of newer ones.
  // 2: date column whose font size falls below the minimum.
  const std::string styles = R"(<StyleList>
<Style horizontal_alignment="0" imageLayout="1">
<FRFont name="SimHei" style="1" size="112" foreground="-256"/>
<Background name="ColorBackground" color="-16776961"/>
<Border>
<Top style="1" color="-65536"/>
<Bottom style="1" color="-65536"/>
<Left style="1" color="-1"/>
<Right style="1" color="-16744448"/>
</Border>
</Style>
<Style horizontal_alignment="4">
<Format class="com.fr.base.CoreDecimalFormat"><![CDATA[#0.00%]]></Format>
<FRFont name=" Microsoft YaHei " style="2" size="100"><foreground><FineColor color="-16744448" hor="-1" ver="-1"/></foreground></FRFont>
<Background name="ColorBackground"><FineColor color="-3355444"/></Background>
<Border><Bottom style="1"><FineColor color="-65536"/></Bottom></Border>
</Style>
<Style>
<Format class="java.text.SimpleDateFormat"><![CDATA[yyyy-MM-dd]]></Format>
<FRFont name="Calibri" style="0" size="40"/>
</Style>
</StyleList>
)";
  const std::string dataset = R"(<TableDataMap>
<TableData name="ds1" class="com.fr.data.impl.DBTableData">
<Query><![CDATA[SELECT region, ratio, day FROM sales]]></Query>
</TableData>
</TableDataMap>
)";
  // s is pasted straight after the r attribute, so it must bring its own leading space, unlike the
  // style argument given to text_cell. extra lands inside the cell, after Expand.
  auto ds_cell = [](int r, int c, const std::string& field, const std::string& s, const std::string& extra = "") {
    return "<C c=\"" + std::to_string(c) + "\" r=\"" + std::to_string(r) + "\"" + s +
           "><O t=\"DSColumn\"><Attributes dsName=\"ds1\" columnName=\"" + field + "\"/></O><Expand dir=\"0\"/>" + extra +
           "</C>\n";
  };
  // The first highlight has a structured condition, whose operator is only a number, and two
  // actions; the second has a formula. Only the background action carries a Scope, so the other
  // actions show what happens without one.
  const std::string highlights =
      "<HighlightList>"
      "<Highlight class=\"" + kHl + "DefaultHighlight\"><Name><![CDATA[高占比]]></Name>"
      "<Condition class=\"com.fr.data.condition.ObjectCondition\"><Compare op=\"3\"><O t=\"D\"><![CDATA[0.5]]></O></Compare></Condition>"
      "<HighlightAction class=\"" + kHl + "BackgroundHighlightAction\"><Scope val=\"1\"/><Background name=\"ColorBackground\" color=\"-16711936\"/></HighlightAction>"
      "<HighlightAction class=\"" + kHl + "FRFontHighlightAction\"><FRFont name=\"SimSun\" style=\"1\" size=\"72\" foreground=\"-65536\"/></HighlightAction>"
      "</Highlight>"
      "<Highlight class=\"" + kHl + "DefaultHighlight\"><Name><![CDATA[零值]]></Name>"
      "<Condition class=\"com.fr.data.condition.FormulaCondition\"><Formula><![CDATA[ROUND($$$, 2) = 0]]></Formula></Condition>"
      "<HighlightAction class=\"" + kHl + "ForegroundHighlightAction\"><Foreground color=\"-8355712\"/></HighlightAction>"
      "</Highlight>"
      "</HighlightList>";
  // Row 0 is the header A1 to C1, all in style 0. Row 1 holds the dataset cells: A2 without a
  // style, B2 with style 1 and both highlights, C2 with style 2. B3 is plain text that reuses
  // style 1.
  const std::string cells = test::text_cell(0, 0, "地区", "s=\"0\"") + test::text_cell(0, 1, "占比", "s=\"0\"") +
                            test::text_cell(0, 2, "日期", "s=\"0\"") + ds_cell(1, 0, "region", "") +
                            ds_cell(1, 1, "ratio", " s=\"1\"", highlights) + ds_cell(1, 2, "day", " s=\"2\"") +
                            test::text_cell(2, 1, "合计", "s=\"1\"");
  return test::workbook(styles + dataset + test::report("sheet1", cells));
}

// The style-driven attributes of a written cell, in document order.
std::string style_attrs(const pugi::xml_document& doc, const std::string& name) {
  // Attributes outside this list are skipped, so the comparisons do not depend on whatever else a
  // cell tag carries.
  static const char* const kKeys[] = {"backgroundColor", "foreColor", "fontSize", "fontFamily", "bold", "italic", "align"};
  pugi::xml_node cell = doc.document_element().find_child_by_attribute("cell", "name", name.c_str());
  // The name is part of the text so that comparing two missing cells with each other still fails.
  if (!cell) return "(no cell " + name + ")";
  std::string out;
  for (pugi::xml_attribute a : cell.attributes()) {
    for (const char* key : kKeys) {
      if (std::string(a.name()) == key) out += (out.empty() ? "" : " ") + std::string(a.name()) + "=" + a.value();
    }
  }
  return out;
}

// The lines of a cell block from its content line's successor to its end tag.
std::string block_tail(const std::string& vrg, const std::string& name) {
  // Takes the first match in the whole text, so nothing before the cell may carry the same name.
  std::size_t start = vrg.find("name=\"" + name + "\"");
  if (start == std::string::npos) return "(no cell " + name + ")";
  // The inner find reaches the end of the cell's opening line, the outer one the end of its
  // content line.
  start = vrg.find('\n', vrg.find('\n', start) + 1);
  std::size_t end = vrg.find("    </cell>", start);
  // Starts after that line break and stops just before the end tag, so the last line keeps its own
  // line break, as the text from borders() does. A block with nothing after its content line gives
  // an empty string.
  return vrg.substr(start + 1, end - start - 1);
}

// Arguments follow the order in which the sides are written, left, top, right, bottom, which
// differs from the order in the template's Border element.
std::string borders(const std::string& left, const std::string& top, const std::string& right, const std::string& bottom) {
  return "        <leftBorder style=\"solid\" width=\"1\" color=\"" + left + "\" />\n" +
         "        <topBorder style=\"solid\" width=\"1\" color=\"" + top + "\" />\n" +
         "        <rightBorder style=\"solid\" width=\"1\" color=\"" + right + "\" />\n" +
         "        <bottomBorder style=\"solid\" width=\"1\" color=\"" + bottom + "\" />\n";
}

TEST(StyledTemplate, StyleRecordsAreReadOnceAndShared) {
  TemplateModel model = test::parse(styled_template());
  ASSERT_EQ(model.styles.size(), 3u);
  const CellMap& cells = model.sheets.at(0).cells;
  // Keys are {row, column}. These compare pointers, so they hold only if the cells share the
  // record itself rather than equal copies.
  EXPECT_EQ(cells.at({0, 0}).style, model.styles[0]);
  EXPECT_EQ(cells.at({0, 2}).style, model.styles[0]);
  EXPECT_EQ(cells.at({2, 1}).style, model.styles[1]);
  // A cell without an s attribute gets no style at all; it does not fall back to record 0.
  EXPECT_EQ(cells.at({1, 0}).style, nullptr);
  EXPECT_EQ(cells.at({1, 1}).highlights.size(), 2u);
}

TEST(StyledTemplate, CellsCarryStylesFormatsAndRenderItems) {
  test::TempDir dir;
  std::string src = dir / "in/styled.cpt";
  test::write_file(src, styled_template());
  ResultRows rows = convert_one(src, dir / "out", Settings{});
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].ok()) << rows[0].error;
  // Only the structured condition counts as assumed, since its op="3" has to be interpreted; the
  // formula states its own operator. The loop below checks that this is counted without also being
  // raised as an issue on the row.
  EXPECT_EQ(rows[0].assumed_hl, 1);
  for (const Issue& i : rows[0].issues) EXPECT_EQ(i.msg.find("条件高亮"), std::string::npos) << i.msg;

  std::string vrg = test::read_file(dir / "out/styled.vrg");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(vrg.c_str()));

  // Header: attribute colours, SimHei through the font map, 112 / 8 = 14.
  EXPECT_EQ(style_attrs(doc, "A1"),
            "backgroundColor=#0000FF foreColor=#FFFF00 fontSize=14 fontFamily=黑体 bold=true align=center");
  EXPECT_EQ(style_attrs(doc, "C1"), style_attrs(doc, "A1"));  // one shared style
  // No style: the defaults; a grouped dataset cell is left-aligned.
  EXPECT_EQ(style_attrs(doc, "A2"), "fontSize=9 fontFamily=微软雅黑 align=left");
  // Percent: FineColor colours, the family trimmed and lower-cased for the map, 12.5 rounds to 12.
  EXPECT_EQ(style_attrs(doc, "B2"),
            "backgroundColor=#CCCCCC foreColor=#008000 fontSize=12 fontFamily=微软雅黑 italic=true align=right");
  // Date: an unmapped family stays as written; 40 / 8 is clamped to the minimum.
  EXPECT_EQ(style_attrs(doc, "C2"), "fontSize=9 fontFamily=Calibri align=left");
  // A text cell with the percent style: right-aligned, but no format line.
  EXPECT_EQ(style_attrs(doc, "B3"),
            "backgroundColor=#CCCCCC foreColor=#008000 fontSize=12 fontFamily=微软雅黑 italic=true align=right");

  // Top and bottom are -65536, 0xFFFF0000, hence #FF0000, and right is -16744448, hence #008000.
  // Left is given as -1, which is white, yet is expected as #000000, the colour of a side that is
  // not set.
  EXPECT_EQ(block_tail(vrg, "A1"), borders("#000000", "#FF0000", "#008000", "#FF0000"));
  // Even a cell without a style gets all four border lines.
  EXPECT_EQ(block_tail(vrg, "A2"), borders("#000000", "#000000", "#000000", "#000000"));
  // The order is format, highlights as listed in the template, then borders. op 3 becomes >=,
  // Scope val 1 becomes row and a missing Scope becomes cell. In the formula $$$ turns into
  // $$value, ROUND is lower-cased and = becomes ==. The font action keeps its colour and bold; its
  // family and size do not appear.
  EXPECT_EQ(block_tail(vrg, "B2"),
            "        <format formatType=\"percent\"><![CDATA[#0.00%]]></format>\n"
            "        <renderItem name=\"高占比\">\n"
            "            <rule ruleType=\"if\">\n"
            "                <condition itemType=\"expr\" expression=\"$$value &gt;= 0.5\" />\n"
            "                <content type=\"background\" scope=\"row\" backgroundColor=\"#00FF00\" />\n"
            "                <content type=\"font\" scope=\"cell\" color=\"#FF0000\" bold=\"true\" />\n"
            "            </rule>\n"
            "        </renderItem>\n"
            "        <renderItem name=\"零值\">\n"
            "            <rule ruleType=\"if\">\n"
            "                <condition itemType=\"expr\" expression=\"round($$value, 2) == 0\" />\n"
            "                <content type=\"color\" scope=\"cell\" color=\"#808080\" />\n"
            "            </rule>\n"
            "        </renderItem>\n" +
                borders("#000000", "#000000", "#000000", "#FF0000"));
  // Style 2 has no Border element, so the date format is followed by four black sides.
  EXPECT_EQ(block_tail(vrg, "C2"),
            "        <format formatType=\"date\"><![CDATA[yyyy-MM-dd]]></format>\n" +
                borders("#000000", "#000000", "#000000", "#000000"));
  // Same style record as B2, but the highlights belong to the cell and not to the style, so only
  // the borders remain, with the red bottom side.
  EXPECT_EQ(block_tail(vrg, "B3"), borders("#000000", "#000000", "#000000", "#FF0000"));

  // The one structured highlight reaches the digest's section on assumed operators.
  auto digest = write_issues_report(dir / "out", rows);
  // Has to stop the test on failure, because the lines below dereference digest.
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(digest->assumed_highlights, 1);
  // The needle spans the heading and the line after it, so the entry must come first in that
  // section and show a count of 1.
  EXPECT_NE(test::read_file(digest->txt).find("【已自动转换 · 建议抽查】\n      1  条件高亮(结构化条件)已按推定运算符语义"),
            std::string::npos);
}

}  // namespace
}  // namespace lorvex
