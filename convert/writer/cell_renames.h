// The renaming of cell names that follows the trim of a grid: which content
// cells move, and the texts and parents that name them rewritten to match.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "convert/model/model.h"
#include "convert/writer/grid.h"
#include "convert/writer/layout.h"
#include "convert/writer/line_axis.h"

namespace lorvex {

// Old name to new name of the content cells the trim moves; empty when no
// cell refers to another, as then no name is ever looked up. Names of cells
// at rows and columns from 0 read back as their positions, so their moves are
// kept by position and a name is worked out only when a text holds it; cells
// before row or column 0 have names that do not, and are kept by name.
class CellRenames {
 public:
  // rows and cols are the lines the trim keeps.
  CellRenames(const CellMap& cells, const Axis& rows, const Axis& cols, const NotCellNames* not_cells);

  bool empty() const { return moved_.empty() && by_name_.empty(); }

  std::string rename_text(std::string_view text) const;
  void rename_parent(std::string& parent) const;

 private:
  std::optional<std::string> renamed(std::string_view name) const;

  const NotCellNames* not_cells_ = nullptr;
  bool by_position_ = true;
  OrderedMap<Pos, Pos, PosHash> moved_;
  RenameTable by_name_;
};

}  // namespace lorvex
