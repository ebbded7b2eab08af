// Cells that another cell's merged area hides: the document can show only the
// covering cell there, so the hidden content is named in the report.
#pragma once

#include "convert/model/model.h"

namespace lorvex {

// Adds a manual finding for every content cell whose position lies inside the
// merged area of another cell, in map order, with the names the template gives
// both. With trimmed, only content cells count as covering (trimming drops
// empty cells and their spans); otherwise every cell does. As in the written
// grid, a position covered by several areas belongs to the last of them.
void report_covered_cells(const CellMap& cells, bool trimmed, IssueList& issues);

}  // namespace lorvex
