// What the query panel and a sheet's parameter lines say about its parameters:
// their declared types and the sets that steer the translation of SQL.
#pragma once

#include <string>

#include "convert/model/model.h"
#include "convert/translate/guards.h"
#include "convert/translate/sql.h"

namespace lorvex {

// The parameter sets that steer SQL translation, derived from the query panel;
// typed_date is filled from the parameter lines (typed_date_params).
struct SqlParamSets {
  NameSet ident;
  NameSet prequoted;
  NameSet date;
  NameSet typed_date;
};
SqlParamSets sql_param_sets(const QueryPanel* query, const NameSet& date_map_names);

// The datatype a parameter line declares: the query panel's, else "Date" for a
// dataset default that holds a date, else "String".
std::string parameter_datatype(const ParamMeta* meta, const OptText& dataset_default);
// The sheet's parameters whose lines declare a date ("Date" or "DateTime").
NameSet typed_date_params(const SheetModel& sm);

// Date parameters of the query panel with their patterns, in meta order.
DateFormatMap date_param_map(const QueryPanel* query);

}  // namespace lorvex
