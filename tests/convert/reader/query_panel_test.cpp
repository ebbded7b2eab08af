// Tests: the parameter panel of a workbook as a positioned query form.

#include "convert/reader/query_panel.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "convert/reader/errors.h"
#include "convert/text/json_text.h"
#include "support/template_parse.h"
#include "support/test_support.h"
#include "tests/convert/reader/query_panel_fixtures.h"

namespace lorvex {
namespace {

// Reads hand-written panels into query forms and checks their layout, options, parameters, rules
// and findings. Widgets become components in document order, labels are paired with nearby fields,
// boxes taken for script helpers are dropped, and the form is moved to its margin; the expected
// positions are the result of all these steps. Exact limits are tested on both sides, such as a
// width of 34 against 35. Later cases call the small readers directly, follow a bad value through
// a whole template, and turn area trees into flat, lazy or unconverted results according to the
// SQL of their datasets.
std::string num(int64_t v) { return std::to_string(v); }

using test::custom_dict;
using test::free_label;
using test::panel_xml;
using test::read_panel;
using test::widget;

// Here ki names the column of the stored value and vi the column shown to the user; they arrive as
// valueField and labelField.
std::string table_dict(const std::string& ds, const std::string& ki, const std::string& vi) {
  return "<Dictionary class=\"com.fr.data.impl.TableDataDictionary\"><FormulaDictAttr kiName=\"" + ki +
         "\" viName=\"" + vi + "\"/><TableDataDictAttr><TableData class=\"com.fr.data.impl.NameTableData\"><Name>" +
         "<![CDATA[" + ds + "]]></Name></TableData></TableDataDictAttr></Dictionary>\n";
}

// Compares a record in its written form, which also fixes the order of the keys and shows which
// optional ones are left out.
template <class Record>
std::string json_of(const Record& r) {
  std::string out;
  append_json(out, r);
  return out;
}

// Returns the first match, or null when there is none. The pointer leads into the panel and is
// valid only as long as the panel is.
const QueryComponent* by_param(const QueryPanel& p, const std::string& name) {
  for (const auto& c : p.components) {
    if (c.parameterName == name) return &c;
  }
  return nullptr;
}

// A workbook without a panel gives a null pointer, whereas a panel without widgets gives an empty
// form; callers can tell the two apart.
TEST(QueryPanel, AbsentWithoutPanelAndDelayFlag) {
  DatasetMap datasets;
  test::XmlSnippet doc("<WorkBook><Report/></WorkBook>");
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(parse_query_panel(doc.root(), datasets), nullptr);

  EXPECT_TRUE(read_panel(panel_xml("", "<Attributes delayPlaying=\"true\"/>"))->delay);
  // The flag is compared exactly: "True" with a capital does not count as true.
  EXPECT_FALSE(read_panel(panel_xml("", "<Attributes delayPlaying=\"True\"/>"))->delay);
  auto empty = read_panel(panel_xml(""));
  EXPECT_FALSE(empty->delay);
  EXPECT_TRUE(empty->components.empty());
  EXPECT_TRUE(empty->issues.empty());
}

// The joined component spans both widgets: from the label's left edge at 10 to the field's right
// edge at 180, so 170 wide. Its corner then moves from 10, 10 to the margin at 6, 6. The label may
// follow its field in the document.
TEST(QueryPanel, LabelJoinsItsFieldAndFormMovesToMargin) {
  auto p = read_panel(panel_xml(widget("TextEditor", "kaishi", "", 100, 10, 80, 21) +
                                free_label("开始日期", 10, 10, 80, 21)));
  ASSERT_EQ(p->components.size(), 1u);
  EXPECT_EQ(json_of(p->components[0]),
            R"({"id": "qc_1", "type": "input", "label": "开始日期", "parameterName": "kaishi", )"
            R"("position": {"x": 6, "y": 6, "width": 170, "height": 21}, "props": {}, )"
            R"("style": {"showLabel": true, "labelPosition": "left"}})");
  ASSERT_TRUE(p->meta.find("kaishi"));
  EXPECT_EQ(p->meta.find("kaishi")->datatype, "String");
}

// A label may overlap its field by up to 12 pixels or end up to 80 before it, and their centre
// lines may be at most 16 apart. Each limit is tried at the last value that pairs and just beyond
// it.
TEST(QueryPanel, LabelPairingBounds) {
  // Field at x 200 (centre line 110); the label is 50 wide and ends gap pixels before it.
  struct Case {
    // Negative when the label reaches into the field.
    int64_t gap;
    int64_t label_y;
    int64_t label_h;
    bool pairs;
  };
  const Case cases[] = {
      {-12, 100, 20, true}, {-13, 100, 20, false}, {80, 100, 20, true},   {81, 100, 20, false},
      {0, 116, 20, true},   {0, 84, 20, true},     {0, 116, 21, false},  // centre lines 16, -16, 16.5 apart
  };
  for (const Case& c : cases) {
    // The label's right edge is 150 - gap + 50, that is 200 - gap, which leaves exactly gap pixels
    // before the field at 200.
    auto p = read_panel(panel_xml(widget("TextEditor", "f", "", 200, 100, 100, 20) +
                                  free_label("L", 150 - c.gap, c.label_y, 50, c.label_h)));
    SCOPED_TRACE("gap " + num(c.gap) + " label y " + num(c.label_y) + " h " + num(c.label_h));
    // A label that finds no field remains as a second component, so the count alone shows whether
    // the two were joined.
    EXPECT_EQ(p->components.size(), c.pairs ? 1u : 2u);
    EXPECT_EQ(p->components[0].label, c.pairs ? "L" : "");
  }
}

TEST(QueryPanel, LabelsServedFirstComeAndNearestWins) {
  // 甲 ends at 250: gap 50 to the first field, 10 to the second; the first
  // field in the document takes it (近 ties with it at gap 50 and comes later).
  // The second field then picks the nearer of 远 (gap 40) and 近 (gap 10); the
  // labels left over become text components after all fields.
  auto p = read_panel(panel_xml(widget("TextEditor", "a", "", 300, 0, 60, 20) +
                                widget("TextEditor", "b", "own", 260, 10, 40, 20) +
                                free_label(" 甲 ", 200, 0, 50, 20) + free_label("远", 160, 10, 60, 20) +
                                free_label("近", 200, 14, 50, 20) + free_label("", 0, 200, 50, 20)));
  // Two fields and the two labels no field took. The empty label at x 0 also keeps the form from
  // being moved left.
  ASSERT_EQ(p->components.size(), 4u);
  // Blanks around a label's text are trimmed.
  EXPECT_EQ(p->components[0].label, "甲");
  // From the label's left edge at 200 to the field's right edge at 360, hence 160 wide.
  EXPECT_EQ(p->components[0].position, (Position{200, 0, 160, 20}));
  // The paired label replaces the field's own label, "own".
  EXPECT_EQ(p->components[1].label, "近");
  // Only the horizontal extent grows to take in the label. The field keeps its y of 10 and its
  // height, although the label sits at 14.
  EXPECT_EQ(p->components[1].position, (Position{200, 10, 100, 20}));
  EXPECT_EQ(p->components[2].id, "qc_3");
  EXPECT_EQ(p->components[2].type, "text");
  EXPECT_EQ(json_of(p->components[2]), R"({"id": "qc_3", "type": "text", "label": "", "parameterName": "", )"
                                       R"("position": {"x": 160, "y": 10, "width": 60, "height": 20}, )"
                                       R"("props": {"content": "远"}})");
  EXPECT_EQ(p->components[3].id, "qc_4");
  // A label widget without text falls back to its own (empty) label.
  EXPECT_EQ(json_inline(p->components[3].props), R"({"content": ""})");
}

// An empty label is still joined and widens the field, from x 5 to 110, but has no text to replace
// the field's own label, which is trimmed.
TEST(QueryPanel, EmptyLabelTextKeepsTheFieldsOwnLabel) {
  auto p = read_panel(panel_xml(widget("TextEditor", "a", " 名称 ", 50, 0, 60, 20) + free_label("", 5, 0, 40, 20)));
  ASSERT_EQ(p->components.size(), 1u);
  EXPECT_EQ(p->components[0].label, "名称");
  EXPECT_EQ(p->components[0].position, (Position{5, 0, 105, 20}));
}

// A submit button is placed by the fields around it: on a row it goes 12 pixels right of that
// row's last field, between rows 12 pixels right of the widest field, and with no fields it stays
// put.
TEST(QueryPanel, SubmitButtonPlacement) {
  // Alone (with a stray label to hold the margin): keeps its x.
  auto alone = read_panel(panel_xml(widget("FormSubmitButton", "go", "", 500, 200, 80, 21) +
                                    free_label("x", 0, 0, 10, 10)));
  ASSERT_EQ(alone->components.size(), 2u);
  EXPECT_EQ(json_of(alone->components[0]),
            R"({"id": "qc_1", "type": "query", "label": "", "parameterName": "", )"
            R"("position": {"x": 500, "y": 200, "width": 80, "height": 21}, "props": {"buttonText": "查询"}})");
  // The button has the name go, yet it makes no parameter.
  EXPECT_TRUE(alone->meta.empty());

  // Two fields end at 100 and 250 on the first row, and a wide one ends at 400 on a lower row, so
  // the two ways of finding the rightmost field give different results.
  const std::string fields = widget("TextEditor", "a", "A", 0, 0, 100, 20) +
                             widget("TextEditor", "b", "B", 150, 0, 100, 20) +
                             widget("TextEditor", "c", "C", 0, 100, 400, 20);
  // On the first row: right of the rightmost field of that row.
  auto row = read_panel(panel_xml(fields + widget("FormSubmitButton", "", "", 10, 2, 80, 20)));
  // 250 + 12; the wide field lower down does not count, and the button's own x of 10 is ignored.
  EXPECT_EQ(row->components[3].position.x, 262);
  // On no row: right of the rightmost field of all.
  auto none = read_panel(panel_xml(fields + widget("FormSubmitButton", "", "", 10, 50, 80, 20)));
  // 400 + 12, because y 50 lies on neither row.
  EXPECT_EQ(none->components[3].position.x, 412);
}

// Inputs up to 34 pixels wide are taken for script helpers and dropped with their parameters; 35
// is the first width that stays.
TEST(QueryPanel, NarrowHiddenInputsAreDropped) {
  auto p = read_panel(panel_xml(widget("TextEditor", "h", "", 0, 0, 20, 20) +
                                widget("NumberEditor", "n34", "", 0, 30, 34, 20) +
                                widget("NumberEditor", "n35", "", 0, 60, 35, 20)));
  ASSERT_EQ(p->components.size(), 1u);
  EXPECT_EQ(p->components[0].parameterName, "n35");
  // The narrow boxes are dropped before ids are given out, so the first survivor is qc_1.
  EXPECT_EQ(p->components[0].id, "qc_1");
  EXPECT_FALSE(p->meta.contains("h"));
  EXPECT_FALSE(p->meta.contains("n34"));
  EXPECT_EQ(p->meta.find("n35")->datatype, "Number");
  ASSERT_EQ(p->issues.size(), 2u);
  EXPECT_EQ(p->issues[0], (Issue{FindingLevel::info, "查询面板:h", "隐藏辅助控件(宽 20px,多为JS驱动)已自动跳过渲染,如需可在设计器补回"}));
  EXPECT_EQ(p->issues[1].msg, "隐藏辅助控件(宽 34px,多为JS驱动)已自动跳过渲染,如需可在设计器补回");
}

// The lower edge of the labelled fields, plus 8 pixels, is the limit: with a bottom of 20, a box
// at y 28 stays and one at 29 goes. A label of blanks counts as no label.
TEST(QueryPanel, UnlabelledBoxesBelowTheFormAreDropped) {
  auto p = read_panel(panel_xml(widget("TextEditor", "a", "A", 0, 0, 100, 20) +       // bottom 20
                                widget("NumberEditor", "aux", " ", 0, 29, 100, 20) +  // 29 > 28: dropped
                                widget("TextEditor", "keep", "", 0, 28, 100, 20) +
                                widget("TextEditor", "", "", 0, 90, 100, 20)));
  ASSERT_EQ(p->components.size(), 2u);
  EXPECT_EQ(p->components[0].id, "qc_1");
  // The second widget had taken qc_2 before it was dropped, so the ids keep a gap. Narrow boxes,
  // by contrast, leave none.
  EXPECT_EQ(p->components[1].id, "qc_3");
  EXPECT_EQ(p->components[1].parameterName, "keep");
  // Unlike a narrow box, a box dropped for its position keeps its parameter.
  EXPECT_TRUE(p->meta.contains("aux"));
  ASSERT_EQ(p->issues.size(), 2u);
  EXPECT_EQ(p->issues[0], (Issue{FindingLevel::info, "查询面板:aux", "主控件带下方的无标签输入(疑帆软JS隐藏辅助框)已自动跳过渲染"}));
  // A box with neither name nor label is reported under a general word for helper boxes.
  EXPECT_EQ(p->issues[1].where, "查询面板:辅助框");

  // Without any labelled field there is no bottom and nothing is dropped.
  auto unlabelled = read_panel(panel_xml(widget("TextEditor", "x", "", 0, 0, 100, 20) +
                                         widget("TextEditor", "y", "", 0, 300, 100, 20)));
  EXPECT_EQ(unlabelled->components.size(), 2u);
}

// The picker and the data type are derived separately from the format, and a missing or empty
// format falls back to yyyy-MM-dd.
TEST(QueryPanel, DateFormatsPickersAndDataTypes) {
  struct Case {
    std::string date_attr;
    std::string format;
    std::string picker;
    std::string datatype;
  };
  // Only three spellings of year and month give the month picker; yyyy-M falls back to the date
  // picker. With hh in place of HH the picker is still datetime but the data type stays Date, so
  // the two columns cannot be merged into one.
  const Case cases[] = {
      {"<DateAttr format=\"yyyy-MM\"/>", "yyyy-MM", "month", "Date"},
      {"<DateAttr format=\"yyyy/MM\"/>", "yyyy/MM", "month", "Date"},
      {"<DateAttr format=\"yyyyMM\"/>", "yyyyMM", "month", "Date"},
      {"<DateAttr format=\"yyyy-M\"/>", "yyyy-M", "date", "Date"},
      {"<DateAttr format=\"yyyy-MM-dd HH:mm:ss\"/>", "yyyy-MM-dd HH:mm:ss", "datetime", "DateTime"},
      {"<DateAttr format=\"yyyy-MM-dd hh:mm\"/>", "yyyy-MM-dd hh:mm", "datetime", "Date"},
      {"<DateAttr format=\"\"/>", "yyyy-MM-dd", "date", "Date"},
      {"<DateAttr/>", "yyyy-MM-dd", "date", "Date"},
      {"", "yyyy-MM-dd", "date", "Date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date_attr);
    auto p = read_panel(panel_xml(widget("DateEditor", "d", "", 0, 0, 100, 20, c.date_attr)));
    ASSERT_EQ(p->components.size(), 1u);
    // One format is used both for display and for the value sent, so c.format appears twice.
    EXPECT_EQ(json_inline(p->components[0].props), R"({"format": ")" + c.format + R"(", "valueFormat": ")" +
                                                       c.format + R"(", "datePickerType": ")" + c.picker + R"("})");
    EXPECT_EQ(p->meta.find("d")->datatype, c.datatype);
  }
  // The blanks around false are trimmed before it is compared.
  auto required = read_panel(
      panel_xml(widget("DateEditor", "d", "", 0, 0, 100, 20, "<allowBlank><![CDATA[ false ]]></allowBlank>")));
  EXPECT_EQ(json_inline(required->components[0].props),
            R"({"required": true, "format": "yyyy-MM-dd", "valueFormat": "yyyy-MM-dd", "datePickerType": "date"})");
  // Being required is recorded twice, in the component's props and in the parameter's meta, and
  // both must agree.
  EXPECT_TRUE(required->meta.find("d")->required);
}

// Covers how a value element becomes a default: missing, empty, dated, and the two ways of writing
// a formula.
TEST(QueryPanel, WidgetDefaults) {
  struct Case {
    std::string body;
    // nullopt is no default; an empty string is a default that happens to be empty.
    OptText value;
    bool expr;
  };
  // An element with no O inside gives no default, while an empty O gives an empty one.
  // 1529683200000 is midnight on 2018-06-23 at UTC+8, with the blanks around it ignored. Both
  // equals signs of the first formula are removed before today() becomes date(). The last case has
  // no t and no Attributes element: its class alone marks it as a formula.
  const Case cases[] = {
      {"", std::nullopt, false},
      {"<widgetValue/>", std::nullopt, false},
      {"<widgetValue><O><![CDATA[]]></O></widgetValue>", "", false},
      {"<widgetValue><O t=\"Date\">  1529683200000 </O></widgetValue>", "2018-06-23", false},
      {"<widgetValue><O t=\"Formula\" class=\"Formula\"><Attributes><![CDATA[ == today() ]]></Attributes></O>"
       "</widgetValue>",
       "date()", true},
      {"<widgetValue><O class=\"Formula\">=$a</O></widgetValue>", "$a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto p = read_panel(panel_xml(widget("TextEditor", "v", "", 0, 0, 100, 20, c.body)));
    const ParamMeta* m = p->meta.find("v");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->default_, c.value);
    EXPECT_EQ(m->default_expr, c.expr);
  }
}

// When a name returns, the later widget replaces the meta but the entry keeps its first place, so
// a comes before b and yet is a Number.
TEST(QueryPanel, MetaKeepsFirstPlaceOfARepeatedName) {
  auto p = read_panel(panel_xml(widget("TextEditor", "a", "", 0, 0, 100, 20) +
                                widget("TextEditor", "b", "", 0, 30, 100, 20) +
                                widget("NumberEditor", "a", "", 0, 60, 100, 20)));
  std::vector<std::string> names;
  for (const auto& [name, meta] : p->meta) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p->meta.find("a")->datatype, "Number");
}

