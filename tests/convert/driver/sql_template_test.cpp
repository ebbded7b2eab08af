// A template whose datasets carry dynamic SQL, converted end to end: the .vrg
// holds the translated SQL, the fields read from the SELECT list and the
// parameters named in the SQL.
#include <gtest/gtest.h>

#include <string>

#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

// Builds a template from string helpers for datasets, cells and date widgets, writes it to a
// temporary directory and runs convert_one on it. The test then reads back the .vrg and the
// .report.md that come out under the same base name and compares them with exact text. Two
// datasets split the work: orders mixes several placeholder shapes in one statement, while dept
// covers an unmapped function and a column list that cannot be read.
std::string dataset(const std::string& name, const std::string& sql, const std::string& params = "") {
  // CDATA lets the SQL keep its quotes and <= unescaped, but it must not contain "]]>". name and
  // params are pasted as they are, so they have to be valid XML already.
  return "<TableData name=\"" + name + "\" class=\"com.fr.data.impl.DBTableData\">\n<Parameters>" + params +
         "</Parameters>\n<Query><![CDATA[" + sql + "]]></Query>\n</TableData>\n";
}

// A cell bound to a dataset without naming a column, so the dataset's field
// list stays empty and is read from its SQL.
std::string bound_cell(int r, const std::string& ds) {
  // The column is fixed at 0, so each bound cell needs a row of its own; r counts from 0.
  return "<C c=\"0\" r=\"" + std::to_string(r) + "\"><O t=\"DSColumn\"><Attributes dsName=\"" + ds +
         "\"/></O></C>\n";
}

std::string date_widget(const std::string& name, const std::string& label, int x) {
  // The widget name is what ties the editor to ${begin} or ${end} in the SQL. The width is 120, so
  // x = 10 and x = 200 do not overlap.
  return "<Widget class=\"com.fr.form.ui.container.WAbsoluteLayout$BoundsWidget\"><InnerWidget "
         "class=\"com.fr.form.ui.DateEditor\"><WidgetName name=\"" +
         name + "\"/><LabelName name=\"" + label + "\"/><DateAttr format=\"yyyy-MM-dd\"/></InnerWidget><BoundsAttr x=\"" +
         std::to_string(x) + "\" y=\"10\" width=\"120\" height=\"21\"/></Widget>\n";
}

TEST(SqlTemplate, DatasetsCarryTranslatedSqlFieldsAndParameters) {
  // Covers a quoted value in a comparison, a formula that builds a clause, a quoted value inside
  // IN, and a bare name after ORDER BY. The SELECT list does the same for field names: a qualified
  // column (o.id gives id), an alias with AS, and one without (amt).
  const std::string orders_sql =
      "SELECT o.id, o.area AS 区域, sum(o.amount) amt FROM orders o\n"
      "WHERE o.day >= '${begin}' AND o.day <= '${end}'\n"
      "${if(len(area) == 0, \"\", \" and o.area = '\" + area + \"'\")}\n"
      "AND o.status IN ('${status}')\n"
      "GROUP BY o.id, o.area\n"
      "ORDER BY ${sortcol}";
  // VALUE has no mapping and * names no columns, so this statement must come through nearly
  // unchanged and leave two notes in the report.
  const std::string dept_sql = "SELECT * FROM dept WHERE code = ${VALUE(code)}";
  // Parameters come from three places: area is declared with a default on the dataset, begin and
  // end have date editors in the panel, and status, sortcol and code appear in SQL alone.
  std::string xml = test::workbook(
      "<TableDataMap>\n" +
      dataset("orders", orders_sql, "<Parameter><Attributes name=\"area\"/><O><![CDATA[华东]]></O></Parameter>") +
      dataset("dept", dept_sql) + "</TableDataMap>\n" +
      test::report("订单", test::text_cell(0, 0, "订单") + bound_cell(1, "orders") + bound_cell(2, "dept")) +
      "<ReportParameterAttr><ParameterUI class=\"com.fr.form.main.parameter.FormParameterUI\"><Layout>\n" +
      date_widget("begin", "开始日期", 10) + date_widget("end", "结束日期", 200) +
      "</Layout></ParameterUI></ReportParameterAttr>");
  test::TempDir dir;
  test::write_file(dir / "in/orders.cpt", xml);
  ResultRows rows = convert_one(dir / "in/orders.cpt", dir / "out", Settings{});
  // ASSERT ends the test here if the conversion gave no row or several, before the output is
  // examined.
  ASSERT_EQ(rows.size(), 1u);
  std::string vrg = test::read_file(dir / "out/orders.vrg");
  std::string report = test::read_file(dir / "out/orders.report.md");

  // Dates from the panel stay bound values; the rest gets its guards.
  EXPECT_NE(vrg.find("<sql><![CDATA[SELECT o.id, o.area AS 区域, sum(o.amount) amt FROM orders o\n"
                     "WHERE o.day >= ${$begin} AND o.day <= ${$end}\n"
                     "#{if((isEmpty($area) || $area.join(\"','\") == ''), \"\", \" and o.area = $area\")}\n"
                     "AND o.status in (#{isEmpty($status) || $status == '' ? \"null\" : \"'\" + $status + \"'\"})\n"
                     "GROUP BY o.id, o.area\n"
                     "ORDER BY #{$sortcol}]]></sql>\n"
                     "        <field name=\"id\" type=\"String\" />\n"
                     "        <field name=\"区域\" type=\"String\" />\n"
                     "        <field name=\"amt\" type=\"String\" />\n"
                     "    </dataset>"),
            std::string::npos)
      << vrg;
  // Only the name code gains a $. The closing dataset tag right after the sql line proves that no
  // field line was written.
  EXPECT_NE(vrg.find("<sql><![CDATA[SELECT * FROM dept WHERE code = ${VALUE($code)}]]></sql>\n    </dataset>"),
            std::string::npos)
      << vrg;

  // Every name in the SQL is a parameter; the dataset default is kept.
  for (const char* line : {"name=\"area\" datatype=\"String\" defaultValue=\"华东\" />",
                           "name=\"begin\" datatype=\"Date\" defaultValue=\"\" />",
                           "name=\"end\" datatype=\"Date\" defaultValue=\"\" />",
                           "name=\"status\" datatype=\"String\" defaultValue=\"\" />",
                           "name=\"sortcol\" datatype=\"String\" defaultValue=\"\" />",
                           "name=\"code\" datatype=\"String\" defaultValue=\"\" />"}) {
    // Each needle runs to the end of the tag, so type and default are checked together. Only the
    // two names with a date editor become Date.
    EXPECT_NE(vrg.find(line), std::string::npos) << line;
  }
  // The searches above would miss a duplicate or an extra parameter, so the tags are counted too.
  // The space after the tag name keeps a plural <parameters> tag out of the count.
  std::size_t params = 0;
  for (std::size_t p = vrg.find("<parameter "); p != std::string::npos; p = vrg.find("<parameter ", p + 1)) ++params;
  EXPECT_EQ(params, 6u);

  // Both notes stem from dept: the first from VALUE, the second from its SELECT *.
  EXPECT_NE(report.find("SQL 动态条件含未映射函数 VALUE,需复核"), std::string::npos) << report;
  EXPECT_NE(report.find("字段列表为空(SELECT * 或动态列)"), std::string::npos) << report;
}

}  // namespace
}  // namespace lorvex
