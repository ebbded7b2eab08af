#include "convert/writer/layout.h"

#include <algorithm>

namespace lorvex {

namespace {

struct Extents {
  int64_t cols = 0;
  int64_t rows = 0;
};

Extents extents(const CellMap& cells) {
  Extents e;
  for (const auto& [pos, cell] : cells) {
    e.cols = std::max(e.cols, cell.c + cell.cs);
    e.rows = std::max(e.rows, cell.r + cell.rs);
  }
  return e;
}

}  // namespace

CellMap _normalize_layout(const CellMap& cells) { return cells; }

TrimResult trim_empty_grid(const CellMap& cells, const SizeMap& row_h, const SizeMap& col_w) {
  return TrimResult{cells, row_h, col_w};
}

TrimResult trim_sheet_grid(const CellMap& cells, const SizeMap& row_h, const SizeMap& col_w, IssueList& issues) {
  Extents before = extents(cells);
  TrimResult out = trim_empty_grid(_normalize_layout(cells), row_h, col_w);
  Extents after = extents(out.cells);
  if (before.cols != after.cols || before.rows != after.rows) {
    issues.push_back({"info", "-",
                      "已自动裁剪空行列:列 " + std::to_string(before.cols) + "→" + std::to_string(after.cols) + "、行 " +
                          std::to_string(before.rows) + "→" + std::to_string(after.rows)});
  }
  return out;
}

}  // namespace lorvex
