// What the query panel and a sheet's parameter lines say about its parameters.

#include "convert/translate/parameters.h"

#include <algorithm>
#include <set>

#include "convert/text/regex.h"

namespace lorvex {

namespace {

// Works out parameter types and the name sets for SQL translation from the query panel's meta
// entries, its components and the sheet's dataset defaults. A declared datatype wins over one
// inferred from a default. One name may land in several sets, and a null panel yields empty
// results.
bool is_identifier_pair(std::string_view s) {
  static const Regex pair(
      R"([A-Za-z_\x{4e00}-\x{9fff}][\w\x{4e00}-\x{9fff}]*\.[A-Za-z_\x{4e00}-\x{9fff}][\w\x{4e00}-\x{9fff}]*)");
  return pair.full_match(s);
}

const ParamMeta* param_meta(const SheetModel& sm, const std::string& name) {
  return sm.query ? sm.query->meta.find(name) : nullptr;
}

}  // namespace

std::string parameter_datatype(const ParamMeta* meta, const OptText& dataset_default) {
  static const Regex date_like(R"([0-9]{4}-[0-9]{2}-[0-9]{2})");
  if (meta && !meta->datatype.empty()) return meta->datatype;
  // The date may stand anywhere in the default, so "2024-01-31 08:00:00" gives "Date" too;
  // "DateTime" comes only from a declared datatype.
  return dataset_default && date_like.contains(*dataset_default) ? "Date" : "String";
}

NameSet typed_date_params(const SheetModel& sm) {
  NameSet dates;
  for (const auto& [name, dflt] : sm.params) {
    std::string datatype = parameter_datatype(param_meta(sm, name), dflt);
    if (datatype == "Date" || datatype == "DateTime") dates.insert(name);
  }
  return dates;
}

SqlParamSets sql_param_sets(const QueryPanel* query, const NameSet& date_map_names) {
  SqlParamSets sets;
  if (!query) return sets;
  for (const auto& [name, meta] : query->meta) {
    // The whole default must be a pair: "t.amount" qualifies, "t.amount desc" does not.
    if (meta.default_ && !meta.default_->empty() && is_identifier_pair(*meta.default_)) sets.ident.insert(name);
    if (meta.default_.value_or("").find('\'') != std::string::npos) sets.prequoted.insert(name);
  }
  sets.date = date_map_names;
  static const std::set<std::string> kDateTypes = {"date", "datetime", "time", "daterange", "datetimerange"};
  for (const QueryComponent& comp : query->components) {
    if (comp.parameterName.empty()) continue;
    if (kDateTypes.count(comp.type)) sets.date.insert(comp.parameterName);
    auto binding = comp.props.find("customBinding");
    // An empty list has to stop here, because all_of is true for an empty range and would mark the
    // parameter as an identifier.
    if (binding == comp.props.end() || !binding->is_array() || binding->empty()) continue;
    bool all_pairs = std::all_of(binding->begin(), binding->end(), [](const Json& opt) {
      if (!opt.is_object()) return false;
      auto v = opt.find("value");
      return v != opt.end() && v->is_string() && is_identifier_pair(v->get<std::string>());
    });
    // A single option that is not a string pair keeps the parameter out, since its value could
    // then be something other than a column reference.
    if (all_pairs) sets.ident.insert(comp.parameterName);
  }
  return sets;
}

DateFormatMap date_param_map(const QueryPanel* query) {
  DateFormatMap out;
  if (!query) return out;
  for (const auto& [name, meta] : query->meta) {
    // Only the declared datatype counts here; a default that merely looks like a date gets no
    // pattern.
    if (meta.datatype == "Date") {
      out.emplace_back(name, "yyyy-MM-dd");
    } else if (meta.datatype == "DateTime") {
      out.emplace_back(name, "yyyy-MM-dd HH:mm:ss");
    }
  }
  return out;
}

}  // namespace lorvex
