// The preview page of a small table, read back as XML: its structure, not its
// text, is what is checked.
#include "convert/preview/page.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "tests/convert/preview/preview_fixtures.h"

namespace lorvex {
namespace {

using test::by_id;
using test::has_class;
using test::text_of;

class PreviewPage : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir_ / "src/sales.cpt", test::preview_template());
    rows_ = convert_one(dir_ / "src/sales.cpt", dir_ / "out", Settings{}, "", OverwritePolicy::overwrite, true);
    ASSERT_EQ(rows_.size(), 1u);
    ASSERT_TRUE(rows_[0].preview);
    EXPECT_EQ(*rows_[0].preview, dir_ / "out/sales.preview.html");
    html_ = test::read_file(*rows_[0].preview);
    test::load_page(doc_, html_);
  }

  pugi::xml_node cell(const std::string& id) {
    pugi::xml_node n = by_id(doc_, id);
    EXPECT_TRUE(n) << "no element " << id;
    return n;
  }

  // The CSS rule of the style class a cell carries (s0, c3, ...).
  std::string style_rule(pugi::xml_node td) {
    std::string css = text_of(doc_.select_node("//style").node());
    std::string cls = std::string(td.attribute("class").value());
    cls = cls.substr(0, cls.find(' '));
    std::size_t at = css.find("." + cls + "{");
    if (at == std::string::npos) return "(no rule ." + cls + ")";
    return css.substr(at, css.find('}', at) - at + 1);
  }

  test::TempDir dir_;
  ResultRows rows_;
  std::string html_;
  pugi::xml_document doc_;
};

TEST_F(PreviewPage, IsOneSelfContainedPage) {
  EXPECT_TRUE(doc_.child("html").child("head").child("style"));
  // One script of its own, inline, that only links the panes' scrolling.
  ASSERT_EQ(doc_.select_nodes("//script").size(), 1u);
  EXPECT_TRUE(doc_.select_nodes("//script[@src]").empty());
  EXPECT_EQ(std::string(doc_.select_node("//script").node().text().get()), std::string(preview_page_script()));
  EXPECT_TRUE(doc_.select_nodes("//link").empty());
  EXPECT_TRUE(doc_.select_nodes("//img").empty());
  for (pugi::xpath_node a : doc_.select_nodes("//a[@href]")) {
    std::string href = a.node().attribute("href").value();
    EXPECT_EQ(href.find("://"), std::string::npos) << href;
  }
  // Two panes side by side, each framed by column letters and row numbers.
  pugi::xml_node source = cell("source");
  pugi::xml_node converted = cell("converted");
  auto heads = [](pugi::xml_node pane) {
    std::string out;
    for (pugi::xpath_node th : pane.select_nodes(".//thead/tr/th")) out += text_of(th.node()) + ",";
    return out;
  };
  auto row_numbers = [](pugi::xml_node pane) {
    std::string out;
    for (pugi::xpath_node th : pane.select_nodes(".//tbody/tr/th")) out += text_of(th.node()) + ",";
    return out;
  };
  EXPECT_EQ(heads(source), ",A,B,C,D,E,F,");
  EXPECT_EQ(heads(converted), ",A,B,C,");
  EXPECT_EQ(row_numbers(source), "1,2,3,4,5,");
  EXPECT_EQ(row_numbers(converted), "1,2,3,4,5,");
}

