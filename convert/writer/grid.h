// The grid the document writes: its extent and its merged areas.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "convert/model/model.h"

namespace lorvex {

struct GridExtent {
  int64_t rows = 1;
  int64_t cols = 1;
};

// For every position inside a cell's span other than its top-left position, the
// top-left position of the cell covering it (a later cell overwrites an
// earlier one's entries).
using MergeMap = std::unordered_map<Pos, Pos, PosHash>;

// A cell reference of the grid steps: one or two upper-case ASCII letters not
// after an ASCII letter or "$", then digits. Gives 0-based positions.
std::vector<Pos> grid_references(std::string_view text);

// The content extent of the cells, grown by references to positions just past it.
GridExtent grid_extent(const CellMap& cells);

// Linear in the merged area, which lies inside the grid extent.
MergeMap merged_area_map(const CellMap& cells);

}  // namespace lorvex
