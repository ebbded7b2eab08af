// Tests: conditional highlights to render items.

#include "convert/reader/highlights.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace lorvex {
namespace {

// Holds a parsed snippet for as long as its root node is used.
struct Snippet : test::XmlSnippet {
  // The check is non-fatal: a snippet that does not parse is reported with its XML, and the test
  // still goes on to use root().
  explicit Snippet(const std::string& xml) : test::XmlSnippet(xml) { EXPECT_TRUE(ok()) << xml; }
};

// Flattens a render content into one string, so a table row can state its whole expected result.
// An absent content becomes "-", and an unset optional adds nothing: expecting "font/cell"
// therefore also proves that bold, italic and colour were left unset.
std::string describe(const std::optional<RenderContent>& c) {
  if (!c) return "-";
  std::string out = c->type + "/" + c->scope;
  if (c->backgroundColor) out += " bg=" + *c->backgroundColor;
  if (c->bold) out += " bold=" + *c->bold;
  if (c->italic) out += " italic=" + *c->italic;
  if (c->color) out += " color=" + *c->color;
  return out;
}

// The bool marks an expression whose operator meaning is assumed. It is printed as a suffix so
// that a row fails when the text is right but the flag is wrong.
std::string describe(const std::optional<std::pair<std::string, bool>>& r) {
  if (!r) return "-";
  return r->first + (r->second ? " [assumed]" : "");
}

// Class prefix shared by the highlight and action snippets below. The action kind is appended to
// it, and the parser picks its branch from that class attribute.
const std::string kHl = "com.fr.report.cell.cellattr.highlight.";

TEST(CmpOp, SixCodes) {
  // The loop below looks up just the listed codes, so the size check is what catches an extra
  // seventh entry. A missing code makes at() throw.
  EXPECT_EQ(kComparisonOperators.size(), 6u);
  const std::vector<std::pair<std::string, std::string>> table = {
      {"0", "=="}, {"1", "!="}, {"2", ">"}, {"3", ">="}, {"4", "<"}, {"5", "<="}};
  for (const auto& [op, sym] : table) EXPECT_EQ(kComparisonOperators.at(op), sym);
}

// Covers a single condition element turned into an expression. An empty list condition gives a
// plain "true" without the assumed flag, a list with a joined sub-condition gives nothing, and an
// object comparison gives an assumed expression on $$value.
TEST(StructuredCondition, Table) {
  // The operand is passed as raw XML rather than as type and value, so that rows can leave the O
  // element out, nest it too deep or drop its type.
  auto obj = [](const std::string& op, const std::string& o) {
    return R"(<Condition class="com.fr.data.condition.ObjectCondition"><Compare op=")" + op + "\">" + o +
           "</Compare></Condition>";
  };
  struct Case {
    std::string xml;
    std::string expected;
  };
  // The type letter, in either case, selects the literal form. Numeric types print bare when the
  // trimmed text is a simple number, so " 42 " gives 42 and "-2.5" stays; "1e5", "3.", "-.5" and
  // "1,000" fall back to quoted strings. For booleans, "1" and "TRUE" mean true and "yes" means
  // false. A missing type is treated as text, and quotes and backslashes are escaped. Codes are
  // matched as exact strings, so "02" is refused although "2" is known, and the operand must be a
  // direct child of Compare.
  const std::vector<Case> cases = {
      {R"(<Condition class="com.fr.data.condition.ListCondition"/>)", "true"},
      {R"(<Condition class="com.fr.data.condition.ListCondition"><JoinCondition join="0"><Condition class="com.fr.data.condition.ObjectCondition"/></JoinCondition></Condition>)",
       "-"},
      {obj("2", R"(<O t="I"><![CDATA[100]]></O>)"), "$$value > 100 [assumed]"},
      {obj("1", R"(<O t="B"><![CDATA[1]]></O>)"), "$$value != true [assumed]"},
      {obj("0", R"(<O t="b">TRUE</O>)"), "$$value == true [assumed]"},
      {obj("0", R"(<O t="B">yes</O>)"), "$$value == false [assumed]"},
      {obj("0", R"(<O t="S"><![CDATA[已完成]]></O>)"), "$$value == \"已完成\" [assumed]"},
      {obj("3", R"(<O t="I"><![CDATA[1e5]]></O>)"), "$$value >= \"1e5\" [assumed]"},
      {obj("4", R"(<O t="D"><![CDATA[-2.5]]></O>)"), "$$value < -2.5 [assumed]"},
      {obj("5", R"(<O t="l"> 42 </O>)"), "$$value <= 42 [assumed]"},
      {obj("2", R"(<O t="F">3.</O>)"), "$$value > \"3.\" [assumed]"},
      {obj("2", R"(<O t="N">-.5</O>)"), "$$value > \"-.5\" [assumed]"},
      {obj("2", R"(<O t="I">1,000</O>)"), "$$value > \"1,000\" [assumed]"},
      {obj("2", R"(<O>100</O>)"), "$$value > \"100\" [assumed]"},
      {obj("1", R"(<O t="S"><![CDATA[a"b\c]]></O>)"), R"($$value != "a\"b\\c" [assumed])"},
      {obj("1", R"(<O t="S"></O>)"), "$$value != \"\" [assumed]"},
      {obj("6", R"(<O t="I">1</O>)"), "-"},
      {obj("02", R"(<O t="I">1</O>)"), "-"},
      {R"(<Condition class="com.fr.data.condition.ObjectCondition"><Compare><O t="I">1</O></Compare></Condition>)", "-"},
      {obj("2", ""), "-"},
      {obj("2", R"(<x><O t="I">1</O></x>)"), "-"},
      {R"(<Condition class="com.fr.data.condition.ObjectCondition"/>)", "-"},
      {R"(<Condition class="com.fr.data.condition.CommonCondition"><Compare op="0"><O t="I">1</O></Compare></Condition>)", "-"},
      {R"(<Condition><Compare op="0"><O t="I">1</O></Compare></Condition>)", "-"},
  };
  for (const auto& c : cases) {
    Snippet s(c.xml);
    EXPECT_EQ(describe(structured_cond_expr(s.root())), c.expected) << c.xml;
  }
}

