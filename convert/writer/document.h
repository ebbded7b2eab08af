// The grid-report document (.vrg) of one sheet, written from a sheet model
// whose datasets the translation stage has prepared: writing translates
// nothing and changes nothing in the model.
#pragma once

#include <functional>
#include <string_view>

#include <optional>
#include <stdexcept>
#include <string>

#include "convert/model/model.h"
#include "convert/model/settings.h"
#include "convert/text/conversion_error.h"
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

// Writes the complete document from a sheet whose datasets the translation
// stage has prepared (prepare_datasets); appends the findings of the grid
// steps to issues and changes nothing in sm. When written is given it receives
// the grid the document holds; the document is the same either way.
std::string map_to_xml(const SheetModel& sm, const Settings& settings, IssueList& issues,
                       WrittenGrid* written = nullptr);

// Receives the document in pieces, in order; a large grid is never held whole.
using DocumentSink = std::function<void(std::string_view)>;
// The same document handed to sink piece by piece as it is written.
void write_document(const SheetModel& sm, const Settings& settings, IssueList& issues, const DocumentSink& sink,
                    WrittenGrid* written = nullptr);
// The same, for a sheet model that is spent afterwards: its cells may be taken
// over rather than copied, so the sheet's grid is held only once.
void write_document(SheetModel&& sm, const Settings& settings, IssueList& issues, const DocumentSink& sink,
                    WrittenGrid* written = nullptr);

// The query-form JSON of the panel ({"components": []} without one).
std::string query_form_json(const QueryPanel* query);

}  // namespace lorvex