// Date fields are recognised as start or end by words in their name or label, whatever the letter
// case of the name, and paired into rules.
TEST(QueryPanel, DateOrderRules) {
  auto date = [](const std::string& name, const std::string& label, int64_t x) {
    return widget("DateEditor", name, label, x, 0, 80, 20);
  };
  // Flattens each rule to one line, so that a failure shows the pairing and the message together.
  auto rules = [](const QueryPanel& p) {
    std::vector<std::string> out;
    for (const auto& r : p.validations) out.push_back(r.type + " " + r.start + " " + r.end + " " + r.message);
    return out;
  };
  // Starts and ends are paired by x; captions lose trailing colons.
  auto p = read_panel(panel_xml(date("StartA", "", 300) + date("b", "起始：：", 0) + date("JieShu1", "", 100) +
                                date("c", "截止日期:", 400)));
  // By x the starts are b at 0 and StartA at 300, the ends JieShu1 at 100 and c at 400, which
  // gives two pairs. A field without a label is named by the standard word for start or end.
  EXPECT_EQ(rules(*p), (std::vector<std::string>{"dateOrder b JieShu1 起始不能晚于结束", "dateOrder StartA c 开始不能晚于截止日期"}));
  EXPECT_EQ(json_of(p->validations[0]),
            R"({"type": "dateOrder", "start": "b", "end": "JieShu1", "message": "起始不能晚于结束"})");

  // A name with both a start and an end word has no role.
  auto both = read_panel(panel_xml(date("kaishi", "开始日期：", 0) + date("startend", "", 100) +
                                   date("jieshu", "结束日期：", 200)));
  // The field in the middle is ignored completely; counted as either role, it would make the
  // numbers unequal and cancel the rule.
  EXPECT_EQ(rules(*both), (std::vector<std::string>{"dateOrder kaishi jieshu 开始日期不能晚于结束日期"}));

  // Unequal counts give nothing; so does a date without a name.
  EXPECT_TRUE(read_panel(panel_xml(date("start1", "", 0) + date("start2", "", 100) + date("end1", "", 200)))
                  ->validations.empty());
  EXPECT_TRUE(read_panel(panel_xml(date("start1", "", 0) + date("", "结束", 200)))->validations.empty());
}