// Value 1 means row and 2 means column; an unknown, missing or zero value falls back to cell. With
// two Scope elements the first decides, so 2 followed by 1 gives column.
TEST(HighlightScope, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(<HighlightAction><Scope val="1"/></HighlightAction>)", "row"},
      {R"(<HighlightAction><Scope val="2"/></HighlightAction>)", "column"},
      {R"(<HighlightAction><Scope val="0"/></HighlightAction>)", "cell"},
      {R"(<HighlightAction><Scope/></HighlightAction>)", "cell"},
      {R"(<HighlightAction><Scope val="3"/></HighlightAction>)", "cell"},
      {R"(<HighlightAction/>)", "cell"},
      {R"(<HighlightAction><Scope val="2"/><Scope val="1"/></HighlightAction>)", "column"},
  };
  for (const auto& [xml, scope] : cases) {
    Snippet s(xml);
    EXPECT_EQ(hl_scope(s.root()), scope) << xml;
  }
}

// Covers one action element turned into at most one render content, with the class attribute
// choosing between background, font and text colour. Valid colour markup under another class, or
// under no class, yields nothing.
TEST(HighlightAction, Table) {
  auto action = [](const std::string& kind, const std::string& inner) {
    return "<HighlightAction class=\"" + kHl + kind + "\">" + inner + "</HighlightAction>";
  };
  struct Case {
    std::string xml;
    std::string expected;
  };
  // Colours are signed 32-bit ARGB values whose alpha byte is dropped: -65536 is 0xFFFF0000 and
  // prints as #FF0000, -8355712 is 0xFF808080 and prints as #808080. A background keeps -1 as
  // white, whereas a font or text colour of -1 counts as no colour. Font style is a bit set, 1 for
  // bold and 2 for italic, so 3 sets both, and -2 has bit 0 clear and bit 1 set, giving italic
  // alone. A usable FineColor overrides the foreground attribute, a later one replaces an earlier
  // one, and -1 is skipped, so -65536, -256, -1 ends as #FFFF00.
  const std::vector<Case> cases = {
      // background
      {action("BackgroundHighlightAction", R"(<Scope val="1"/><Background name="ColorBackground" color="-65536"/>)"),
       "background/row bg=#FF0000"},
      {action("BackgroundHighlightAction", R"(<Background name="ColorBackground" color="-1"/>)"), "background/cell bg=#FFFFFF"},
      {action("BackgroundHighlightAction", R"(<Background name="ImageBackground" color="-1"/>)"), "-"},
      {action("BackgroundHighlightAction", R"(<Background color="-1"/>)"), "-"},
      {action("BackgroundHighlightAction", R"(<Background name="ColorBackground" color=" -1"/>)"), "-"},
      {action("BackgroundHighlightAction", R"(<Background name="ColorBackground"/>)"), "-"},
      {action("BackgroundHighlightAction", R"(<x><Background name="ColorBackground" color="-65536"/></x>)"), "-"},
      {action("BackgroundHighlightAction", R"(<Scope val="2"/>)"), "-"},
      // font
      {action("FRFontHighlightAction", R"(<FRFont name="SimSun" style="1" size="72"/>)"), "font/cell bold=true"},
      {action("FRFontHighlightAction", R"(<FRFont name="SimSun" style="0" size="72"/>)"), "font/cell"},
      {action("FRFontHighlightAction", R"(<FRFont style="x"/>)"), "font/cell"},
      {action("FRFontHighlightAction", R"(<Scope val="1"/><FRFont style="3" foreground="-16776961"/>)"),
       "font/row bold=true italic=true color=#0000FF"},
      {action("FRFontHighlightAction", R"(<FRFont style="-2" foreground="-1"/>)"), "font/cell italic=true"},
      {action("FRFontHighlightAction",
              R"(<FRFont foreground="-16776961"><foreground><FineColor color="-65536"/></foreground></FRFont>)"),
       "font/cell color=#FF0000"},
      {action("FRFontHighlightAction",
              R"(<FRFont foreground="-16776961"><foreground><FineColor color="-1"/></foreground></FRFont>)"),
       "font/cell color=#0000FF"},
      {action("FRFontHighlightAction",
              R"(<FRFont><foreground><FineColor color="-65536"/><a><FineColor color="-256"/></a><FineColor color="-1"/></foreground></FRFont>)"),
       "font/cell color=#FFFF00"},
      {action("FRFontHighlightAction", R"(<x><FRFont style="1"/></x>)"), "-"},
      // text colour
      {action("ForegroundHighlightAction", R"(<Scope val="2"/><Foreground color="-8355712"/>)"), "color/column color=#808080"},
      {action("ForegroundHighlightAction", R"(<Foreground color="-1"><FineColor color="-65536"/></Foreground>)"),
       "color/cell color=#FF0000"},
      {action("ForegroundHighlightAction", R"(<Foreground/><x><FineColor color="-256"/></x>)"), "color/cell color=#FFFF00"},
      {action("ForegroundHighlightAction", R"(<FineColor color="-1"/><FineColor color="-65536"/>)"), "-"},
      {action("ForegroundHighlightAction", R"(<Foreground color="-1"/>)"), "-"},
      {action("ForegroundHighlightAction", ""), "-"},
      // other kinds
      {action("ColWidthHighlightAction", R"(<Background name="ColorBackground" color="-65536"/>)"), "-"},
      {action("ValueHighlightAction", ""), "-"},
      {R"(<HighlightAction><Background name="ColorBackground" color="-65536"/></HighlightAction>)", "-"},
  };
  for (const auto& c : cases) {
    Snippet s(c.xml);
    EXPECT_EQ(describe(parse_hl_action(s.root())), c.expected) << c.xml;
  }
}

