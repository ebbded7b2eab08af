// Layout normalisation and trimming of a sheet's grid before it is written.
// Both functions are pure: they return new maps and leave their inputs as read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/model/model.h"
#include "convert/writer/grid.h"

namespace lorvex {

struct TrimResult {
  CellMap cells;
  SizeMap row_h;
  SizeMap col_w;
};

// A run of 0-based rows or columns, [first, end).
using LineRun = std::pair<int64_t, int64_t>;
using LineRuns = std::vector<LineRun>;

// What the trimming step did to a sheet, for readers of a conversion such as
// the preview. Positions are those as read. Recording it changes nothing the
// writer writes.
struct LayoutChanges {
  struct Moved {
    Pos from;  // where the stray cell was read
    Pos to;    // where the tidying put it, before the trim renumbered lines
  };
  struct Widened {
    Pos at;  // the title, at column 0
    int64_t old_cs = 1;
    int64_t new_cs = 1;
  };
  std::vector<Moved> moved;
  std::vector<Widened> widened;
  // Every run of rows and of columns the trim kept, ascending, with the new
  // index of the run's first line.
  struct KeptRun {
    int64_t first = 0;
    int64_t end = 0;
    int64_t index = 0;
  };
  std::vector<KeptRun> kept_rows;
  std::vector<KeptRun> kept_cols;
  // The lines of the extent as read (empty cells included) that it removed.
  LineRuns removed_rows;
  LineRuns removed_cols;
};

// The index a row or column has after the trim; nullopt when it was removed.
std::optional<int64_t> trimmed_index(const std::vector<LayoutChanges::KeptRun>& kept, int64_t line);

// The position as read of a cell the trim placed at written: the kept runs
// undone, then a move of the tidying.
Pos position_as_read(const LayoutChanges& changes, Pos written);

// Old cell name to new cell name, for the content cells a trim moves.
using RenameTable = std::unordered_map<std::string, std::string>;

// Rewrites whole-word cell names outside quoted literals by the table; a name
// right after "$" is a parameter and stays. Names are read without regard to
// case (see is_cell_name); a renamed one is written in capitals.
std::string rename_references(std::string_view text, const RenameTable& table,
                              const NotCellNames* not_cells = nullptr);

// Moves isolated right-hand cells into the table body and widens narrow titles;
// records the moves and widenings when changes is given.
CellMap normalize_layout(CellMap cells, LayoutChanges* changes = nullptr);

// Drops empty cells and every row and column no content cell covers, and
// renames references to follow the new positions.
TrimResult trim_empty_grid(CellMap cells, const SizeMap& row_h, const SizeMap& col_w,
                           const NotCellNames* not_cells = nullptr);

// The writer's trimming step: normalise, trim, and report the shrink of the
// extents as an info issue; fills changes, when given, with what it did.
TrimResult trim_sheet_grid(CellMap cells, const SizeMap& row_h, const SizeMap& col_w, IssueList& issues,
                           LayoutChanges* changes = nullptr, const NotCellNames* not_cells = nullptr);

}  // namespace lorvex