// A group with fixed options grows to the width its captions need, but not past the next field on
// its row, less a gap of 8 pixels.
TEST(QueryPanel, OptionGroupsWidenToShowTheirOptions) {
  const std::string yes_no = custom_dict({{"1", "是"}, {"0", "否"}});
  struct Case {
    std::string kind;
    int64_t width;
    std::string neighbour;
    int64_t expected;
  };
  // Two captions of one character need 116, which agrees with 16 + 2 × (34 + 16). The neighbour at
  // x 100 leaves 100 - 10 - 8 = 82. The last case is already 90 wide, more than is available, and
  // keeps its width rather than shrinking to 82.
  const Case cases[] = {
      {"RadioGroup", 40, widget("TextEditor", "n", "N", 100, 0, 50, 20), 82},   // needed 116, available 82
      {"RadioGroup", 40, widget("TextEditor", "n", "N", 100, 30, 50, 20), 116},  // not on its row
      {"CheckBoxGroup", 40, "", 116},
      {"RadioGroup", 200, "", 200},                                             // never narrower
      {"RadioGroup", 90, widget("TextEditor", "n", "N", 100, 0, 50, 20), 90},
  };
  for (const Case& c : cases) {
    auto p = read_panel(panel_xml(widget(c.kind, "r", "", 10, 0, c.width, 20, yes_no) + c.neighbour));
    EXPECT_EQ(p->components[0].position.width, c.expected) << c.kind << " " << c.width;
  }
  // A group bound to a dataset stays as it is.
  auto bound = read_panel(panel_xml(widget("RadioGroup", "r", "", 10, 0, 40, 20, table_dict("ds", "k", "v"))));
  // The options are not known while the template is read, so there are no captions to measure.
  EXPECT_EQ(bound->components[0].position.width, 40);
}