// ---- whole highlight lists ----------------------------------------------------

std::string highlight(const std::string& name, const std::string& body) {
  // An empty name leaves the Name element out altogether, while a blank one is written as it is,
  // so the two unnamed forms can be tested apart.
  std::string out = "<Highlight class=\"" + kHl + "DefaultHighlight\">";
  if (!name.empty()) out += "<Name><![CDATA[" + name + "]]></Name>";
  return out + body + "</Highlight>";
}
// CDATA lets a formula contain comparison signs and quotes without XML escaping.
std::string formula(const std::string& f) {
  return "<Condition class=\"com.fr.data.condition.FormulaCondition\"><Formula><![CDATA[" + f + "]]></Formula></Condition>";
}
// Unlike the lambda in the StructuredCondition test, this writes a well-formed operand, so a row
// can fail to convert just through its operator code, as with "9".
std::string compare(const std::string& op, const std::string& t, const std::string& v) {
  return "<Condition class=\"com.fr.data.condition.ObjectCondition\"><Compare op=\"" + op + "\"><O t=\"" + t +
         "\"><![CDATA[" + v + "]]></O></Compare></Condition>";
}
// Converts to "true" with no assumed flag and hence no issue, which lets a row test names or
// actions without interference from the condition.
const std::string kEmptyList = R"(<Condition class="com.fr.data.condition.ListCondition"/>)";
// The usual supported action: a row built with it that is still reported as manual failed because
// of its condition.
const std::string kRedFill = "<HighlightAction class=\"" + kHl +
                             "BackgroundHighlightAction\"><Background name=\"ColorBackground\" color=\"-65536\"/></HighlightAction>";
