// Dataset blocks: the SQL is translated with the parameter sets that the query
// panel decides, and empty field lists are read from the SQL into the dataset
// record that all sheets of the template share.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "convert/model/settings.h"
#include "convert/writer/document.h"

namespace lorvex {
namespace {

Cell dataset_cell(int64_t r, const std::string& ds) {
  Cell cell;
  cell.r = r;
  cell.c = 0;
  cell.kind = CellKind::dataset;
  cell.dsName = ds;
  return cell;
}

// Takes its own copies of the two handles, so a caller that passes datasets can look up afterwards
// what map_to_xml wrote into the same records. A null query stands for a template without a panel.
SheetModel sheet(DatasetMapPtr datasets, QueryPanelPtr query, const std::string& ds) {
  SheetModel sm;
  sm.name = "t";
  sm.datasets = std::move(datasets);
  sm.query = std::move(query);
  sm.cells.set(Pos{0, 0}, dataset_cell(0, ds));
  return sm;
}

// The name goes in twice, as the map key and in the record. The field list stays empty, so it is
// read from the SQL unless a test sets it first.
void add_dataset(DatasetMap& map, const std::string& name, const std::string& sql) {
  Dataset ds;
  ds.name = name;
  ds.sql = sql;
  map.set(name, std::move(ds));
}

// The 14 is the length of the opening text: 5 characters for the sql tag and 9 for the CDATA
// start. Only the first block is returned, so the sheet should hold one dataset. Without a block
// the result is empty and the comparison fails.
std::string sql_of(const std::string& doc) {
  std::size_t b = doc.find("<sql><![CDATA[");
  std::size_t e = doc.find("]]></sql>");
  if (b == std::string::npos || e == std::string::npos) return "";
  return doc.substr(b + 14, e - b - 14);
}

TEST(SqlDatasets, PanelDecidesIdentifierQuotedAndDateParameters) {
  auto panel = std::make_shared<QueryPanel>();
  panel->meta.set("dim", ParamMeta{"String", "t.region", false, false});
  panel->meta.set("codes", ParamMeta{"String", "'a','b'", false, false});
  panel->meta.set("day", ParamMeta{"Date", std::nullopt, false, false});
  QueryComponent picker;
  picker.type = "daterange";
  picker.parameterName = "span";
  panel->components.push_back(picker);
  QueryComponent columns;
  columns.type = "select";
  columns.parameterName = "sortcol";
  columns.props["customBinding"] = Json::array({Json{{"value", "t.a"}, {"label", "A"}}, Json{{"value", "t.b"}}});
  panel->components.push_back(columns);

  auto datasets = std::make_shared<DatasetMap>();
  // Three outcomes are expected. dim and sortcol, whose known values t.region, t.a and t.b are
  // column names, become #{...}. codes, a quoted list, also becomes #{...} but falls back to null
  // when empty, so the in clause stays valid SQL. day and span, a Date parameter and a date range
  // widget, become ${...} and lose the quotes around them.
  add_dataset(*datasets, "d",
              "select ${dim} as dim from t where c in (${codes}) and a = '${day}' and b = '${span}' group by ${sortcol}");
  SheetModel sm = sheet(datasets, panel, "d");
  IssueList issues;
  std::string doc = map_to_xml(sm, Settings{}, issues);
  EXPECT_EQ(sql_of(doc),
            "select #{$dim} as dim from t where c in (#{isEmpty($codes) || $codes == '' ? \"null\" : $codes}) "
            "and a = ${$day} and b = ${$span} group by #{$sortcol}");
}

// A date conversion goes around a parameter whose line declares a date, from
// the panel or from a dataset default that holds a date, and stays around any
// other; a text widget overrules a date-like default.
TEST(SqlDatasets, DateConversionsFollowTheDeclaredParameterType) {
  auto panel = std::make_shared<QueryPanel>();
  panel->meta.set("month", ParamMeta{"String", "2018-06-23", false, false});
  panel->meta.set("stamp", ParamMeta{"DateTime", std::nullopt, false, false});
  auto datasets = std::make_shared<DatasetMap>();
  add_dataset(*datasets, "d",
              "select to_char(to_date('${time}','yyyymmdd'),'q') from t where a = to_date('${begin}','yyyy-mm-dd') "
              "and b = to_date('${month}','yyyy-mm-dd') and c = to_timestamp('${stamp}','yyyy-mm-dd hh24:mi:ss')");
  SheetModel sm = sheet(datasets, panel, "d");
  // time and begin have no panel entry, so their defaults decide: 20180623 does not count as a
  // date and keeps its to_date, 2018-06-23 does and loses it. month has the same default as begin,
  // but its String entry in the panel wins.
  sm.params.set("time", std::string("20180623"));
  sm.params.set("begin", std::string("2018-06-23"));
  sm.params.set("month", std::string("2018-06-23"));
  sm.params.set("stamp", std::nullopt);
  IssueList issues;
  std::string doc = map_to_xml(sm, Settings{}, issues);
  EXPECT_EQ(sql_of(doc),
            "select to_char(to_date(${$time},'yyyymmdd'),'q') from t where a = ${$begin} "
            "and b = to_date(${$month},'yyyy-mm-dd') and c = ${$stamp}");
  EXPECT_NE(doc.find("name=\"time\" datatype=\"String\""), std::string::npos);
  EXPECT_NE(doc.find("name=\"begin\" datatype=\"Date\""), std::string::npos);
  EXPECT_NE(doc.find("name=\"month\" datatype=\"String\""), std::string::npos);
}

TEST(SqlDatasets, ChangedMeaningIsReportedPerDataset) {
  auto datasets = std::make_shared<DatasetMap>();
  add_dataset(*datasets, "d", "select * from t where ${find('-', code, n)} > 0");
  SheetModel sm = sheet(datasets, nullptr, "d");
  // With a field already present nothing is inferred from the SQL, so the one issue counted below
  // can only come from the formula.
  sm.datasets->find("d")->fields.set("a", "String");
  IssueList issues;
  std::string doc = map_to_xml(sm, Settings{}, issues);
  // The arguments change places, the start position n is dropped, and the + 1 shifts the found
  // position so that the comparison with 0 still works.
  EXPECT_EQ(sql_of(doc), "select * from t where ${(find($code, '-') + 1)} > 0");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0], (Issue{FindingLevel::degraded, "数据集:d",
                              "公式 find('-', code, n) 与源公式语义不同:起始位置未转换,目标从头查找"}));
}