// Each axis is treated by itself. The leftmost x of 3 is already inside the margin of 6 and does
// not move right; the top y of 40 goes to 6, and everything else rises by the same 34, so 70
// becomes 36.
TEST(QueryPanel, MarginMovesOnlyUpAndLeft) {
  auto p = read_panel(panel_xml(widget("TextEditor", "a", "A", 3, 40, 100, 20) +
                                widget("TextEditor", "b", "B", 200, 70, 100, 20)));
  EXPECT_EQ(p->components[0].position, (Position{3, 6, 100, 20}));
  EXPECT_EQ(p->components[1].position, (Position{200, 36, 100, 20}));
}

// Remote search needs two things: a drop-down kind and a dataset dictionary that looks large by
// its name or the field's label. The custom list and the radio group each lack one of them, and
// the last drop-down has nothing to suggest a large dictionary.
TEST(QueryPanel, LargeDictionariesBecomeRemoteSearch) {
  auto p = read_panel(panel_xml(
      widget("ComboBox", "doc", "主治：", 0, 0, 100, 20, table_dict("dict_yisheng", "id", "name")) +
      widget("ComboCheckBox", "m", "", 0, 30, 100, 20, table_dict("DRUG_LIST", "id", "name")) +
      widget("ComboBox", "c", "医生", 0, 60, 100, 20, custom_dict({{"1", "张"}})) +
      widget("RadioGroup", "r", "医生", 0, 90, 100, 20, table_dict("dict_yisheng", "id", "name")) +
      widget("ComboBox", "plain", "科室", 0, 120, 100, 20, table_dict("dept", "id", "name"))));
  EXPECT_EQ(json_inline(by_param(*p, "doc")->props),
            R"({"optionsBindingType": "remote", "datasetBinding": {"datasetName": "dict_yisheng", "labelField": )"
            R"("name", "valueField": "id"}, "remotePageSize": 20})");
  // Recognised by the dataset's name alone, in capitals and with no label to help.
  EXPECT_EQ(by_param(*p, "m")->props["optionsBindingType"], "remote");
  EXPECT_EQ(by_param(*p, "c")->props["optionsBindingType"], "custom");
  EXPECT_EQ(by_param(*p, "r")->props["optionsBindingType"], "dataset");
  EXPECT_EQ(by_param(*p, "plain")->props["optionsBindingType"], "dataset");
  ASSERT_EQ(p->issues.size(), 2u);
  // The place is the label without its colon. The next finding, for a field with no label, uses a
  // general word for drop-downs and not the field's name.
  EXPECT_EQ(p->issues[0], (Issue{FindingLevel::info, "查询面板:主治", "大字典→远程搜索下拉(服务端按需查),输入关键字即搜"}));
  EXPECT_EQ(p->issues[1].where, "查询面板:下拉");
  // The custom list adds no dataset, and dict_yisheng, used twice, is listed once. Capitals sort
  // before small letters in the set.
  EXPECT_EQ(p->ds_used, (std::set<std::string>{"DRUG_LIST", "dept", "dict_yisheng"}));
}