// Sets no style at all but still produces a content, so it is enough to make a highlight
// convertible.
const std::string kPlainFont = "<HighlightAction class=\"" + kHl + "FRFontHighlightAction\"><FRFont style=\"0\"/></HighlightAction>";
// An unsupported action that yields no content; alone it makes the highlight fail, next to a
// supported one it is dropped without an issue.
const std::string kColWidth = "<HighlightAction class=\"" + kHl + "ColWidthHighlightAction\"/>";

// Expected issue in the "level where msg" form that run_list builds. The message covers both
// causes, an unconvertible condition and an unsupported style, so a row's label tells which is
// meant.
std::string manual(const std::string& name) { return "manual B3 条件高亮「" + name + "」未转换(结构化条件/不支持的样式,需手工配)"; }
// Expected issue for a highlight that was converted with the assumed flag still set; the item
// exists as well, unlike with manual().
std::string info(const std::string& name) {
  return "info B3 条件高亮「" + name + "」已按推定运算符语义(=/≠/>/≥/</≤)自动转换,建议抽查颜色方向";
}

// Both lists hold plain strings, so a failed comparison prints the full expected and actual
// results instead of opaque structs.
struct ListResult {
  std::vector<std::string> items;   // "name: expr | contents..."
  std::vector<std::string> issues;  // "level where msg"
};

// Wraps the highlights in a list element, parses them into a fresh cell, and renders the items and
// issues as text. Nothing carries over between calls, so rows cannot affect one another.
ListResult run_list(const std::string& highlights) {
  Snippet s("<HighlightList>" + highlights + "</HighlightList>");
  Cell cell;
  // Row and column are zero-based: r = 2 and c = 1 appear as B3 in the expected issues.
  cell.r = 2;
  cell.c = 1;
  IssueList issues;
  parse_highlights(s.root(), cell, issues);
  ListResult out;
  // Contents follow the bar in the order the parser stored them, so a row also pins the order of
  // several actions.
  for (const RenderItem& item : cell.highlights) {
    std::string line = item.name + ": " + item.expr + " |";
    for (const RenderContent& c : item.contents) line += " " + describe(c);
    out.items.push_back(line);
  }
  // The level is part of the text, so a manual report cannot pass for an info or degraded one.
  for (const Issue& i : issues) out.issues.push_back(std::string(level_text(i.level)) + " " + i.where + " " + i.msg);
  return out;
}

