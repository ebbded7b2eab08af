// Tests: the cell blocks of the report document, each a run of lines joined by line feeds (without
// a final one).

#include "convert/writer/cell_emit.h"

#include <gtest/gtest.h>

#include "convert/model/settings.h"
#include "convert/model/settings_table.h"

namespace lorvex {
namespace {

// The callback runs once, before the pointer is returned, so a lambda passed here may capture
// locals by reference. A test sets the fields it is about, and the rest keep Style's defaults.
StylePtr style(std::function<void(Style&)> fill) {
  auto s = std::make_shared<Style>();
  fill(*s);
  return s;
}

// Out of line: GCC 12 warns spuriously about optional<string> members filled inline.
[[gnu::noinline]] Cell dataset_cell(const char* ds, const char* field, const char* agg) {
  // The position is not set here, so it stays at Cell's default, which the exact text below shows
  // as row 1, column 1, name A1.
  Cell c;
  c.kind = CellKind::dataset;
  c.dsName = ds;
  c.field = field;
  c.agg = agg;
  return c;
}

// Positions go in 0-based and come out 1-based: row 1, column 2 becomes row="2" col="3" and the
// name C2. The expected text has no padding attributes and font size 12, while a text cell with
// default settings gets padding and size 9.
TEST(EmitCell, PlaceholderExactText) {
  EXPECT_EQ(emit_placeholder(1, 2, false, 0, 0),
            "    <cell xmlns=\"\" row=\"2\" col=\"3\" name=\"C2\" colspan=\"0\" rowspan=\"0\" type=\"text\" "
            "left=\"default\" top=\"default\" rowAutoStretch=\"false\" columnAutoStretch=\"false\" visible=\"false\" "
            "fontSize=\"12\" fontFamily=\"微软雅黑\" align=\"center\" valign=\"middle\">\n"
            "        <textContent wordWrap=\"false\"><![CDATA[]]></textContent>\n"
            "        <leftBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "        <topBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "        <rightBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "        <bottomBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "    </cell>");
}

// Pins the attributes a text cell gets from untouched settings. Only left is set by hand, so
// left="none" next to top="default" shows that a given parent name replaces the default on its own
// side alone.
TEST(EmitCell, TextCellWithDefaults) {
  Cell c;
  c.r = 1;
  c.c = 1;
  c.kind = CellKind::text;
  c.text = "a]]>b";
  c.left = "none";
  std::string out = emit_cell(c, Settings{});
  // The first line feed ends the opening tag, so this compares the tag's attributes and their
  // order without the content and borders below it.
  EXPECT_EQ(out.substr(0, out.find('\n')),
            "    <cell xmlns=\"\" row=\"2\" col=\"2\" name=\"B2\" colspan=\"1\" rowspan=\"1\" type=\"text\" left=\"none\" "
            "top=\"default\" rowAutoStretch=\"false\" columnAutoStretch=\"false\" visible=\"true\" leftPadding=\"2\" "
            "rightPadding=\"2\" topPadding=\"2\" bottomPadding=\"2\" fontSize=\"9\" fontFamily=\"微软雅黑\" "
            "align=\"center\" valign=\"middle\">");
  // A CDATA section ends at the first "]]>", so that sequence in the text has to be split over two
  // sections. The first closes after "a]]" and the second opens with ">b", and an XML reader joins
  // them back to "a]]>b".
  EXPECT_NE(out.find("<textContent wordWrap=\"false\"><![CDATA[a]]]]><![CDATA[>b]]></textContent>"), std::string::npos);
}

// Parent names are written as attr() writes any value, whether short and
// plain or not: escaped, cleaned, and left out when nothing remains.
TEST(EmitCell, ParentNamesOfEveryKind) {
  // Two neighbouring lengths, 64 and 65, are used in one cell, and both names must come out whole,
  // neither cut nor dropped.
  const std::string long64(64, 'a'), long65(65, 'b');
  const struct {
    std::string left, top, expected;
  } cases[] = {
      {"A1", "B2", " left=\"A1\" top=\"B2\" "},
      {long64, long65, " left=\"" + long64 + "\" top=\"" + long65 + "\" "},
      {"甲1", "x&y", " left=\"甲1\" top=\"x&amp;y\" "},
      {"\"q\"", "<'>", " left=\"&quot;q&quot;\" top=\"&lt;&#x27;&gt;\" "},
      {"", "\x02", " "},
  };
  for (const auto& t : cases) {
    Cell c;
    c.kind = CellKind::text;
    c.left = t.left;
    c.top = t.top;
    std::string out = emit_cell(c, Settings{});
    // The 11 is the length of type="text", so the slice starts at the space after it and runs up
    // to rowAutoStretch. When both names are left out, as with "" and "\x02", that single space is
    // all that remains.
    const std::size_t from = out.find("type=\"text\"") + 11;
    EXPECT_EQ(out.substr(from, out.find("rowAutoStretch") - from), t.expected) << t.left << " / " << t.top;
  }
}

// The padding is written on every side as the settings file spells it.
TEST(EmitCell, PaddingFromTheSettingsFile) {
  // The number's spelling matters as well as its value: 3.0 must stay "3.0" and not become "3".
  // Zero writes no padding attributes at all, so visible is followed directly by fontSize.
  const std::pair<Json, const char*> cases[] = {
      {Json(1.5), " leftPadding=\"1.5\" rightPadding=\"1.5\" topPadding=\"1.5\" bottomPadding=\"1.5\" "},
      {Json(3.0), " leftPadding=\"3.0\" rightPadding=\"3.0\" topPadding=\"3.0\" bottomPadding=\"3.0\" "},
      {Json(0.0), " visible=\"true\" fontSize="},
  };
  Cell c;
  c.kind = CellKind::text;
  for (const auto& [padding, written] : cases) {
    // Each case starts from a fresh default configuration and goes through read_settings, because
    // the step from JSON number to attribute text is part of what is tested. Setting the field on
    // Settings directly would skip it.
    Config cfg = default_config();
    cfg["cell_padding"] = padding;
    const std::string out = emit_cell(c, read_settings(cfg));
    EXPECT_NE(out.substr(0, out.find('\n')).find(written), std::string::npos) << padding.dump() << "\n" << out;
  }
}

// Colours arrive as signed decimal ARGB numbers: -65536 is 0xFFFF0000 and is written as #FF0000.
// The background -1, opaque white, yields no attribute. Size 100 becomes 12, and " SimHei " is
// trimmed and mapped to 黑体.
TEST(EmitCell, DatasetCellWithStyleFormatHighlightAndBorders) {
  Cell c = dataset_cell("ds", "amt", "sum");
  c.expand = Expansion::down;
  c.style = style([](Style& s) {
    s.fontSize = 100;
    s.fontFamily = " SimHei ";
    s.bold = true;
    s.italic = true;
    s.foreColor = "-65536";
    s.backgroundColor = "-1";
    s.fmt_type = "percent";
    s.fmt_pattern = "0.00%";
    // One valid and one unreadable border colour: 255 is 0x0000FF and gives #0000FF, while "abc"
    // is no number and falls back to #000000. The two sides that are not set get the same solid
    // black line.
    s.borders.set("top", BorderSide{"1", "255"});
    s.borders.set("left", BorderSide{"1", "abc"});
  });
  // The two contents differ in scope: this one asks for the whole row, while the font content
  // below sets none and is written with scope="cell". Both land in one rule, in the order they are
  // given.
  RenderContent fill;
  fill.type = "background";
  fill.scope = "row";
  fill.backgroundColor = "#FF0000";
  RenderContent font;
  font.type = "font";
  font.bold = "true";
  font.color = "#00FF00";
  c.highlights.push_back(RenderItem{"高亮", "$$value > 1 && \"a\"", {fill, font}});
  Settings settings = Settings{};
  // With the padding cleared, no padding attributes appear between visible and foreColor, which
  // keeps the expected tag shorter.
  settings.cell_padding.clear();
  EXPECT_EQ(emit_cell(c, settings),
            "    <cell xmlns=\"\" row=\"1\" col=\"1\" name=\"A1\" colspan=\"1\" rowspan=\"1\" type=\"dataset\" "
            "left=\"default\" top=\"default\" pagingRepeatContent=\"true\" rowAutoStretch=\"true\" "
            "columnAutoStretch=\"false\" expand=\"down\" visible=\"true\" foreColor=\"#FF0000\" fontSize=\"12\" "
            "fontFamily=\"黑体\" bold=\"true\" italic=\"true\" align=\"right\" valign=\"middle\">\n"
            "        <datasetContent dataset=\"ds\" field=\"amt\" wordWrap=\"false\" aggregateType=\"sum\" "
            "enabledParentCellFilter=\"true\" enabledCollapse=\"false\" order=\"none\" />\n"
            "        <format formatType=\"percent\"><![CDATA[0.00%]]></format>\n"
            "        <renderItem name=\"高亮\">\n"
            "            <rule ruleType=\"if\">\n"
            "                <condition itemType=\"expr\" expression=\"$$value &gt; 1 &amp;&amp; &quot;a&quot;\" />\n"
            "                <content type=\"background\" scope=\"row\" backgroundColor=\"#FF0000\" />\n"
            "                <content type=\"font\" scope=\"cell\" color=\"#00FF00\" bold=\"true\" />\n"
            "            </rule>\n"
            "        </renderItem>\n"
            "        <leftBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "        <topBorder style=\"solid\" width=\"1\" color=\"#0000FF\" />\n"
            "        <rightBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "        <bottomBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "    </cell>");
}

// A bound cell that stretches to the right, with attributes that write
// nothing (empty, or only characters XML cannot carry) and a style that names
// no side of the border.
TEST(EmitCell, ExpressionCellStretchingRight) {
  // Row 27 and column 26 are 0-based, so the cell is the 28th row and 27th column. The 27th column
  // is the first with two letters, which makes the name AA28.
  Cell c;
  c.r = 27;
  c.c = 26;
  c.cs = 2;
  c.rs = 3;
  c.kind = CellKind::expression;
  c.text = "=SUM(A1)";
  c.expand = Expansion::right;
  c.left = "";
  c.top = "\x01";
  // The style exists but its border set holds only an unknown side, so all four real sides must
  // still be written with the default line, and nothing for "diagonal".
  c.style = style([](Style& s) { s.borders.set("diagonal", BorderSide{"1", "255"}); });
  Settings settings = Settings{};
  settings.cell_padding.clear();
  EXPECT_EQ(emit_cell(c, settings),
            "    <cell xmlns=\"\" row=\"28\" col=\"27\" name=\"AA28\" colspan=\"2\" rowspan=\"3\" type=\"expression\" "
            "pagingRepeatContent=\"true\" rowAutoStretch=\"false\" columnAutoStretch=\"true\" expand=\"right\" "
            "visible=\"true\" fontSize=\"9\" fontFamily=\"微软雅黑\" align=\"center\" valign=\"middle\">\n"
            "        <expressionContent wordWrap=\"false\"><![CDATA[=SUM(A1)]]></expressionContent>\n"
            "        <leftBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "        <topBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "        <rightBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "        <bottomBorder style=\"solid\" width=\"1\" color=\"#000000\" />\n"
            "    </cell>");
}

TEST(EmitCell, FontSizeRoundsHalfEvenAndClamps) {
  const std::pair<int64_t, int64_t> cases[] = {{72, 9}, {100, 12}, {108, 14}, {240, 28}, {40, 9}, {96, 12}, {0, 9}};
  for (auto [size, expected] : cases) {
    Style s;
    s.fontSize = size;
    EXPECT_EQ(font_size(&s, Settings{}), expected) << size;
  }
  EXPECT_EQ(font_size(nullptr, Settings{}), 9);
  Settings settings = Settings{};
  // The minimum is set well above 9 so that a clamp applied to the fallback would show up as 20.
  settings.font_size_min = 20;
  Style none;
  EXPECT_EQ(font_size(&none, settings), 9);  // no size in the style: 9 whatever the settings
}

// The lookup key is the trimmed, lower-cased name, but a name that is not in the table comes back
// in its own spelling: "Consolas" keeps its capital. A null style takes the family from the
// settings.
TEST(EmitCell, FontFamilyMapsTrimmedLowerCaseOnly) {
  Style s;
  s.fontFamily = "  Microsoft YaHei ";
  EXPECT_EQ(font_family(&s, Settings{}), "微软雅黑");
  s.fontFamily = "Consolas";
  EXPECT_EQ(font_family(&s, Settings{}), "Consolas");
  EXPECT_EQ(font_family(nullptr, Settings{}), "微软雅黑");
  Settings settings = Settings{};
  settings.default_font_family = "宋体";
  EXPECT_EQ(font_family(nullptr, settings), "宋体");
}

// The cases fix the precedence. A percent or number format gives right, even over a span or a
// group. Next, a span of two columns centres a count that would otherwise go right. After that the
// kind and aggregate decide. A date format does not count as numeric, so that expression stays
// centred.
TEST(EmitCell, AlignmentRules) {
  auto cell = [](CellKind kind, std::optional<std::string> agg, int64_t cs, std::optional<std::string> fmt) {
    Cell c;
    c.kind = kind;
    c.agg = agg;
    c.cs = cs;
    // Without a format the style pointer stays null, so the last four cases also cover cells that
    // have no style.
    if (fmt) c.style = style([&](Style& s) { s.fmt_type = fmt; });
    return c;
  };
  EXPECT_EQ(cell_alignment(cell(CellKind::text, {}, 2, "percent"), Settings{}), "right");
  EXPECT_EQ(cell_alignment(cell(CellKind::dataset, "group", 1, "number"), Settings{}), "right");
  EXPECT_EQ(cell_alignment(cell(CellKind::dataset, "count", 2, std::nullopt), Settings{}), "center");
  EXPECT_EQ(cell_alignment(cell(CellKind::expression, {}, 1, "date"), Settings{}), "center");
  EXPECT_EQ(cell_alignment(cell(CellKind::dataset, "count", 1, std::nullopt), Settings{}), "right");
  EXPECT_EQ(cell_alignment(cell(CellKind::dataset, "none", 1, std::nullopt), Settings{}), "left");
  EXPECT_EQ(cell_alignment(cell(CellKind::dataset, std::nullopt, 1, std::nullopt), Settings{}), "left");
  EXPECT_EQ(cell_alignment(cell(CellKind::text, {}, 1, std::nullopt), Settings{}), "center");
}

TEST(EmitCell, SourceAlignmentKeptOnlyWhenAskedAndKnown) {
  struct Case {
    std::optional<std::string> halign;
    CellKind kind;
    const char* kept;     // with keep_source_alignment
    const char* default_;  // without it
  };
  const Case cases[] = {
      {"2", CellKind::text, "left", "center"},
      {"4", CellKind::dataset, "right", "left"},
      {"0", CellKind::dataset, "center", "left"},
      {"1", CellKind::dataset, "left", "left"},  // not one of the three codes: the fixed rule
      {"", CellKind::text, "center", "center"},
      {std::nullopt, CellKind::dataset, "left", "left"},
  };
  Settings keep = Settings{};
  keep.keep_source_alignment = true;
  for (const Case& c : cases) {
    Cell cell;
    cell.kind = c.kind;
    // The raw code is translated first, as cell_alignment reads the translated value and not the
    // code: 2 is left, 4 right, 0 center. The style is present in every case, even when its
    // alignment is not.
    cell.style = style([&](Style& s) { s.halign = c.halign ? halign_of_code(*c.halign) : std::nullopt; });
    EXPECT_EQ(cell_alignment(cell, keep), c.kept) << c.halign.value_or("(none)");
    EXPECT_EQ(cell_alignment(cell, Settings{}), c.default_) << c.halign.value_or("(none)");
    // The written attribute must agree with cell_alignment. The space before align keeps the
    // search from matching inside valign.
    EXPECT_NE(emit_cell(cell, keep).find(std::string(" align=\"") + c.kept + "\""), std::string::npos);
  }
  Cell bare;
  bare.kind = CellKind::dataset;
  bare.agg = "sum";
  EXPECT_EQ(cell_alignment(bare, keep), "right");  // no style: the fixed rule
}

}  // namespace
}  // namespace lorvex