// One panel with every kind of awkward widget, so that the order of the findings and the place
// each one names are checked together.
TEST(QueryPanel, WidgetIssuesAndPlaces) {
  const std::string js = "<Listener><JavaScript><Content><![CDATA[alert(1)]]></Content></JavaScript></Listener>";
  // The last three are written by hand. An InnerWidget without a class is reported with an empty
  // kind. A BoundsWidget with no InnerWidget is skipped before its bounds are read, so "oops" does
  // no harm. A Widget of another class is ignored.
  std::string widgets = widget("TextEditor", "n1", "", 0, 0, 100, 20, js) +
                        widget("FreeButton", "reset", "", 0, 30, 60, 20, js) +
                        widget("EditorHolder", "", "标签", 0, 60, 60, 20) +
                        "<Widget class=\"x$BoundsWidget\"><InnerWidget/><BoundsAttr x=\"0\" y=\"90\"/></Widget>" +
                        "<Widget class=\"x$BoundsWidget\"><BoundsAttr x=\"oops\"/></Widget>" +
                        "<Widget class=\"other\"><InnerWidget class=\"a.TextEditor\"/></Widget>";
  auto p = read_panel(panel_xml(widgets));
  ASSERT_EQ(p->components.size(), 1u);
  EXPECT_EQ(p->components[0].parameterName, "n1");
  // The free button gives two findings: one for its script, under its own name, and one for the
  // button itself, under the panel as a whole. A script does not keep the text field out of the
  // form.
  const IssueList expected = {
      {FindingLevel::manual, "查询面板:n1", "控件含自定义 JS(联动/赋值),已忽略 JS,如需请在设计器重配"},
      {FindingLevel::manual, "查询面板:reset", "控件含自定义 JS(联动/赋值),已忽略 JS,如需请在设计器重配"},
      {FindingLevel::manual, "查询面板", "FreeButton 自定义按钮(常为重置/自定义动作)未转换,需手工加"},
      {FindingLevel::manual, "查询面板:标签", "查询控件 EditorHolder 暂不支持,需手工加"},
      {FindingLevel::manual, "查询面板:", "查询控件  暂不支持,需手工加"},
  };
  EXPECT_EQ(p->issues, expected);
}

