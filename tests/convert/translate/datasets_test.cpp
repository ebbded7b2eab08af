// The translation stage of a sheet's datasets: the SQL is translated with the
// parameter sets that the query panel decides, empty field lists are read from
// the SQL into the dataset record that all sheets of the template share, and
// the findings come out dataset by dataset.
#include "convert/translate/datasets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "convert/translate/parameters.h"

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

SheetModel sheet(DatasetMapPtr datasets, QueryPanelPtr query, const std::string& ds) {
  SheetModel sm;
  sm.name = "t";
  sm.datasets = std::move(datasets);
  sm.query = std::move(query);
  sm.cells.set(Pos{0, 0}, dataset_cell(0, ds));
  return sm;
}

void add_dataset(DatasetMap& map, const std::string& name, const std::string& sql) {
  Dataset ds;
  ds.name = name;
  ds.sql = sql;
  map.set(name, std::move(ds));
}

// The SQL of the one dataset the sheet's document holds.
std::string prepared_sql(SheetModel& sm) {
  prepare_datasets(sm, Settings{});
  EXPECT_EQ(sm.written_datasets.size(), 1u);
  return sm.written_datasets.empty() ? "" : sm.written_datasets[0].sql;
}

TEST(PrepareDatasets, PanelDecidesIdentifierQuotedAndDateParameters) {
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
  add_dataset(*datasets, "d",
              "select ${dim} as dim from t where c in (${codes}) and a = '${day}' and b = '${span}' group by ${sortcol}");
  SheetModel sm = sheet(datasets, panel, "d");
  EXPECT_EQ(prepared_sql(sm),
            "select #{$dim} as dim from t where c in (#{isEmpty($codes) || $codes == '' ? \"null\" : $codes}) "
            "and a = ${$day} and b = ${$span} group by #{$sortcol}");
}

// A date conversion goes around a parameter whose line declares a date, from
// the panel or from a dataset default that holds a date, and stays around any
// other; a text widget overrules a date-like default.
TEST(PrepareDatasets, DateConversionsFollowTheDeclaredParameterType) {
  auto panel = std::make_shared<QueryPanel>();
  panel->meta.set("month", ParamMeta{"String", "2018-06-23", false, false});
  panel->meta.set("stamp", ParamMeta{"DateTime", std::nullopt, false, false});
  auto datasets = std::make_shared<DatasetMap>();
  add_dataset(*datasets, "d",
              "select to_char(to_date('${time}','yyyymmdd'),'q') from t where a = to_date('${begin}','yyyy-mm-dd') "
              "and b = to_date('${month}','yyyy-mm-dd') and c = to_timestamp('${stamp}','yyyy-mm-dd hh24:mi:ss')");
  SheetModel sm = sheet(datasets, panel, "d");
  sm.params.set("time", std::string("20180623"));
  sm.params.set("begin", std::string("2018-06-23"));
  sm.params.set("month", std::string("2018-06-23"));
  sm.params.set("stamp", std::nullopt);
  EXPECT_EQ(prepared_sql(sm),
            "select to_char(to_date(${$time},'yyyymmdd'),'q') from t where a = ${$begin} "
            "and b = to_date(${$month},'yyyy-mm-dd') and c = ${$stamp}");
  EXPECT_EQ(typed_date_params(sm), (NameSet{"begin", "stamp"}));
}

TEST(PrepareDatasets, ChangedMeaningIsReportedPerDataset) {
  auto datasets = std::make_shared<DatasetMap>();
  add_dataset(*datasets, "d", "select * from t where ${find('-', code, n)} > 0");
  SheetModel sm = sheet(datasets, nullptr, "d");
  sm.datasets->find("d")->fields.set("a", "String");
  IssueList findings = prepare_datasets(sm, Settings{});
  ASSERT_EQ(sm.written_datasets.size(), 1u);
  EXPECT_EQ(sm.written_datasets[0].sql, "select * from t where ${(find($code, '-') + 1)} > 0");
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0], (Issue{FindingLevel::degraded, "数据集:d",
                                "公式 find('-', code, n) 与源公式语义不同:起始位置未转换,目标从头查找"}));
}

// Per dataset, in the template's order: its connection (once per sheet), its
// SQL, its formula defaults, its fields.
TEST(PrepareDatasets, FindingsComeDatasetByDatasetInTemplateOrder) {
  auto datasets = std::make_shared<DatasetMap>();
  add_dataset(*datasets, "b", "select x from t where a = ${VALUE(p)}");
  add_dataset(*datasets, "a", "select *");
  for (auto& [name, ds] : *datasets) ds.conn = "ERP";
  datasets->find("a")->formula_defaults.set("p", "=today()");
  SheetModel sm = sheet(datasets, nullptr, "");
  sm.cells.clear();  // no cell binds a dataset: every dataset is prepared
  Settings settings;
  settings.connection_map.set("HIS", "his_ds");
  IssueList findings = prepare_datasets(sm, settings);
  std::vector<std::string> where;
  for (const Issue& f : findings) where.push_back(f.where);
  EXPECT_EQ(where, (std::vector<std::string>{"连接:ERP", "数据集:b", "数据集:b", "数据集:a", "数据集:a"}));
  EXPECT_NE(findings[1].msg.find("VALUE"), std::string::npos);
  EXPECT_NE(findings[3].msg.find("=today()"), std::string::npos);
  ASSERT_EQ(sm.written_datasets.size(), 2u);
  EXPECT_EQ(sm.written_datasets[0].name, "b");
  EXPECT_EQ(sm.written_datasets[0].data_source, "");
  EXPECT_TRUE(sm.written_datasets[1].fields.empty());

  for (auto& [name, ds] : *datasets) ds.conn = "HIS";
  prepare_datasets(sm, settings);
  EXPECT_EQ(sm.written_datasets[0].data_source, "his_ds");
}

TEST(PrepareDatasets, InferredFieldsBecomeTheTemplatesForLaterSheets) {
  auto datasets = std::make_shared<DatasetMap>();
  add_dataset(*datasets, "wide",
              "select c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13 from t where a = ${VALUE(p)} and b = ${X(q)}");
  SheetModel first = sheet(datasets, nullptr, "wide");
  IssueList findings = prepare_datasets(first, Settings{});
  ASSERT_EQ(first.written_datasets.size(), 1u);
  EXPECT_EQ(first.written_datasets[0].fields.size(), 13u);
  EXPECT_EQ(datasets->find("wide")->fields, first.written_datasets[0].fields);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0], (Issue{FindingLevel::degraded, "数据集:wide", "SQL 动态条件含未映射函数 VALUE、X,需复核"}));
  EXPECT_EQ(findings[1], (Issue{FindingLevel::info, "数据集:wide",
                                "字段从 SQL SELECT 自动推断(13 列):c1、c2、c3、c4、c5、c6、c7、c8、c9、c10、c11、c12"}));

  // A later sheet of the same template finds the fields already there.
  SheetModel second = sheet(datasets, nullptr, "wide");
  IssueList later = prepare_datasets(second, Settings{});
  EXPECT_EQ(second.written_datasets[0].fields, first.written_datasets[0].fields);
  for (const Issue& i : later) EXPECT_EQ(i.msg.find("字段"), std::string::npos) << i.msg;
}

}  // namespace
}  // namespace lorvex
