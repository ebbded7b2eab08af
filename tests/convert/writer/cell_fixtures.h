// Small grids for the writer's tests: cells placed by name, a compact picture of
// a cell map, and a count of positions that two content cells cover at once.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "convert/model/cellname.h"
#include "convert/model/model.h"

namespace lorvex::test {

// The 0-based position of a cell name such as AV2.
inline Pos pos_of(const std::string& name) {
  std::size_t digits = name.find_first_of("0123456789");
  return Pos{std::stoll(name.substr(digits)) - 1, col_number(name.substr(0, digits)).value() - 1};
}

inline Cell make_cell(CellKind kind, const std::string& name, const std::string& text = "", int64_t cs = 1,
                      int64_t rs = 1, Expansion expand = Expansion::none) {
  Cell cell;
  Pos p = pos_of(name);
  cell.r = p.r;
  cell.c = p.c;
  cell.cs = cs;
  cell.rs = rs;
  cell.kind = kind;
  cell.text = text;
  cell.expand = expand;
  if (kind == CellKind::dataset) {
    cell.dsName = "ds";
    cell.field = "f";
    cell.agg = "group";
  }
  return cell;
}

inline Cell text_at(const std::string& name, const std::string& text = "t", int64_t cs = 1, int64_t rs = 1) {
  return make_cell(CellKind::text, name, text, cs, rs);
}
inline Cell expr_at(const std::string& name, const std::string& text, int64_t cs = 1, int64_t rs = 1) {
  return make_cell(CellKind::expression, name, text, cs, rs);
}
inline Cell data_at(const std::string& name, Expansion expand = Expansion::down, int64_t cs = 1, int64_t rs = 1) {
  return make_cell(CellKind::dataset, name, "", cs, rs, expand);
}
inline Cell empty_at(const std::string& name) { return make_cell(CellKind::empty, name); }

// Dataset cells expanding down over the columns [from, to] of one 1-based row.
inline std::vector<Cell> data_row(char from, char to, int row) {
  std::vector<Cell> out;
  for (char c = from; c <= to; ++c) out.push_back(data_at(std::string(1, c) + std::to_string(row)));
  return out;
}

inline CellMap sheet(const std::vector<std::vector<Cell>>& parts) {
  CellMap cells;
  for (const auto& part : parts) {
    for (const Cell& cell : part) cells.set(Pos{cell.r, cell.c}, cell);
  }
  return cells;
}

// Content cells in map order: name, then [cs x rs] when it spans.
inline std::string picture(const CellMap& cells) {
  std::string out;
  for (const auto& [pos, cell] : cells) {
    if (cell.kind == CellKind::empty) continue;
    if (!out.empty()) out += ' ';
    out += cellref(pos.r, pos.c);
    if (cell.r != pos.r || cell.c != pos.c) out += "(at " + cellref(cell.r, cell.c) + ")";
    if (cell.cs != 1 || cell.rs != 1) out += "[" + std::to_string(cell.cs) + "x" + std::to_string(cell.rs) + "]";
  }
  return out;
}

// Everything the grid steps may change, for checking that a step left its input alone.
inline std::string snapshot(const CellMap& cells) {
  std::string out;
  for (const auto& [pos, cell] : cells) {
    out += cellref(pos.r, pos.c) + "|" + std::to_string(cell.r) + "," + std::to_string(cell.c) + "," +
           std::to_string(cell.cs) + "," + std::to_string(cell.rs) + "|" + std::to_string(static_cast<int>(cell.kind)) +
           "|" + cell.text + "|" + cell.left + "|" + cell.top + "|" + (cell.col_stretch ? "S" : "-");
    for (const auto& item : cell.highlights) out += "|" + item.expr;
    out += "\n";
  }
  return out;
}

// Grid positions covered by more than one content cell.
inline int64_t overlapping_positions(const CellMap& cells) {
  std::unordered_map<Pos, int, PosHash> seen;
  int64_t overlaps = 0;
  for (const auto& [pos, cell] : cells) {
    if (cell.kind == CellKind::empty) continue;
    for (int64_t r = cell.r; r < cell.r + cell.rs; ++r) {
      for (int64_t c = cell.c; c < cell.c + cell.cs; ++c) {
        if (++seen[Pos{r, c}] == 2) ++overlaps;
      }
    }
  }
  return overlaps;
}

}  // namespace lorvex::test