// Empty content and the bare word null do not count as a script, nor does content that starts with
// a comment, even when code follows on the next line. A comment further on changes nothing, and
// nullify() is not mistaken for null.
TEST(QueryPanel, RealScriptDetection) {
  struct Case {
    std::string content;
    bool real;
  };
  const Case cases[] = {
      {"", false},           {"  null ", false},           {"// off\nalert(1)", false},
      {"alert(1)", true},    {"\n  var a = 1; // x", true}, {"nullify()", true},
  };
  for (const Case& c : cases) {
    // The empty Content element after the listener must not hide a script found before it.
    std::string xml = "<InnerWidget><Listener><JavaScript><Content><![CDATA[" + c.content +
                      "]]></Content></JavaScript></Listener><Content/></InnerWidget>";
    test::XmlSnippet doc(xml);
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(has_real_js(doc.root()), c.real) << c.content;
  }
}

// Covers the readers on their own, above all the difference between something missing and
// something empty.
TEST(QueryPanel, BoundsAndSmallReaders) {
  test::XmlSnippet doc(
      "<W><BoundsAttr x=\"12.9\" y=\"-3.5\" width=\" 1e2 \"/><widgetValue> <O>a</O> b </widgetValue>"
      "<Empty/><widgetValue>second</widgetValue></W>");
  ASSERT_TRUE(doc.ok());
  xml::Node w = doc.root();
  // Fractions are cut towards zero, so -3.5 becomes -3 and not -4. Exponents and surrounding
  // blanks are accepted, and the missing height takes its default of 28.
  EXPECT_EQ(widget_bounds(xml::first_child(w, "BoundsAttr")), (Position{12, -3, 100, 28}));
  // With no node at all, every value takes its default.
  EXPECT_EQ(widget_bounds(xml::Node()), (Position{0, 0, 120, 28}));
  // Text is gathered from the whole of the first widgetValue, nested element included; the second
  // one is not read.
  EXPECT_EQ(widget_text(w), "a b");
  EXPECT_EQ(child_text(w, "Empty"), "");
  // An absent element gives nullopt, while the empty one above gives an empty string.
  EXPECT_EQ(child_text(w, "Missing"), std::nullopt);
  // Attributes are handed back as raw text; turning them into whole numbers is left to
  // widget_bounds.
  EXPECT_EQ(child_attr(w, "BoundsAttr", "y"), "-3.5");
  EXPECT_EQ(child_attr(w, "BoundsAttr", "height"), std::nullopt);
  EXPECT_EQ(child_attr(w, "Missing", "x"), std::nullopt);

  // A missing attribute has a default, but one that is present must be a finite number in range,
  // and an empty one already fails.
  for (const char* bad : {"abc", "", "inf", "nan", "1e300"}) {
    std::string xml = std::string("<BoundsAttr x=\"0\" height=\"") + bad + "\"/>";
    test::XmlSnippet d(xml);
    ASSERT_TRUE(d.ok());
    EXPECT_THROW(widget_bounds(d.root()), BadTemplateValue) << bad;
  }
}

