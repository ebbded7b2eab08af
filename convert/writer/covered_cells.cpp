// Cells that another cell's merged area hides.

#include "convert/writer/covered_cells.h"

#include <unordered_map>
#include <vector>

#include "convert/model/cellname.h"
#include "convert/text/utf8.h"
#include "convert/writer/content.h"
#include "convert/writer/grid.h"

namespace lorvex {

namespace {

bool covers(const Cell& area, const Pos& p) {
  return p.r >= area.r && p.r < span_end(area.r, area.rs) && p.c >= area.c && p.c < span_end(area.c, area.cs) &&
         !(p.r == area.r && p.c == area.c);
}

// What the hidden cell showed, as the template writes it.
std::string shown_content(const Cell& cell) {
  std::string_view text = cell.text;
  std::string binding;
  if (cell.kind == CellKind::expression) {
    text = cell.formula;
  } else if (cell.kind == CellKind::dataset) {
    binding = cell.dsName.value_or("") + "." + cell.field.value_or("");
    text = binding;
  }
  return std::string(utf8::prefix(text, 40));
}

}  // namespace

void report_covered_cells(const CellMap& cells, bool trimmed, IssueList& issues) {
  std::vector<const Cell*> areas;
  for (const auto& [pos, cell] : cells) {
    if ((cell.cs > 1 || cell.rs > 1) && (!trimmed || is_content(cell))) areas.push_back(&cell);
  }
  if (areas.empty()) return;
  // Covered position to its covering cell; a later area takes over.
  std::unordered_map<Pos, const Cell*, PosHash> covered;
  const auto count = static_cast<int64_t>(cells.size());
  for (const Cell* area : areas) {
    int64_t positions = 0;
    const bool small = !__builtin_mul_overflow(area->rs, area->cs, &positions) && positions <= count;
    if (small) {
      for (int64_t r = area->r; r < span_end(area->r, area->rs); ++r) {
        for (int64_t c = area->c; c < span_end(area->c, area->cs); ++c) {
          const Cell* hidden = cells.find(Pos{r, c});
          if (hidden && hidden != area && is_content(*hidden)) covered[Pos{r, c}] = area;
        }
      }
    } else {
      // An area larger than the sheet has cells: look at the cells instead.
      for (const auto& [pos, cell] : cells) {
        if (is_content(cell) && covers(*area, pos)) covered[pos] = area;
      }
    }
  }
  if (covered.empty()) return;
  for (const auto& [pos, cell] : cells) {
    auto hit = covered.find(pos);
    if (hit == covered.end()) continue;
    const Cell& area = *hit->second;
    issues.push_back(manual_issue(cellref(pos.r, pos.c), "单元格 " + cellref(pos.r, pos.c) + " 被 " +
                                                             cellref(area.r, area.c) + " 的合并区域覆盖,内容未转换:" +
                                                             shown_content(cell)));
  }
}

}  // namespace lorvex
