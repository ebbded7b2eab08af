// Tests: one whole template with a parameter panel, converted: the query form,
// its parameters and the datasets made for its drop-downs in the document.

#include <gtest/gtest.h>

#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "support/test_support.h"
#include "tests/convert/reader/query_panel_fixtures.h"

namespace lorvex {
namespace {

using test::free_label;
using test::widget;

// Converts in/t.cpt, a template of the given datasets and panel whose one
// sheet shows main.a, into out/.
ResultRows convert_with_panel(const test::TempDir& dir, const std::string& datasets, const std::string& panel,
                              const Settings& settings) {
  // The cell names the dataset main, so the datasets passed in must define main with a column a.
  // Both tests build it that way.
  const std::string cell = "<C c=\"0\" r=\"0\"><O t=\"DSColumn\"><Attributes dsName=\"main\" columnName=\"a\"/></O></C>";
  // The workbook body is put together in a fixed order: datasets, then the sheet, then the
  // parameter panel. An argument must therefore hold whole elements, because nothing is wrapped
  // around it here.
  test::write_file(dir / "in/t.cpt", test::workbook(datasets + test::report("t", cell) + panel));
  // The conversion runs in this process, not through the command-line program, so settings go in
  // as a value and the rows come back directly. The files take the template's stem: out/t.vrg and
  // out/t.report.md.
  return convert_one(dir / "in/t.cpt", dir / "out", settings);
}

// The panel here has two labelled date editors, a drop-down fed by a database table, and a submit
// button. The document is compared by exact fragments, so attribute order, indentation and line
// breaks are part of what is checked.
TEST(QueryPanelDocument, ConvertedTemplateCarriesTheQueryForm) {
  // The geometry matters. Each free label ends where its date editor begins (20 + 60 = 80, 200 +
  // 60 = 260), which is how the two come out as one component. The button stands far to the right
  // at 600 to show that it is moved closer.
  const std::string panel =
      "<ReportParameterAttr><Attributes showWindow=\"true\" delayPlaying=\"true\"/>"
      "<ParameterUI class=\"com.fr.form.main.parameter.FormParameterUI\"><Layout>" +
      free_label("开始日期：", 20, 20, 60, 21) +
      widget("DateEditor", "kaishi", "", 80, 20, 100, 21,
             "<allowBlank><![CDATA[false]]></allowBlank><widgetValue><O t=\"Formula\" class=\"Formula\">"
             "<Attributes><![CDATA[=today()]]></Attributes></O></widgetValue>") +
      free_label("结束日期：", 200, 20, 60, 21) + widget("DateEditor", "jieshu", "", 260, 20, 100, 21) +
      widget("ComboBox", "部门", "部门", 20, 50, 120, 21,
             "<Dictionary class=\"com.fr.data.impl.DatabaseDictionary\"><FormulaDictAttr ki=\"0\" vi=\"1\"/>"
             "<DBDictAttr tableName=\"dept\" schemaName=\"hr\" kiName=\"dept_id\" viName=\"dept_name\"/>"
             "<Connection><DatabaseName><![CDATA[HIS]]></DatabaseName></Connection></Dictionary>") +
      widget("FormSubmitButton", "go", "", 600, 20, 80, 21) + "</Layout></ParameterUI></ReportParameterAttr>";
  // This is the template's one dataset of its own. The dataset made for the drop-down is therefore
  // expected second, as ds_2.
  const std::string dataset =
      "<TableDataMap><TableData name=\"main\" class=\"com.fr.data.impl.DBTableData\"><Parameters/>"
      "<Connection><DatabaseName><![CDATA[HIS]]></DatabaseName></Connection>"
      "<Query><![CDATA[SELECT a FROM t]]></Query></TableData></TableDataMap>";

  test::TempDir dir;
  Config cfg = load_config(std::nullopt);
  // Both the dataset and the drop-down's dictionary name the connection HIS. Without this entry
  // the generated dataset could not carry dataSourceName his_ds.
  cfg["connection_map"]["HIS"] = "his_ds";
  ResultRows rows = convert_with_panel(dir, dataset, panel, read_settings(cfg));
  // A hard stop, because rows[0] is read next and an empty result would be indexed out of range.
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(rows[0].ok()) << rows[0].error;
  std::string doc = test::read_file(dir / "out/t.vrg");

  // The panel sets delayPlaying to true, and the document must answer with fetchDataWhenOpen
  // false.
  EXPECT_NE(doc.find("fetchDataWhenOpen=\"false\""), std::string::npos);
  // The dictionary's key is dept_id and its shown value dept_name. The generated query selects the
  // shown value first, then the key, sorts by the shown value, and joins schema and table to
  // hr.dept. The name is dict_ followed by the widget's name.
  EXPECT_NE(doc.find("\n    <dataset xmlns=\"\" id=\"ds_2\" name=\"dict_部门\" type=\"sql\" dataSourceName=\"his_ds\">\n"
                     "        <sql><![CDATA[SELECT DISTINCT dept_name, dept_id FROM hr.dept ORDER BY dept_name]]></sql>\n"
                     "        <field name=\"dept_name\" type=\"String\" />\n"
                     "        <field name=\"dept_id\" type=\"String\" />\n"
                     "    </dataset>"),
            std::string::npos)
      << doc;
  // Parameters are numbered in widget order. The formula =today() becomes date() and is marked as
  // an expression, and allowBlank false becomes required. The other two leave both attributes out.
  // Because the fragment runs on to queryFormSetting, it also proves that the button adds no
  // fourth parameter.
  EXPECT_NE(doc.find("\n    <parameter xmlns=\"\" id=\"p_1\" name=\"kaishi\" datatype=\"Date\" defaultValue=\"date()\" "
                     "defaultValueIsExpression=\"true\" required=\"true\" />\n"
                     "    <parameter xmlns=\"\" id=\"p_2\" name=\"jieshu\" datatype=\"Date\" defaultValue=\"\" />\n"
                     "    <parameter xmlns=\"\" id=\"p_3\" name=\"部门\" datatype=\"String\" defaultValue=\"\" />\n"
                     "    <queryFormSetting xmlns=\"\"><![CDATA["),
            std::string::npos)
      << doc.substr(0, 3000);

  // Positions are shifted so that the panel's top left widget lands at 6, 6: the first label goes
  // from 20, 20 to 6, 6 and the drop-down from 20, 50 to 6, 36. A label and its editor share one
  // box, 60 + 100 = 160 wide. The button goes to 358, which is 12 past the second date's right
  // edge, 186 + 160 = 346. The two dates also yield a start before end validation.
  const std::string form =
      R"({"components": [)"
      R"({"id": "qc_1", "type": "date", "label": "开始日期：", "parameterName": "kaishi", )"
      R"("position": {"x": 6, "y": 6, "width": 160, "height": 21}, )"
      R"("props": {"required": true, "format": "yyyy-MM-dd", "valueFormat": "yyyy-MM-dd", "datePickerType": "date"}, )"
      R"("style": {"showLabel": true, "labelPosition": "left"}}, )"
      R"({"id": "qc_2", "type": "date", "label": "结束日期：", "parameterName": "jieshu", )"
      R"("position": {"x": 186, "y": 6, "width": 160, "height": 21}, )"
      R"("props": {"format": "yyyy-MM-dd", "valueFormat": "yyyy-MM-dd", "datePickerType": "date"}, )"
      R"("style": {"showLabel": true, "labelPosition": "left"}}, )"
      R"({"id": "qc_3", "type": "select", "label": "部门", "parameterName": "部门", )"
      R"("position": {"x": 6, "y": 36, "width": 120, "height": 21}, )"
      R"("props": {"optionsBindingType": "dataset", "datasetBinding": {"datasetName": "dict_部门", )"
      R"("labelField": "dept_name", "valueField": "dept_id"}}, "style": {"showLabel": true, "labelPosition": "left"}}, )"
      R"({"id": "qc_4", "type": "query", "label": "", "parameterName": "", )"
      R"("position": {"x": 358, "y": 6, "width": 80, "height": 21}, "props": {"buttonText": "查询"}}], )"
      R"("validations": [{"type": "dateOrder", "start": "kaishi", "end": "jieshu", "message": "开始日期不能晚于结束日期"}]})";
  // The search includes the surrounding element and CDATA marks, so one component more or fewer,
  // or any change of order, fails the test.
  EXPECT_NE(doc.find("<queryFormSetting xmlns=\"\"><![CDATA[" + form + "]]></queryFormSetting>"), std::string::npos)
      << doc.substr(0, 4000);

  // The panel's issues reach the conversion report; info issues stay out of the row.
  std::string report = test::read_file(dir / "out/t.report.md");
  EXPECT_EQ(report.find("字典已自动建数据集"), std::string::npos);
  for (const Issue& i : rows[0].issues) EXPECT_NE(i.level, FindingLevel::info);
}

// The names differ in case on purpose: the query asks for p_px, the dataset declares TIME, and the
// widgets are called P_PX and time. Matching must ignore case and keep the widget's spelling.
TEST(QueryPanelDocument, ParametersAreTheOnesTheFormSets) {
  // The check box default is stored with escaped quotes around its delimiter and must come out as
  // MA,GL. The date is in milliseconds: in UTC it is still 2009-12-31 16:00, so the expected
  // 2010-01 needs a zone at least eight hours ahead. The label is invisible and carries a formula.
  const std::string panel =
      "<ReportParameterAttr><ParameterUI class=\"com.fr.form.main.parameter.FormParameterUI\"><Layout>" +
      widget("ComboCheckBox", "P_PX", "排序", 0, 0, 120, 21,
             "<RAAttr delimiter=\"&apos;,&apos;\"/><widgetValue><O><![CDATA[MA\\',\\'GL]]></O></widgetValue>") +
      widget("DateEditor", "yearmonth", "月份", 0, 30, 120, 21,
             "<DateAttr format=\"yyyy-MM\"/><widgetValue><O t=\"Date\"><![CDATA[1262275200000]]></O></widgetValue>") +
      widget("Label", "time", "", 0, 60, 80, 21,
             "<WidgetAttr invisible=\"true\"/><widgetValue><O t=\"Formula\" class=\"Formula\"><Attributes>"
             "<![CDATA[=REPLACE($yearmonth,'-','')]]></Attributes></O></widgetValue>") +
      "</Layout></ParameterUI></ReportParameterAttr>";
  // The dataset gives TIME a default of its own, 20180623, which must give way to the label's
  // formula. The parameter time is also expected first, although its widget comes last in the
  // panel.
  const std::string dataset =
      "<TableDataMap><TableData name=\"main\" class=\"com.fr.data.impl.DBTableData\"><Parameters>"
      "<Parameter><Attributes name=\"TIME\"/><O><![CDATA[20180623]]></O></Parameter></Parameters>"
      "<Query><![CDATA[SELECT a FROM t WHERE px IN ('${p_px}') AND ym = '${time}']]></Query></TableData></TableDataMap>";

  test::TempDir dir;
  ResultRows rows = convert_with_panel(dir, dataset, panel, Settings{});
  ASSERT_EQ(rows.size(), 1u);
  std::string doc = test::read_file(dir / "out/t.vrg");
  // One parameter per name, as the widgets spell it; the label's formula is
  // the default of the parameter it is named after.
  EXPECT_NE(doc.find("\n    <parameter xmlns=\"\" id=\"p_1\" name=\"time\" datatype=\"String\" "
                     "defaultValue=\"replace($yearmonth,&#x27;-&#x27;,&#x27;&#x27;)\" defaultValueIsExpression=\"true\" />\n"
                     "    <parameter xmlns=\"\" id=\"p_2\" name=\"P_PX\" datatype=\"String\" defaultValue=\"MA,GL\" />\n"
                     "    <parameter xmlns=\"\" id=\"p_3\" name=\"yearmonth\" datatype=\"Date\" defaultValue=\"2010-01\" />\n"
                     "    <queryFormSetting"),
            std::string::npos)
      << doc.substr(0, 2500);
  // The search is case-sensitive: the query's p_px must have been rewritten, not merely joined by
  // a second parameter.
  EXPECT_EQ(doc.find("p_px"), std::string::npos);
  EXPECT_EQ(doc.find("TIME"), std::string::npos);
  // The reference in the query now uses the widget's spelling, so it still finds its parameter.
  EXPECT_NE(doc.find("$P_PX"), std::string::npos);
  EXPECT_EQ(doc.find("\"type\": \"text\""), std::string::npos);  // the label is no text in the form
}

}  // namespace
}  // namespace lorvex
