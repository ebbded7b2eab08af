// Tests: what a parameter panel's widgets carry into the query form beyond
// their place: values held by labels, fixed dates, formula defaults, hidden,
// disabled and single-checkbox widgets, multi-value defaults, button
// captions, panels the source never shows and the older cell-grid panel.

#include <gtest/gtest.h>

#include "convert/text/json_text.h"
#include "tests/convert/reader/query_panel_fixtures.h"

namespace lorvex {
namespace {

using test::custom_dict;
using test::free_label;
using test::panel_xml;
using test::read_panel;
using test::widget;

// Builds small parameter panels as XML text, reads them with read_panel and compares the
// components, the parameter meta and the issues with literal expectations. The helpers here write
// the value element of a widget, as a formula or as plain text, and the cases put it in the
// widget's body, often after an attribute element such as kHidden. Most cases compare the complete
// issue list in document order, so a finding that is extra, missing or moved fails them as well.
// The first case passes its own datasets, because labels become parameters there through the names
// used in the SQL; the others read against an empty dataset map.
std::string formula_value(const std::string& formula) {
  return "<widgetValue><O t=\"Formula\" class=\"Formula\"><Attributes><![CDATA[" + formula +
         "]]></Attributes></O></widgetValue>";
}

// An empty t leaves the attribute out altogether, giving a value with no declared type; "Date" and
// "B" are the types the cases below pass.
std::string plain_value(const std::string& text, const std::string& t = "") {
  return "<widgetValue><O" + (t.empty() ? "" : " t=\"" + t + "\"") + "><![CDATA[" + text + "]]></O></widgetValue>";
}

const std::string kHidden = "<WidgetAttr invisible=\"true\"/>";

// The one finding a case expects, or none when its message is empty.
IssueList finding_if(FindingLevel level, const std::string& where, const std::string& msg) {
  // An empty message becomes an empty list, so comparing it with all of a panel's issues also
  // proves that nothing was reported.
  if (msg.empty()) return {};
  return {Issue{level, where, msg}};
}

// Matches the place exactly and keeps the order, for a case that checks one place and leaves
// findings elsewhere unasserted.
IssueList issues_at(const QueryPanel& p, const std::string& where) {
  IssueList out;
  for (const Issue& i : p.issues) {
    if (i.where == where) out.push_back(i);
  }
  return out;
}

// Three hidden labels carry formulas and bear names the SQL uses as placeholders, so each becomes
// a parameter with that formula as its default. The label named time matches ${TIME} although the
// case differs. label1 occurs in no SQL and stays an ordinary caption.
TEST(PanelWidgets, LabelThatHoldsAValueSetsTheParameterItIsNamedAfter) {
  DatasetMap datasets;
  Dataset& main = datasets.fresh("main");
  main.name = "main";
  main.sql = "SELECT * FROM t WHERE ym = '${TIME}' AND org = '${org_name}' AND w = '${who}'";
  // A plain default already exists for time in the dataset; the panel's parameter must still carry
  // the label's formula rather than 20180623.
  main.defaults.set("time", "20180623");
  auto p = read_panel(panel_xml(widget("Label", "time", "", 0, 0, 80, 20, kHidden + formula_value("=REPLACE($yearmonth,'-','')")) +
                                widget("Label", "label1", "", 0, 30, 80, 20, plain_value("日期：")) +
                                widget("Label", "org_name", "", 0, 60, 80, 20, formula_value("=sql(\"HR\",\"select 1\",1)")) +
                                widget("Label", "who", "", 0, 90, 80, 20, formula_value("=SQL($org, $dept)"))),
                      datasets);
  // Only the caption label stays in the form.
  ASSERT_EQ(p->components.size(), 1u);
  // The text component holds the plain value as its content; the label's name label1 does not
  // appear in it.
  EXPECT_EQ(json_inline(p->components[0].props), R"({"content": "日期："})");
  const ParamMeta* time = p->meta.find("time");
  ASSERT_TRUE(time);
  EXPECT_EQ(time->datatype, "String");
  // The leading equals sign is gone and REPLACE has become replace, while the arguments are left
  // as written.
  EXPECT_EQ(time->default_, "replace($yearmonth,'-','')");
  EXPECT_TRUE(time->default_expr);
  // A label's name alone does not make a parameter: no placeholder in the datasets asks for
  // label1.
  EXPECT_FALSE(p->meta.contains("label1"));
  // An unmapped function does not empty the default; the formula is kept, without its equals sign,
  // beside the manual finding.
  EXPECT_EQ(p->meta.find("org_name")->default_, "sql(\"HR\",\"select 1\",1)");
  const IssueList expected = {
      {FindingLevel::manual, "查询面板:org_name",
       "参数 org_name 的值来自标签公式,公式含未映射函数 sql,需手工处理:=sql(\"HR\",\"select 1\",1)"},
      {FindingLevel::manual, "查询面板:who",
       "参数 who 不再随 dept、org 变化:其值来自标签公式,公式含未映射函数 SQL,需手工处理:=SQL($org, $dept)"},
  };
  // The full list is compared, so the translated formula of time must give no finding. For who the
  // message names the parameters its formula refers to, dept before org, although the formula has
  // them the other way round.
  EXPECT_EQ(p->issues, expected);
}

// Fixed dates arrive as milliseconds since 1970 and are written as local time at UTC+8.
// 1262275200000 is 16:00 on 2009-12-31 in UTC, hence 2010-01-01 at midnight; read as UTC it would
// give the wrong day, month and year.
TEST(PanelWidgets, FixedDatesAreWrittenInTheWidgetsFormat) {
  struct Case {
    std::string kind;
    std::string format_attr;
    std::string ms;
    std::string written;
    // Empty when the value must be converted without a finding.
    std::string finding;
  };
  // 1529713800000 falls at 08:30, so a format without hours loses something and is reported,
  // whereas the format with seconds keeps it all. The yyyy-MM case cuts off midnight on the first
  // of the month and expects no finding. A date typed value in a TextEditor has no format and
  // comes out as year, month and day; text that is no number passes through unchanged.
  const Case cases[] = {
      {"DateEditor", "<DateAttr/>", "1262275200000", "2010-01-01", ""},
      {"DateEditor", "<DateAttr format=\"yyyy-MM\"/>", "1262275200000", "2010-01", ""},
      {"DateEditor", "<DateAttr format=\"yyyy-MM-dd\"/>", "1529713800000", "2018-06-23",
       "默认值 1529713800000 是 2018-06-23 08:30:00(UTC+8),格式 yyyy-MM-dd 不含其时刻,已写为 2018-06-23"},
      {"DateEditor", "<DateAttr format=\"yyyy-MM-dd HH:mm:ss\"/>", "1529713800000", "2018-06-23 08:30:00", ""},
      {"TextEditor", "", "1262275200000", "2010-01-01", ""},
      {"DateEditor", "", "not a number", "not a number", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.format_attr + " " + c.ms);
    auto p = read_panel(panel_xml(widget(c.kind, "d", "", 0, 0, 100, 20, c.format_attr + plain_value(c.ms, "Date"))));
    EXPECT_EQ(p->meta.find("d")->default_, c.written);
    // The date is written out as a literal, so it must not be marked as an expression, not even
    // when the text could not be read as a number.
    EXPECT_FALSE(p->meta.find("d")->default_expr);
    EXPECT_EQ(p->issues, finding_if(FindingLevel::degraded, "查询面板:d", c.finding));
  }
}

// The same sql formula that is a manual finding on a label is only degraded on an input field,
// since the user can still see and change the value there. The second field has no name, so its
// finding is placed by its label.
TEST(PanelWidgets, DefaultFormulasAreTranslatedAndReportedLikeCells) {
  auto p = read_panel(panel_xml(widget("TextEditor", "p", "", 0, 0, 100, 20, formula_value("=sql(\"HR\",\"select 1\",1)")) +
                                widget("TextEditor", "", "编号", 0, 30, 100, 20, formula_value("=UUID(32)")) +
                                widget("DateEditor", "d", "", 0, 60, 100, 20, formula_value("=TODAY()"))));
  EXPECT_EQ(p->meta.find("p")->default_, "sql(\"HR\",\"select 1\",1)");
  // TODAY() has a mapped counterpart and becomes date(), which is why d is missing from the
  // expected findings.
  EXPECT_EQ(p->meta.find("d")->default_, "date()");
  const IssueList expected = {
      {FindingLevel::degraded, "查询面板:p", "公式含未映射函数 sql,需复核/AI:sql(\"HR\",\"select 1\",1)"},
      {FindingLevel::degraded, "查询面板:编号", "公式含未映射函数 UUID,需复核/AI:UUID(32)"},
  };
  EXPECT_EQ(p->issues, expected);
}

// Hiding a widget removes it from the form but not its parameter or default. Each hidden widget is
// reported once, in document order, and the wording depends on whether it has a parameter to keep.
TEST(PanelWidgets, HiddenWidgetsStayOutOfTheFormAndKeepTheirParameters) {
  // No dictionary stands behind these tree levels. Since the widget is hidden, the only finding
  // expected is that it is hidden, not that its levels are incomplete.
  const std::string tree = "<TreeAttr/><TreeNodeAttr/>";
  auto p = read_panel(panel_xml(widget("TextEditor", "h", "", 100, 0, 100, 20, kHidden + plain_value("x")) +
                                free_label("名称", 40, 0, 50, 20) +
                                widget("TextEditor", "narrow", "", 0, 30, 20, 20, kHidden) +
                                widget("Label", "", "", 0, 60, 50, 20, kHidden + plain_value("提示")) +
                                widget("TreeComboBoxEditor", "t", "", 0, 90, 100, 20, kHidden + tree) +
                                widget("FormSubmitButton", "", "", 300, 0, 80, 20, kHidden) +
                                widget("TextEditor", "v", "", 300, 30, 100, 20)));
  // The visible field, and the label the hidden one would have taken.
  ASSERT_EQ(p->components.size(), 2u);
  EXPECT_EQ(p->components[0].parameterName, "v");
  // Hidden widgets use up no number: the sixth widget written is the first to get an id.
  EXPECT_EQ(p->components[0].id, "qc_1");
  EXPECT_EQ(p->components[1].type, "text");
  EXPECT_EQ(p->meta.find("h")->default_, "x");
  // At 20 pixels wide, a visible box would be dropped together with its parameter; the invisible
  // attribute is considered first and keeps the parameter.
  EXPECT_TRUE(p->meta.contains("narrow"));
  EXPECT_TRUE(p->meta.contains("t"));
  const IssueList expected = {
      {FindingLevel::degraded, "查询面板:h", "控件在源模板中隐藏,未放入查询表单;参数 h 及其默认值保留"},
      {FindingLevel::degraded, "查询面板:narrow", "控件在源模板中隐藏,未放入查询表单;参数 narrow 及其默认值保留"},
      {FindingLevel::info, "查询面板:Label", "隐藏的文字标签未放入查询表单"},
      {FindingLevel::degraded, "查询面板:t", "控件在源模板中隐藏,未放入查询表单;参数 t 及其默认值保留"},
      {FindingLevel::degraded, "查询面板:FormSubmitButton", "控件在源模板中隐藏,未放入查询表单"},
  };
  // Widgets without a name are placed by their kind, Label or FormSubmitButton, and their messages
  // mention no parameter. The hidden caption is mere information, the hidden button a degraded
  // result.
  EXPECT_EQ(p->issues, expected);
}

// With no dataset asking for label0, its formula can neither set a parameter nor serve as caption
// text. The label is left out and its formula quoted in the finding instead of being shown to
// users.
TEST(PanelWidgets, FormulaLabelsAreReportedNotShownAsSource) {
  auto p = read_panel(panel_xml(widget("Label", "label0", "", 0, 0, 300, 20, formula_value("=$region + \"分公司\"")) +
                                widget("TextEditor", "v", "", 0, 30, 100, 20)));
  ASSERT_EQ(p->components.size(), 1u);
  EXPECT_EQ(p->components[0].parameterName, "v");
  EXPECT_FALSE(p->meta.contains("label0"));
  EXPECT_EQ(p->issues, (IssueList{{FindingLevel::degraded, "查询面板:label0",
                                   "文字标签的值是公式,查询表单的文字只能是固定文字,未转换:=$region + \"分公司\""}}));
}

// A multi-value default is split at the widget's own delimiter and joined again with commas.
// Delimiters other than a comma, with or without quotes, need a manual finding, because SQL may
// rely on them to build its list.
TEST(PanelWidgets, MultiValueDefaultsAreSplitAndOddDelimitersReported) {
  struct Case {
    std::string kind;
    std::string body;
    // nullopt means the parameter has no default at all, which is different from an empty one.
    OptText written;
    std::string finding;
  };
  const std::string odd = "多选参数 m 的分隔符是「' OR '」,查询表单按值列表传参,引用它的 SQL 若靠此分隔符拼接需手工改写";
  // In the first case the quotes of the delimiter are escaped in the value, and the backslashes
  // must vanish with them: three items remain, MA, GL and XL. Without a delimiter attribute a
  // comma is assumed. An odd delimiter is reported even when there is no value to split. The last
  // kind, ComboBox, takes a single value, so its text stays as it is and its delimiter is ignored.
  const Case cases[] = {
      {"ComboCheckBox", "<RAAttr delimiter=\"&apos;,&apos;\" isArray=\"false\"/>" + plain_value(R"(MA\',\'GL\',\'XL)"),
       "MA,GL,XL", ""},
      {"CheckBoxGroup", "<RAAttr isArray=\"false\"/>" + plain_value("1,2"), "1,2", ""},
      {"ComboCheckBox", plain_value("a,b"), "a,b", ""},
      {"ComboCheckBox", "<RAAttr delimiter=\"&apos; OR &apos;\"/>" + plain_value("a' OR 'b"), "a,b", odd},
      {"CheckBoxGroup", "<RAAttr delimiter=\"&apos; OR &apos;\"/>", std::nullopt, odd},
      {"ComboBox", "<RAAttr delimiter=\"&apos;,&apos;\"/>" + plain_value("a','b"), "a','b", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.body);
    auto p = read_panel(panel_xml(widget(c.kind, "m", "", 0, 0, 100, 20, c.body)));
    EXPECT_EQ(p->meta.find("m")->default_, c.written);
    EXPECT_EQ(p->issues, finding_if(FindingLevel::manual, "查询面板:m", c.finding));
  }
}

// A lone check box becomes a checkbox group of one option, whose value is "true" and whose label
// is the caption.
TEST(PanelWidgets, SingleCheckBoxKeepsItsCaptionAndValue) {
  auto p = read_panel(panel_xml(
      widget("CheckBox", "all", "", 0, 0, 40, 20, "<Text><![CDATA[全选]]></Text>" + plain_value("false", "B")) +
      widget("CheckBox", "mine", "只看本部", 0, 30, 40, 20, plain_value("true", "B"))));
  ASSERT_EQ(p->components.size(), 2u);
  EXPECT_EQ(p->components[0].type, "checkbox");
  EXPECT_EQ(json_inline(p->components[0].props),
            R"({"optionsBindingType": "custom", "customBinding": [{"value": "true", "label": "全选"}]})");
  EXPECT_EQ(p->components[0].position.width, 82);  // 16 + 34 + 2 × 16: the caption shows
  // The default stays "false" although the only option is "true", so the box starts unticked.
  EXPECT_EQ(p->meta.find("all")->default_, "false");
  // With no Text element, the caption comes from the widget's label instead.
  EXPECT_EQ(p->components[1].props["customBinding"][0]["label"], "只看本部");
  EXPECT_EQ(p->meta.find("mine")->default_, "true");
}

// P_PX and p_px are one parameter spelt as the first widget has it, and the later widget supplies
// the default 2. The other widgets check read-only fields and the captions of buttons.
TEST(PanelWidgets, ButtonCaptionsDisabledWidgetsAndNamesThatDifferInCase) {
  auto p = read_panel(panel_xml(
      widget("ComboBox", "P_PX", "", 0, 0, 100, 20, custom_dict({{"1", "一"}})) +
      widget("TextEditor", "p_px", "", 0, 30, 100, 20, plain_value("2")) +
      widget("TextEditor", "ro", "", 0, 60, 100, 20, "<WidgetAttr disabled=\"true\"/>") +
      widget("TextEditor", "gone", "", 0, 90, 100, 20, "<WidgetAttr disabled=\"true\" invisible=\"true\"/>") +
      widget("FormSubmitButton", "", "", 300, 0, 80, 20, "<Text><![CDATA[批量下载]]></Text>") +
      widget("FormSubmitButton", "", "", 300, 30, 80, 20, "<Text><![CDATA[ ]]></Text>")));
  // Type and parameter name are joined into one string, so a failure shows the order and the names
  // together.
  std::vector<std::string> params;
  for (const QueryComponent& c : p->components) params.push_back(c.type + ":" + c.parameterName);
  // Both spellings remain as separate controls on the one parameter. The widget that is disabled
  // and hidden is absent, and buttons carry no parameter name.
  EXPECT_EQ(params, (std::vector<std::string>{"select:P_PX", "input:P_PX", "input:ro", "query:", "query:"}));
  std::vector<std::string> names;
  for (const auto& [name, meta] : p->meta) names.push_back(name);
  // The invisible field gone is still listed as a parameter, in its document place.
  EXPECT_EQ(names, (std::vector<std::string>{"P_PX", "ro", "gone"}));
  EXPECT_EQ(p->meta.find("P_PX")->default_, "2");
  EXPECT_EQ(p->components[3].props["buttonText"], "批量下载");
  // A caption of blanks counts as none, and the button falls back to its standard text.
  EXPECT_EQ(p->components[4].props["buttonText"], "查询");
  const IssueList expected = {
      {FindingLevel::degraded, "查询面板:ro", "控件在源模板中不可编辑,查询表单无只读设置,转换后可以修改,需复核"},
      {FindingLevel::degraded, "查询面板:gone", "控件在源模板中隐藏,未放入查询表单;参数 gone 及其默认值保留"},
  };
  // For a widget both disabled and hidden only the hiding is reported; a read-only warning would
  // concern a field that nobody sees.
  EXPECT_EQ(p->issues, expected);
}

// With showWindow false there is no form to fill in, so components, date rules and the delay all
// go, while parameters and defaults stay.
TEST(PanelWidgets, PanelTheSourceNeverShowsGivesNoForm) {
  // One hidden field, a start and end date and a button: enough to show that each part of the form
  // disappears or returns with showWindow.
  const std::string widgets = widget("TextEditor", "a", "", 0, 0, 100, 20, kHidden + plain_value("1")) +
                              widget("DateEditor", "start", "", 0, 30, 100, 20) +
                              widget("DateEditor", "end", "", 150, 30, 100, 20) +
                              widget("FormSubmitButton", "", "", 300, 0, 80, 20);
  auto p = read_panel(panel_xml(widgets, "<Attributes showWindow=\"false\" delayPlaying=\"true\"/>"));
  EXPECT_TRUE(p->components.empty());
  EXPECT_TRUE(p->validations.empty());
  // delayPlaying is true in the source, but waiting for a query button that does not exist would
  // leave the report without data.
  EXPECT_FALSE(p->delay);
  EXPECT_EQ(p->meta.find("a")->default_, "1");
  // One finding covers the whole panel; the hidden field a gets none of its own here.
  EXPECT_EQ(p->issues, (IssueList{{FindingLevel::info, "查询面板",
                                   "源模板不显示参数面板(showWindow=false),未生成查询表单;参数及其默认值保留,报表打开即取数"}}));

  // Shown, the same panel keeps its form and its delay.
  auto shown = read_panel(panel_xml(widgets, "<Attributes showWindow=\"true\" delayPlaying=\"true\"/>"));
  // Two dates and the button; the first widget is hidden in its own right and stays out.
  EXPECT_EQ(shown->components.size(), 3u);
  EXPECT_TRUE(shown->delay);
  // The fields named start and end form one date order rule.
  EXPECT_EQ(shown->validations.size(), 1u);
}

// Positions come from summing column widths and row heights. 3048000 stands for 80 pixels, so
// 38100 units make one pixel, and the second column starts at x 80, the second row at y 10.
TEST(PanelWidgets, OlderGridPanelsPlaceTheirWidgetsByCell) {
  // Columns of 80 and 140 pixels and the default 72; rows of 10 and 23 and the default 19.
  const std::string xml =
      "<WorkBook><ReportParameterAttr><Attributes showWindow=\"true\"/>"
      "<ParameterUI class=\"com.fr.report.parameter.CustomParameterUI\">"
      "<RowHeight defaultValue=\"723900\"><![CDATA[381000,876300]]></RowHeight>"
      "<ColumnWidth defaultValue=\"2743200\"><![CDATA[3048000,5334000]]></ColumnWidth><CellElementList>"
      "<C c=\"0\" r=\"1\"><O><![CDATA[地区:]]></O></C>"
      "<C c=\"1\" r=\"1\"><O><![CDATA[华北]]></O><Widget class=\"com.fr.report.web.ui.ComboBox\">"
      "<WidgetName name=\"地区\"/><WidgetAttr/>" +
      custom_dict({{"华北", "华北"}}) +
      "</Widget></C>"
      "<C c=\"2\" r=\"1\"><Widget class=\"com.fr.report.web.ui.impl.form.FormSubmitButton\"><Text><![CDATA[查询]]></Text>"
      "</Widget></C>"
      "<C c=\"0\" r=\"2\" cs=\"2\"><O t=\"Formula\" class=\"Formula\"><Attributes><![CDATA[=$a]]></Attributes></O></C>"
      "<C c=\"0\" r=\"3\"><Expand/></C>"
      "</CellElementList></ParameterUI></ReportParameterAttr></WorkBook>";
  auto p = read_panel(xml);
  // The formula cell and the cell without value or widget add no component; the caption cell joins
  // the select.
  ASSERT_EQ(p->components.size(), 2u);
  EXPECT_EQ(p->components[0].type, "select");
  EXPECT_EQ(p->components[0].label, "地区:");
  EXPECT_EQ(p->components[0].parameterName, "地区");
  EXPECT_EQ(p->components[0].position, (Position{0, 6, 220, 23}));  // label and field, moved up by 4
  EXPECT_EQ(p->components[1].type, "query");
  // The button's own column starts at 220, but a submit button goes 12 pixels to the right of the
  // last field on its row: 220 + 12 = 232.
  EXPECT_EQ(p->components[1].position, (Position{232, 6, 72, 23}));
  // The value of the cell that holds the widget serves as the parameter's default.
  EXPECT_EQ(p->meta.find("地区")->default_, "华北");
  EXPECT_EQ(issues_at(*p, "查询面板:Label"),
            (IssueList{{FindingLevel::degraded, "查询面板:Label", "文字标签的值是公式,查询表单的文字只能是固定文字,未转换:=$a"}}));
}

}  // namespace
}  // namespace lorvex
