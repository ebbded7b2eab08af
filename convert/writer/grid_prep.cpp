#include "convert/writer/grid_prep.h"

namespace lorvex {

void redirect_absorbed_refs(CellMap&, const MergeMap&) {}

void infer_parents(CellMap&, const MergeMap&) {}

void mark_title_stretch(CellMap&) {}

DateFormatMap date_param_map(const QueryPanel*) { return {}; }

void wrap_date_params(CellMap&, const DateFormatMap&) {}

}  // namespace lorvex
