// Layout normalisation and trimming of a sheet's grid before it is written.
// Both functions are pure: they return new maps and leave their inputs as read.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "convert/model/model.h"

namespace lorvex {

struct TrimResult {
  CellMap cells;
  SizeMap row_h;
  SizeMap col_w;
};

// Old cell name to new cell name, for the content cells a trim moves.
using RenameTable = std::unordered_map<std::string, std::string>;

// Rewrites whole-word cell names outside quoted literals by the table; a name
// right after "$" is a parameter and stays.
std::string _rename_references(std::string_view text, const RenameTable& table);

// Moves isolated right-hand cells into the table body and widens narrow titles.
CellMap _normalize_layout(const CellMap& cells);

// Drops empty cells and every row and column no content cell covers, and
// renames references to follow the new positions.
TrimResult trim_empty_grid(const CellMap& cells, const SizeMap& row_h, const SizeMap& col_w);

// The writer's trimming step: normalise, trim, and report the shrink of the
// extents as an info issue.
TrimResult trim_sheet_grid(const CellMap& cells, const SizeMap& row_h, const SizeMap& col_w, IssueList& issues);

}  // namespace lorvex
