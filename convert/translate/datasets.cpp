// The translation stage of a sheet's datasets.

#include "convert/translate/datasets.h"

#include <algorithm>
#include <set>

#include "convert/model/cell_datasets.h"
#include "convert/text/shown_text.h"
#include "convert/translate/parameters.h"
#include "convert/translate/sql.h"
#include "convert/translate/sql_fields.h"

namespace lorvex {

namespace {

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += sep;
    out += s;
  }
  return out;
}

// The datasets a sheet's document holds: those its cells bind to and those
// its query panel's widgets take their options from.
std::set<std::string> used_datasets(const CellMap& cells, const QueryPanel* query) {
  std::set<std::string> used = cell_datasets(cells);
  if (query) used.insert(query->ds_used.begin(), query->ds_used.end());
  return used;
}

SqlParamSets sheet_param_sets(const SheetModel& sm) {
  NameSet date_names;
  for (const auto& [name, pattern] : date_param_map(sm.query.get())) date_names.insert(name);
  SqlParamSets sets = sql_param_sets(sm.query.get(), date_names);
  sets.typed_date = typed_date_params(sm);
  return sets;
}

// The data source the dataset's connection maps to. A connection the settings
// do not map is reported once per document; one listed without a name is
// mapped all the same: to no data source.
std::string data_source(const Dataset& ds, const Settings& settings, std::set<std::string>& reported,
                        IssueList& findings) {
  const std::string conn = ds.conn.value_or("");
  if (conn.empty()) return "";
  if (const std::string* target = settings.connection_map.find(conn)) return *target;
  if (reported.insert(conn).second) {
    findings.push_back(manual_issue("连接:" + conn,
                        "帆软连接「" + conn +
                            "」未配置数据连接名称,该连接下所有数据集(含字典)的 dataSourceName 留空,在转换器映射一次即全部生效"));
  }
  return "";
}

std::string translated_sql(const std::string& name, const Dataset& ds, const SqlParamSets& sets,
                           IssueList& findings) {
  Translation t = translate_sql(ds.sql.value_or(""), sets.ident, sets.prequoted, sets.date, sets.typed_date);
  if (!t.unmapped.empty()) {
    findings.push_back(degraded_issue("数据集:" + name,
                        "SQL 动态条件含未映射函数 " +
                            join(std::vector<std::string>(t.unmapped.begin(), t.unmapped.end()), "、") + ",需复核"));
  }
  for (const MeaningChange& change : t.changed) {
    findings.push_back(degraded_issue("数据集:" + name, meaning_change_message(change)));
  }
  return std::move(t.text);
}

// Fills in the fields of a dataset the template lists none for, from its SQL.
void infer_fields(const std::string& name, Dataset& ds, IssueList& findings) {
  std::vector<std::string> inferred = fields_from_sql(ds.sql.value_or(""));
  for (const auto& f : inferred) ds.fields.set(f, "String");
  if (!inferred.empty()) {
    std::vector<std::string> shown(inferred.begin(), inferred.begin() + std::min<std::size_t>(12, inferred.size()));
    findings.push_back(info_issue("数据集:" + name,
                      "字段从 SQL SELECT 自动推断(" + std::to_string(inferred.size()) + " 列):" + join(shown, "、")));
  } else {
    findings.push_back(degraded_issue("数据集:" + name,
                      "字段列表为空(SELECT * 或动态列),运行时由结果集自动发现,通常无需处理;若需固定列请在设计器补字段"));
  }
}

}  // namespace

IssueList prepare_datasets(SheetModel& sm, const Settings& settings) {
  const std::set<std::string> used = used_datasets(sm.cells, sm.query.get());
  const SqlParamSets sets = sheet_param_sets(sm);
  std::set<std::string> reported;
  IssueList findings;
  sm.written_datasets.clear();
  for (auto& [name, ds] : *sm.datasets) {
    if (!used.empty() && !used.count(name)) continue;
    PreparedDataset out;
    out.name = name;
    out.data_source = data_source(ds, settings, reported, findings);
    out.sql = translated_sql(name, ds, sets, findings);
    for (const auto& [param, formula] : ds.formula_defaults) {
      findings.push_back(manual_issue("数据集:" + name,
                                      "参数 " + param + " 的默认值是公式,未转换:" + shown_source_text(formula)));
    }
    if (ds.fields.empty()) infer_fields(name, ds, findings);
    out.fields = ds.fields;
    sm.written_datasets.push_back(std::move(out));
  }
  return findings;
}

}  // namespace lorvex
