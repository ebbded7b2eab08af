// A workbook's parameters, one per letter-case-blind name.

#include "convert/reader/parameter_names.h"

#include <algorithm>

#include "convert/translate/param_spelling.h"
#include "convert/translate/sql.h"

namespace lorvex {

// Gathers the parameter names that datasets use and rewrites a workbook so that names differing
// only in letter case share one spelling. unify_parameter_names registers the panel's names before
// the datasets' in one ParamSpelling, which gives widgets precedence, and only then lets the
// helpers rewrite datasets, cells and panel in place. folded_dataset_params changes nothing and
// only answers which names are in use.
std::set<std::string> folded_dataset_params(const DatasetMap& datasets) {
  std::set<std::string> out;
  for (const auto& [name, ds] : datasets) {
    for (const auto& [param, dflt] : ds.defaults) out.insert(fold_param_name(param));
    for (const std::string& param : extract_sql_params(ds.sql.value_or(""))) out.insert(fold_param_name(param));
  }
  return out;
}

namespace {

template <class Value>
void respell_keys(OrderedMap<std::string, Value>& map, const ParamSpelling& spelling) {
  // Filled in the old order and then swapped in, because renaming means building new keys.
  OrderedMap<std::string, Value> out;
  for (auto& [key, value] : map) out.insert_new(spelling.spelling_of(key), std::move(value));
  map = std::move(out);
}

void respell_datasets(DatasetMap& datasets, const ParamSpelling& spelling) {
  for (auto& [name, ds] : datasets) {
    if (ds.sql) ds.sql = respell_sql_params(*ds.sql, spelling);
    respell_keys(ds.defaults, spelling);
    respell_keys(ds.formula_defaults, spelling);
  }
}

void respell_cells(std::vector<Sheet>& sheets, const ParamSpelling& spelling) {
  for (Sheet& sheet : sheets) {
    for (auto& [pos, cell] : sheet.cells) {
      // Only expressions are rewritten; other cells hold literal text that must stay as it is.
      if (cell.kind == CellKind::expression) cell.text = respell_formula_params(cell.text, spelling);
      for (RenderItem& item : cell.highlights) item.expr = respell_formula_params(item.expr, spelling);
    }
  }
}

void respell_panel(QueryPanel& panel, const ParamSpelling& spelling) {
  for (auto& [name, meta] : panel.meta) {
    // A fixed default is a value, not a formula, so it is left alone.
    if (meta.default_expr && meta.default_) meta.default_ = respell_formula_params(*meta.default_, spelling);
  }
  for (QueryComponent& comp : panel.components) {
    auto levels = comp.props.find("treeLevels");
    if (levels == comp.props.end() || !levels->is_array()) continue;
    for (Json& level : *levels) {
      auto parent = level.find("parentParam");
      if (parent == level.end() || !parent->is_string()) continue;
      // A null result means the name already has the chosen spelling.
      if (const std::string* other = spelling.respelled(parent->get_ref<const std::string&>())) *parent = *other;
    }
  }
}

}  // namespace

void unify_parameter_names(std::vector<Sheet>& sheets, DatasetMap& datasets, QueryPanel* panel) {
  ParamSpelling spelling;
  if (panel) {
    for (const auto& [name, meta] : panel->meta) spelling.add(name);
  }
  // Held as copies, since respell_datasets later rewrites the maps and SQL they come from.
  std::vector<std::string> dataset_params;
  for (const auto& [name, ds] : datasets) {
    for (const auto& [param, dflt] : ds.defaults) dataset_params.push_back(param);
    for (const std::string& param : extract_sql_params(ds.sql.value_or(""))) dataset_params.push_back(param);
  }
  for (const std::string& param : dataset_params) spelling.add(param);
  if (spelling.empty()) return;
  // Asked only after all names are registered; datasets already in the chosen spelling are not
  // rewritten.
  const bool datasets_differ = std::any_of(dataset_params.begin(), dataset_params.end(),
                                           [&spelling](const std::string& p) { return spelling.respelled(p) != nullptr; });
  if (datasets_differ) respell_datasets(datasets, spelling);
  respell_cells(sheets, spelling);
  if (panel) respell_panel(*panel, spelling);
}

}  // namespace lorvex
