#include "convert/writer/grid.h"

#include <algorithm>

#include "convert/model/cellname.h"
#include "convert/text/regex.h"
#include "convert/text/stash.h"

namespace lorvex {

std::vector<Pos> grid_references(std::string_view text) {
  static const Regex ref(R"((?<![A-Za-z$])([A-Z]{1,2})([0-9]+))");
  std::vector<Pos> out;
  for (const Match& m : ref.find_all(text)) {
    std::string_view digits = m.str(2);
    std::size_t nz = digits.find_first_not_of('0');
    if (nz != std::string_view::npos && digits.size() - nz > 15) continue;  // far beyond any grid
    int64_t row = 0;
    for (char ch : digits) row = row * 10 + (ch - '0');
    int64_t col = col_number(m.str(1)).value_or(0);
    out.push_back(Pos{row - 1, col - 1});
  }
  return out;
}

GridExtent grid_extent(const CellMap& cells) {
  GridExtent content;
  if (!cells.empty()) {
    content.rows = INT64_MIN;
    content.cols = INT64_MIN;
    for (const auto& [pos, cell] : cells) {
      content.rows = std::max(content.rows, cell.r + cell.rs);
      content.cols = std::max(content.cols, cell.c + cell.cs);
    }
  }
  GridExtent grid = content;
  auto consider = [&](std::string_view text) {
    if (text.empty()) return;
    std::string bare = replace_literals(text, [](std::string_view) { return std::string(); });
    for (Pos p : grid_references(bare)) {
      if (cells.contains(p)) continue;
      if (p.r < content.rows + 6 && p.c < content.cols + 6) {
        grid.rows = std::max(grid.rows, p.r + 1);
        grid.cols = std::max(grid.cols, p.c + 1);
      }
    }
  };
  for (const auto& [pos, cell] : cells) {
    if (cell.kind == CellKind::expression) consider(cell.text);
    for (const auto& hl : cell.highlights) consider(hl.expr);
    if (cell.left != "default" && cell.left != "none") consider(cell.left);
    if (cell.top != "default" && cell.top != "none") consider(cell.top);
  }
  return grid;
}

MergeMap merged_area_map(const CellMap& cells) {
  MergeMap merged;
  for (const auto& [pos, cell] : cells) {
    if (cell.cs <= 1 && cell.rs <= 1) continue;
    Pos top_left{cell.r, cell.c};
    for (int64_t r = cell.r; r < cell.r + cell.rs; ++r) {
      for (int64_t c = cell.c; c < cell.c + cell.cs; ++c) {
        if (r == cell.r && c == cell.c) continue;
        merged[Pos{r, c}] = top_left;
      }
    }
  }
  return merged;
}

}  // namespace lorvex
