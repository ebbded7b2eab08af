// Which datasets a sheet's cells bind to.
#pragma once

#include <set>
#include <string>

#include "convert/model/model.h"

namespace lorvex {

// The datasets the cells bind to (a data column's dataset), in code-point order.
inline std::set<std::string> cell_datasets(const CellMap& cells) {
  std::set<std::string> used;
  for (const auto& [pos, cell] : cells) {
    if (cell.dsName && !cell.dsName->empty()) used.insert(*cell.dsName);
  }
  return used;
}

}  // namespace lorvex