TEST_F(PreviewPage, MergedHeaderAndStylesInBothPanes) {
  for (const char* id : {"s-A2", "c-A2"}) {
    pugi::xml_node td = cell(id);
    EXPECT_STREQ(td.attribute("colspan").value(), "2") << id;
    EXPECT_EQ(text_of(td), "区域") << id;
  }
  // No cell is drawn under the merged header.
  EXPECT_FALSE(by_id(doc_, "s-B2"));
  EXPECT_FALSE(by_id(doc_, "c-B2"));

  std::string source_rule = style_rule(cell("s-C2"));
  std::string converted_rule = style_rule(cell("c-C2"));
  for (const std::string& rule : {source_rule, converted_rule}) {
    EXPECT_NE(rule.find("background-color:#FF0000"), std::string::npos) << rule;
    EXPECT_NE(rule.find("color:#0000FF"), std::string::npos) << rule;
    EXPECT_NE(rule.find("font-weight:bold"), std::string::npos) << rule;
  }
  // As read: the source's font size, alignment and only its bottom border;
  // as written: the mapped family, the clamped size and four borders.
  EXPECT_NE(source_rule.find("font-size:12pt"), std::string::npos) << source_rule;
  EXPECT_NE(source_rule.find("text-align:center"), std::string::npos) << source_rule;
  EXPECT_NE(source_rule.find("border-bottom:1px solid #008000"), std::string::npos) << source_rule;
  EXPECT_NE(converted_rule.find("font-family:\"黑体\""), std::string::npos) << converted_rule;
  EXPECT_NE(converted_rule.find("border-color:#000000 #000000 #008000 #000000"), std::string::npos)
      << converted_rule;

  // Rows to scale: 1016000 / 50800 = 20, 762000 / 50800 = 15, others the template's default, 723900 / 50800.
  pugi::xpath_node_set rows = cell("converted").select_nodes(".//tbody/tr");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_STREQ(rows[0].node().attribute("style").value(), "height:20pt");
  EXPECT_STREQ(rows[1].node().attribute("style").value(), "height:15pt");
  EXPECT_STREQ(rows[2].node().attribute("style").value(), "height:14.25pt");
}

TEST_F(PreviewPage, DatasetCellsShowFieldAndExpansion) {
  EXPECT_EQ(text_of(cell("s-A3")), "ds1.region↓");
  EXPECT_EQ(text_of(cell("c-C3")), "sum(ds1.amount)");
  EXPECT_TRUE(has_class(cell("c-C3"), "a-r"));
  EXPECT_TRUE(has_class(cell("c-A3"), "a-l"));
}

TEST_F(PreviewPage, FormulaWithFindingIsOutlinedInBothPanesAndListed) {
  pugi::xml_node source = cell("s-C4");
  pugi::xml_node converted = cell("c-C4");
  EXPECT_EQ(text_of(source), "=SUM(C3)+FOO(1)");
  EXPECT_NE(text_of(converted), text_of(source));
  EXPECT_EQ(text_of(converted).rfind("=", 0), 0u);
  for (pugi::xml_node td : {source, converted}) {
    EXPECT_TRUE(has_class(td, "lv-d")) << td.attribute("id").value();
    std::string title = td.attribute("title").value();
    EXPECT_NE(title.find("[降级] 公式含未映射函数 FOO"), std::string::npos) << title;
    EXPECT_NE(title.find("源公式:=SUM(C3)+FOO(1)"), std::string::npos) << title;
  }
  // The list under the panes links to the cell in both panes.
  pugi::xml_node row = doc_.select_node("//section[@id='findings']//tr[td/a[@href='#s-C4']]").node();
  ASSERT_TRUE(row);
  EXPECT_TRUE(row.select_node(".//a[@href='#c-C4']"));
  EXPECT_TRUE(row.select_node(".//span[contains(@class,'lv-d')]"));
  EXPECT_NE(text_of(row).find("公式含未映射函数 FOO"), std::string::npos);
}

TEST_F(PreviewPage, QueryFormAndParameters) {
  // The form above the converted grid, at its widgets' places, with labels.
  pugi::xml_node form = cell("converted").select_node(".//div[@class='qform']").node();
  ASSERT_TRUE(form);
  pugi::xml_node region = cell("q-qc_2");
  EXPECT_EQ(region.parent(), form);
  EXPECT_NE(text_of(region).find("区域:"), std::string::npos);
  EXPECT_NE(std::string(region.attribute("style").value()).find("left:191px;top:6px;width:165px;height:21px"),
            std::string::npos)
      << region.attribute("style").value();
  EXPECT_TRUE(has_class(region, "lv-m"));
  EXPECT_NE(std::string(region.attribute("title").value()).find("[待人工] 控件含自定义 JS"), std::string::npos);
  EXPECT_TRUE(cell("findings").select_node(".//a[@href='#q-qc_2']"));

  // Parameters: listed in the header and marked inside formulas.
  EXPECT_EQ(text_of(cell("s-A5").select_node(".//span[@class='pm']").node()), "$day");
  EXPECT_EQ(text_of(cell("c-A5").select_node(".//span[@class='pm']").node()), "$day");
}