// A bad coordinate is no finding on the panel: the exception passes through the reading of the
// template, so no model comes back, although the report itself is readable.
TEST(QueryPanel, UnreadableBoundsFailTheWholeTemplate) {
  std::string xml = test::workbook(test::report("s", test::text_cell(0, 0, "x")) + "<ReportParameterAttr><Layout>" +
                                   "<Widget class=\"x$BoundsWidget\"><InnerWidget class=\"a.TextEditor\"/>"
                                   "<BoundsAttr x=\"10px\"/></Widget></Layout></ReportParameterAttr>");
  EXPECT_THROW(test::parse(xml), BadTemplateValue);
}

// Datasets of a two-level area tree: province and city.
DatasetMap area_datasets(const std::string& city_sql) {
  // The province query ends in a semicolon, and the flat conversion below must work with it there.
  // The city query varies by case, since its filter decides which kind of tree is possible.
  DatasetMap ds;
  ds.set("prov", Dataset{"prov", "SELECT code, name FROM province;", "GEO", {}, {}, false, {}});
  ds.set("city", Dataset{"city", city_sql, "GEO", {}, {}, false, {}});
  return ds;
}

// Levels are given from the top down, and extra goes after them in the body, for a default or for
// allowBlank.
std::string tree_widget(const std::string& name, const std::string& label, int64_t width,
                        std::initializer_list<const char*> level_ds, const std::string& extra = "") {
  std::string body = "<TreeAttr mutiSelect=\"true\" selectLeafOnly=\"false\"/>";
  for (const char* ds : level_ds) {
    body += std::string("<TreeNodeAttr><Dictionary class=\"com.fr.data.impl.TableDataDictionary\">") +
            "<FormulaDictAttr kiName=\"code\" viName=\"name\"/><TableDataDictAttr><TableData><Name><![CDATA[" + ds +
            "]]></Name></TableData></TableDataDictAttr></Dictionary></TreeNodeAttr>";
  }
  return widget("TreeComboBoxEditor", name, label, 10, 10, width, 20, body + extra);
}

