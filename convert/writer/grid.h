// The grid the document writes: its extent and its merged areas.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/model/model.h"
#include "convert/text/regex.h"

namespace lorvex {

// The end (exclusive) of a run that starts at start and spans span positions.
// Reader values stay within ±2^62, so only the very top can overflow; it is
// held at the largest value.
inline int64_t span_end(int64_t start, int64_t span) {
  int64_t end = 0;
  return __builtin_add_overflow(start, span, &end) ? (span > 0 ? INT64_MAX : INT64_MIN) : end;
}

struct GridExtent {
  int64_t rows = 1;
  int64_t cols = 1;
};

// How far the spans of the cells reach: the largest end row and column, and
// no less than least. With at_least_one, a span under one position counts as
// one (the extent as read, where every cell takes its own place).
GridExtent spans_reach(const CellMap& cells, GridExtent least, bool at_least_one = false);

// For every position inside a cell's span other than its top-left position, the
// top-left position of the cell covering it (a later cell overwrites an
// earlier one's entries). A flat table: an area of a million positions costs
// no allocation per position.
using MergeMap = OrderedMap<Pos, Pos, PosHash>;

// A grid reference as formulas write it: one or two letters (group 1) and the
// row's digits (group 2), not glued to a letter or "$" before it. Names with
// lower-case letters are references only where is_cell_name says so.
const Regex& grid_reference_pattern();

// The sheet's dataset and parameter names, in lower case: the template's
// formulas name cells without regard to case, so a dataset called "ds1" would
// otherwise pass for a cell.
using NotCellNames = std::set<std::string>;

// Whether the match m, a cell name by its letters and digits, names a cell.
// A name in capitals always does. One with lower-case letters does not when a
// "." or "(" follows it (a field, a function), a "." comes before it, a letter,
// digit or "_" is glued to its end, or it is one of not_cells.
bool is_cell_name(const Match& m, const NotCellNames* not_cells);

// The name in capitals, as a renamed reference is written.
std::string upper_cell_name(std::string_view name);

// Whether a rewrite of cell names may change the text: every name holds a
// letter right before a digit, and a NUL byte could pass for the marker of a
// stashed literal. Texts without either are left as they are, without the
// cost of a stash and a pattern search.
inline bool may_name_cell(std::string_view text) {
  bool after_letter = false;
  for (char ch : text) {
    if (ch == '\0' || (after_letter && ch >= '0' && ch <= '9')) return true;
    after_letter = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  }
  return false;
}

// A cell reference of the grid steps: one or two ASCII letters not after an
// ASCII letter or "$", then digits. Hands over 0-based positions one at a time,
// so a formula of millions of references costs no list of them.
void for_each_grid_reference(std::string_view text, const NotCellNames* not_cells,
                             const std::function<void(Pos)>& fn);

// The content extent of the cells, grown by references to positions just past it.
GridExtent grid_extent(const CellMap& cells, const NotCellNames* not_cells = nullptr);

// Only positions of the written grid (rows and columns from 0) are entered.
// Each position is entered once, by the last cell in map order that covers
// it, so overlapping cells cost no more than the area they cover.
MergeMap merged_area_map(const CellMap& cells);

}  // namespace lorvex