TEST_F(PreviewPage, MovedWidenedAndTrimmedAreMarked) {
  // The note at F5 moved into the table's last column.
  pugi::xml_node from = cell("s-F5");
  pugi::xml_node to = cell("c-C5");
  EXPECT_TRUE(has_class(from, "mv"));
  EXPECT_TRUE(has_class(to, "mv"));
  EXPECT_EQ(text_of(to), "制表人:张三");
  EXPECT_NE(std::string(from.attribute("title").value()).find("已移动:F5 → 转换结果 C5"), std::string::npos);
  EXPECT_NE(std::string(to.attribute("title").value()).find("由源模板 F5 移入"), std::string::npos);

  // The title over two columns now spans the table's three.
  EXPECT_STREQ(cell("s-A1").attribute("colspan").value(), "2");
  EXPECT_STREQ(cell("c-A1").attribute("colspan").value(), "3");
  EXPECT_TRUE(has_class(cell("s-A1"), "wd"));
  EXPECT_TRUE(has_class(cell("c-A1"), "wd"));

  // Columns D to F of the source are gone from the result.
  std::string removed;
  for (pugi::xpath_node th : cell("source").select_nodes(".//thead/tr/th[contains(@class,'rm')]")) {
    removed += text_of(th.node());
  }
  EXPECT_EQ(removed, "DEF");
  EXPECT_TRUE(cell("converted").select_nodes(".//th[contains(@class,'rm')]").empty());

  // The layout list names all three changes, with links into both panes.
  pugi::xml_node layout = cell("layout");
  EXPECT_TRUE(layout.select_node(".//a[@href='#s-F5']"));
  EXPECT_TRUE(layout.select_node(".//a[@href='#c-C5']"));
  EXPECT_TRUE(layout.select_node(".//a[@href='#s-A1']"));
  EXPECT_NE(text_of(layout).find("已裁剪列 D–F(3 列)"), std::string::npos) << text_of(layout);
}

TEST_F(PreviewPage, DocumentsAreTheSameWithAndWithoutPreview) {
  test::TempDir plain;
  convert_one(dir_ / "src/sales.cpt", plain.path(), Settings{});
  EXPECT_EQ(test::read_file(plain / "sales.vrg"), test::read_file(dir_ / "out/sales.vrg"));
  EXPECT_EQ(test::read_file(plain / "sales.report.md"), test::read_file(dir_ / "out/sales.report.md"));
  EXPECT_FALSE(test::file_exists(plain / "sales.preview.html"));
}

}  // namespace
}  // namespace lorvex

namespace lorvex {
namespace {

TEST(PreviewHiddenLines, MarkedInBothPanesAtTheDefaultSize) {
  // Row 2 and column A are sized 0 in the template; empty row 3 is trimmed away.
  test::TempDir dir;
  test::write_file(dir / "t.cpt",
                   test::workbook(test::report(
                       "s", test::text_cell(0, 0, "a") + test::text_cell(1, 1, "b") + test::text_cell(3, 1, "c"),
                       "<RowHeight defaultValue=\"723900\"><![CDATA[1143000,0]]></RowHeight>\n"
                       "<ColumnWidth><![CDATA[0]]></ColumnWidth>\n")));
  ResultRows rows = convert_one(dir / "t.cpt", dir / "out", Settings{}, "", OverwritePolicy::overwrite, true);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].preview);
  pugi::xml_document doc;
  test::load_page(doc, test::read_file(*rows[0].preview));
  for (const char* pane : {"source", "converted"}) {
    SCOPED_TRACE(pane);
    pugi::xml_node grid = by_id(doc, pane);
    ASSERT_TRUE(grid);
    std::string hidden_rows;
    for (pugi::xpath_node tr : grid.select_nodes(".//tbody/tr[contains(@class,'hid')]")) {
      hidden_rows += text_of(tr.node().child("th"));
      EXPECT_NE(std::string(tr.node().attribute("style").value()).find("height:14.25pt"), std::string::npos);
    }
    EXPECT_EQ(hidden_rows, "2");
    std::string hidden_cols;
    for (pugi::xpath_node th : grid.select_nodes(".//thead/tr/th[contains(@class,'hid')]")) {
      hidden_cols += text_of(th.node());
      EXPECT_STREQ(th.node().attribute("title").value(), "隐藏");
    }
    EXPECT_EQ(hidden_cols, "A");
  }
  // The unlisted row 4 of the source has the template's default height too.
  EXPECT_NE(test::read_file(dir / "out/t.vrg").find("id=\"row_3\" num=\"3\" height=\"14.25\" hidden=\"false\""),
            std::string::npos);
}

}  // namespace
}  // namespace lorvex