// A highlight ends in one of three ways: an item without issues, an item with an info or degraded
// issue, or no item and a manual issue. Each row states both lists, which also catches a highlight
// that is converted and reported as failed at once.
TEST(ParseHighlights, ConvertedOrReported) {
  struct Case {
    const char* label;
    std::string xml;
    std::vector<std::string> items;
    std::vector<std::string> issues;
  };
  // Formulas are trimmed, $$$ becomes $$value and = becomes ==. FIND gains + 1 because its source
  // result counts from 1: a match at index 0 must still satisfy "> 0". Its start argument is
  // dropped, hence the degraded issue, but a later comparison that replaces the formula removes
  // that issue too. With several conditions, an unmapped formula discards an earlier comparison,
  // while an unknown class leaves it alone. The assumed flag survives a following formula but is
  // cleared by an empty list. An unnamed highlight gets the item name 条件, yet its issue shows
  // empty brackets.
  const std::vector<Case> cases = {
      {"empty list condition applies always, no issue", highlight("总是", kEmptyList + kRedFill),
       {"总是: true | background/cell bg=#FF0000"}, {}},
      {"list with sub-conditions", highlight("组合", R"(<Condition class="com.fr.data.condition.ListCondition"><JoinCondition><Condition class="x.ObjectCondition"/></JoinCondition></Condition>)" + kRedFill),
       {}, {manual("组合")}},
      {"comparison: item and info issue", highlight("低于", compare("4", "D", "-2.5") + kRedFill),
       {"低于: $$value < -2.5 | background/cell bg=#FF0000"}, {info("低于")}},
      {"formula with mapped functions", highlight("空值", formula(" LEN($$$) = 0 ") + kRedFill),
       {"空值: length($$value) == 0 | background/cell bg=#FF0000"}, {}},
      {"formula with an unmapped function", highlight("值", formula("VALUE($$$) > 1") + kRedFill), {}, {manual("值")}},
      {"formula whose meaning changed: converted and reported",
       highlight("含", formula("FIND('-', $$$, $n) > 0") + kRedFill),
       {"含: (find($$value, '-') + 1) > 0 | background/cell bg=#FF0000"},
       {"degraded B3 公式 FIND('-', $$value, $n) 与源公式语义不同:起始位置未转换,目标从头查找"}},
      {"changed formula, then a comparison: nothing to report",
       highlight("换", formula("FIND('-', $$$, $n) > 0") + compare("0", "I", "5") + kRedFill),
       {"换: $$value == 5 | background/cell bg=#FF0000"}, {info("换")}},
      {"formula without text", highlight("空", "<Condition class=\"x.FormulaCondition\"><Formula/></Condition>" + kRedFill),
       {}, {manual("空")}},
      {"formula of blanks only", highlight("空白", formula("   ") + kRedFill), {}, {manual("空白")}},
      {"no understood action", highlight("列宽", kEmptyList + kColWidth), {}, {manual("列宽")}},
      {"a plain font action is enough", highlight("字体", kEmptyList + kColWidth + kPlainFont),
       {"字体: true | font/cell"}, {}},
      {"unnamed and unconvertible", highlight("", compare("9", "I", "1") + kRedFill), {}, {manual("")}},
      {"unnamed and converted", highlight("", compare("2", "I", "1") + kRedFill),
       {"条件: $$value > 1 | background/cell bg=#FF0000"}, {info("")}},
      {"blank name counts as none", highlight(" ", kEmptyList + kRedFill), {"条件: true | background/cell bg=#FF0000"}, {}},
      {"contents in action order", highlight("多", kEmptyList + kPlainFont + kRedFill),
       {"多: true | font/cell background/cell bg=#FF0000"}, {}},
      // several conditions: the last one that yields an expression decides
      {"unmapped formula, then a comparison", highlight("二", formula("VALUE($$$)") + compare("0", "I", "5") + kRedFill),
       {"二: $$value == 5 | background/cell bg=#FF0000"}, {info("二")}},
      {"comparison, then an unmapped formula", highlight("三", compare("0", "I", "5") + formula("VALUE($$$)") + kRedFill),
       {}, {manual("三")}},
      {"comparison, then a mapped formula: still assumed",
       highlight("四", compare("0", "I", "5") + formula("$$$ > 2") + kRedFill),
       {"四: $$value > 2 | background/cell bg=#FF0000"}, {info("四")}},
      {"comparison, then an empty list: no longer assumed", highlight("五", compare("0", "I", "5") + kEmptyList + kRedFill),
       {"五: true | background/cell bg=#FF0000"}, {}},
      {"comparison, then an unknown condition changes nothing",
       highlight("六", compare("0", "I", "5") + R"(<Condition class="x.CustomCondition"/>)" + kRedFill),
       {"六: $$value == 5 | background/cell bg=#FF0000"}, {info("六")}},
  };
  // Labels rather than the long XML identify a failing row.
  for (const auto& c : cases) {
    ListResult r = run_list(c.xml);
    EXPECT_EQ(r.items, c.items) << c.label;
    EXPECT_EQ(r.issues, c.issues) << c.label;
  }
}

// A highlight that cannot be converted must not stop the ones after it: 乙 has no supported action
// and leaves just an issue, 丙 still becomes an item. The unrelated Other element produces neither
// an item nor an issue.
TEST(ParseHighlights, EachHighlightInOrderOthersIgnored) {
  ListResult r = run_list(highlight("甲", compare("2", "I", "100") + kRedFill) + "<Other/>" +
                          highlight("乙", kEmptyList + kColWidth) + highlight("丙", kEmptyList + kPlainFont));
  EXPECT_EQ(r.items, (std::vector<std::string>{"甲: $$value > 100 | background/cell bg=#FF0000", "丙: true | font/cell"}));
  // 丙 has no entry because its empty list condition involves no assumed operator.
  EXPECT_EQ(r.issues, (std::vector<std::string>{info("甲"), manual("乙")}));
}

}  // namespace
}  // namespace lorvex