// Four readings of much the same widget: flat, flat with a starting value, lazy, and not
// convertible. Each one gets its own dataset map, so nothing an earlier reading may have added to
// it carries over.
TEST(QueryPanel, TreeDropDowns) {
  const std::string required = "<allowBlank>false</allowBlank>";
  // Flat: the city level ends in a single parent comparison.
  DatasetMap flat_ds = area_datasets("SELECT code, name, pcode FROM city c WHERE c.pcode = '${layer1}'");
  auto flat = read_panel(panel_xml(tree_widget("area", "地区", 20, {"prov", "city"}, required)), flat_ds);
  ASSERT_EQ(flat->components.size(), 1u);
  const QueryComponent& c = flat->components[0];
  EXPECT_EQ(c.type, "tree-select");
  EXPECT_EQ(c.position.width, 20);  // trees are never taken for hidden boxes
  EXPECT_TRUE(c.style);
  // The levels are replaced by one dataset, named after the parameter, whose rows hold their own
  // id and that of their parent. Multiple selection and the choice of inner nodes come from the
  // two TreeAttr attributes.
  EXPECT_EQ(json_inline(c.props),
            R"({"treeDataSourceType": "dataset", "treeDataset": {"datasetName": "tree_area", "dataStructure": "flat", )"
            R"("idField": "node_id", "parentIdField": "parent_id", "labelField": "node_label", "valueField": "node_id"}, )"
            R"("treeSelectMode": "multiple", "treeOnlyLeaf": false, "treeFilterable": true, "treeClearable": true, )"
            R"("required": true})");
  const ParamMeta* m = flat->meta.find("area");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->datatype, "String");
  EXPECT_FALSE(m->default_);
  EXPECT_TRUE(m->required);
  EXPECT_EQ(flat->issues,
            (IssueList{{FindingLevel::info, "查询面板:area", "树形下拉已自动转为「树形选择」(UNION 扁平,数据集 tree_area),连接映射后即生效"}}));
  // The form now depends on the combined dataset alone; prov and city are no longer listed as used
  // by it.
  EXPECT_EQ(flat->ds_used, (std::set<std::string>{"tree_area"}));

  // A starting value the tree select does not take is named, for review.
  const std::string start_value = "<widgetValue><O><![CDATA[HX]]></O></widgetValue>";
  DatasetMap default_ds = area_datasets("SELECT code, name, pcode FROM city c WHERE c.pcode = '${layer1}'");
  auto with_default = read_panel(panel_xml(tree_widget("area", "地区", 20, {"prov", "city"}, start_value)), default_ds);
  // The same conversion counts as degraded instead of information once a default is lost, and the
  // message quotes the value so that it can be set by hand.
  EXPECT_EQ(with_default->issues,
            (IssueList{{FindingLevel::degraded, "查询面板:area",
                        "树形下拉已自动转为「树形选择」(UNION 扁平,数据集 tree_area),连接映射后即生效;源默认值「HX」未带入,需在平台上设置"}}));
  // The value is not kept in the meta either, so the finding is the only trace of it.
  EXPECT_FALSE(with_default->meta.find("area")->default_);

  // Lazy: the filter has a second condition, so only the placeholder serves.
  DatasetMap lazy_ds = area_datasets("SELECT code, name FROM city WHERE pid = '${layer1}' AND flag = 1");
  auto lazy = read_panel(panel_xml(tree_widget("", "", 100, {"prov", "city"})), lazy_ds);
  ASSERT_EQ(lazy->components.size(), 1u);
  // The second level takes its parent's value through layer1, the placeholder found in the city
  // query.
  EXPECT_EQ(lazy->components[0].props["treeLevels"][1]["parentParam"], "layer1");
  // The tree has no name, so there is no parameter to record, and its finding is placed under a
  // general word for trees.
  EXPECT_TRUE(lazy->meta.empty());
  EXPECT_EQ(lazy->issues,
            (IssueList{{FindingLevel::info, "查询面板:树", "树形下拉已自动转为「树形选择」(懒加载(2 层,按需取子)),连接映射后即生效"}}));

  // Neither: one level only; its dataset is still used.
  DatasetMap one_ds = area_datasets("");
  // One level has no parent relation to build on. The starting value is passed as well, to show
  // that it is named even when the widget cannot be converted.
  auto none = read_panel(panel_xml(tree_widget("", "", 100, {"prov"}, start_value)), one_ds);
  EXPECT_TRUE(none->components.empty());
  EXPECT_EQ(none->issues,
            (IssueList{{FindingLevel::manual, "查询面板:TreeComboBoxEditor",
                        "TreeComboBoxEditor 层级信息不全,无法自动转,需手工加;velmo 有「树形选择」组件(数据集 flat / "
                        "懒加载两种);源默认值「HX」未带入,需在平台上设置"}}));
  EXPECT_EQ(none->ds_used, (std::set<std::string>{"prov"}));
}

}  // namespace
}  // namespace lorvex
