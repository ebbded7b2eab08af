// Grid preparation between trimming and writing: redirected references into
// merged areas, inferred parents, title stretch and date parameters joined to
// text. These steps change the cell records they receive.
#pragma once

#include "convert/model/model.h"
#include "convert/translate/guards.h"
#include "convert/translate/parameters.h"
#include "convert/writer/grid.h"

namespace lorvex {

// References to positions hidden in a merged area below a down-expanding
// dataset cell are redirected to that cell.
void redirect_absorbed_refs(CellMap& cells, const MergeMap& merged, const NotCellNames* not_cells = nullptr);

// Explicit left and top parents where the source left the designer's defaults.
void infer_parents(CellMap& cells, const MergeMap& merged);

// Title cells stretch with columns that expand to the right.
void mark_title_stretch(CellMap& cells);

// Formats the date parameters that expression texts join to text.
void wrap_date_params(CellMap& cells, const DateFormatMap& date_fmt);

}  // namespace lorvex