namespace lorvex {
namespace {

TEST_F(PreviewPage, CellsThatLookDifferentAreListedWithWhatChanged) {
  pugi::xml_node layout = cell("layout");
  const std::string text = text_of(layout);
  // The signature's italic 8 pt is written at the smallest size, 9 pt, and
  // the title's explicit centring stays: only its borders change.
  EXPECT_NE(text.find("字号 8→9"), std::string::npos) << text;
  EXPECT_NE(text.find("边框 无→细实线 #000000"), std::string::npos) << text;
  // The header cell C2 had only a green bottom line.
  EXPECT_NE(text.find("边框 上无,右无,下细实线 #008000,左无→上细实线 #000000,右细实线 #000000,下细实线 #008000,左细实线 #000000"),
            std::string::npos)
      << text;
  // The boxed header A2 keeps its four thin black lines and its centring.
  EXPECT_TRUE(layout.select_nodes(".//a[@href='#s-A2']").empty());
  // A change shared by many cells is one folded line.
  EXPECT_FALSE(layout.select_nodes(".//details/summary").empty());
}

TEST(PreviewFindings, ARepeatedMessageIsOneFoldedLine) {
  test::TempDir dir;
  std::string cells;
  for (int r = 0; r < 5; ++r) {
    cells += "<C c=\"0\" r=\"" + std::to_string(r) +
             "\"><O t=\"XMLable\" class=\"com.fr.base.Formula\"><Attributes><![CDATA[=FOO(1)]]></Attributes></O></C>";
  }
  cells += "<C c=\"1\" r=\"0\"><O t=\"XMLable\" class=\"com.fr.base.Formula\"><Attributes><![CDATA[=BAR(1)]]></Attributes></O></C>";
  test::write_file(dir / "t.cpt", test::workbook(test::report("s", cells)));
  ResultRows rows = convert_one(dir / "t.cpt", dir / "out", Settings{}, "", OverwritePolicy::overwrite, true);
  ASSERT_EQ(rows.size(), 1u);
  pugi::xml_document doc;
  test::load_page(doc, test::read_file(*rows[0].preview));
  pugi::xml_node findings = by_id(doc, "findings");
  pugi::xpath_node_set lines = findings.select_nodes(".//tbody/tr");
  pugi::xpath_node_set folded = findings.select_nodes(".//tbody/tr[@class='grp']");
  ASSERT_EQ(folded.size(), 1u);
  EXPECT_EQ(lines.size(), 2u);
  pugi::xml_node group = folded.first().node();
  EXPECT_EQ(text_of(group.select_node(".//summary").node()), "5 个单元格:A1、A2、A3、A4、A5");
  EXPECT_EQ(group.select_nodes(".//details//a[starts-with(@href,'#s-')]").size(), 5u);
  EXPECT_EQ(group.select_nodes(".//details//a[starts-with(@href,'#c-')]").size(), 5u);
  // Every cell still carries its finding on hover.
  EXPECT_NE(std::string(by_id(doc, "c-A4").attribute("title").value()).find("FOO"), std::string::npos);
}

}  // namespace
}  // namespace lorvex
