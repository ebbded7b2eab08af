// Cells that another cell's merged area hides: the document can show only the
// covering cell there, so the hidden content is named in the report.
#pragma once

#include <functional>

#include "convert/model/model.h"
#include "convert/writer/grid.h"

namespace lorvex {

// Adds a manual finding for every content cell of the written grid that lies
// inside another cell's merged area (merged, the grid's merged-area map), in
// map order. The finding names both cells as the template does: as_read gives
// the position as read of a written one.
void report_covered_cells(const CellMap& cells, const MergeMap& merged, const std::function<Pos(Pos)>& as_read,
                          IssueList& issues);

}  // namespace lorvex
