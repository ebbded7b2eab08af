// The grid-report document (.vrg) of one sheet.
#pragma once

#include <functional>
#include <string_view>

#include <optional>
#include <stdexcept>
#include <string>

#include "convert/model/model.h"
#include "convert/model/settings.h"
#include "convert/text/conversion_error.h"
#include "convert/translate/sql.h"
#include "convert/writer/grid.h"
#include "convert/writer/layout.h"

namespace lorvex {

// The grid the document would write holds more positions than the
// max_grid_positions setting allows; the conversion of the template fails.
struct GridTooLargeError : ConversionError {
  using ConversionError::ConversionError;
};

// The grid as the document holds it, for readers of a conversion such as the
// preview: the cells after tidying, trimming and preparation, their row
// heights and column widths (source units), the extent written, and what the
// trimming step did (absent when trimming is off).
struct WrittenGrid {
  CellMap cells;
  SizeMap row_h;
  SizeMap col_w;
  std::optional<double> row_default;
  std::optional<double> col_default;
  GridExtent extent;
  std::optional<LayoutChanges> layout;
};

// Writes the complete document; appends findings to issues. May add inferred
// fields to the shared datasets and, with trimming off, changes sm.cells in place.
// When written is given it receives the grid the document holds; the document
// is the same either way.
std::string map_to_xml(SheetModel& sm, const Settings& settings, IssueList& issues, WrittenGrid* written = nullptr);

// Receives the document in pieces, in order; a large grid is never held whole.
using DocumentSink = std::function<void(std::string_view)>;
// The same document handed to sink piece by piece as it is written.
void write_document(SheetModel& sm, const Settings& settings, IssueList& issues, const DocumentSink& sink,
                    WrittenGrid* written = nullptr);
// The same, for a sheet model that is spent afterwards: its cells may be taken
// over rather than copied, so the sheet's grid is held only once.
void write_document(SheetModel&& sm, const Settings& settings, IssueList& issues, const DocumentSink& sink,
                    WrittenGrid* written = nullptr);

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

// The query-form JSON of the panel ({"components": []} without one).
std::string query_form_json(const QueryPanel* query);

}  // namespace lorvex