TEST(SqlDatasets, InferredFieldsAreReportedAndSharedWithLaterSheets) {
  auto datasets = std::make_shared<DatasetMap>();
  // Thirteen columns are one more than the message lists: it gives the full count but stops at
  // c12, while the record and the document get all thirteen.
  add_dataset(*datasets, "wide",
              "select c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13 from t where a = ${VALUE(p)} and b = ${X(q)}");
  SheetModel first = sheet(datasets, nullptr, "wide");
  IssueList issues;
  std::string doc = map_to_xml(first, Settings{}, issues);
  EXPECT_NE(doc.find("<field name=\"c13\" type=\"String\" />"), std::string::npos);
  EXPECT_EQ(datasets->find("wide")->fields.size(), 13u);
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0], (Issue{FindingLevel::degraded, "数据集:wide", "SQL 动态条件含未映射函数 VALUE、X,需复核"}));
  EXPECT_EQ(issues[1], (Issue{FindingLevel::info, "数据集:wide",
                              "字段从 SQL SELECT 自动推断(13 列):c1、c2、c3、c4、c5、c6、c7、c8、c9、c10、c11、c12"}));

  // A later sheet of the same template finds the fields already there.
  SheetModel second = sheet(datasets, nullptr, "wide");
  IssueList later;
  doc = map_to_xml(second, Settings{}, later);
  EXPECT_NE(doc.find("<field name=\"c1\" type=\"String\" />"), std::string::npos);
  for (const Issue& i : later) EXPECT_EQ(i.msg.find("字段"), std::string::npos) << i.msg;
}

}  // namespace
}  // namespace lorvex
