// Cells that another cell's merged area hides.

#include "convert/writer/covered_cells.h"

#include "convert/model/cellname.h"
#include "convert/text/utf8.h"
#include "convert/writer/content.h"

namespace lorvex {

namespace {

// What the hidden cell showed, as the template writes it.
std::string shown_content(const Cell& cell) {
  std::string_view text = cell.text;
  // Declared outside the branches because text may end up viewing it: it has to live until the
  // return copies the shortened prefix.
  std::string binding;
  if (cell.kind == CellKind::expression) {
    text = cell.formula;
  } else if (cell.kind == CellKind::dataset) {
    // A missing half is left empty but the dot stays: dataset ds1 without a field gives "ds1.".
    binding = cell.dsName.value_or("") + "." + cell.field.value_or("");
    text = binding;
  }
  return std::string(utf8::prefix(text, 40));
}

}  // namespace

void report_covered_cells(const CellMap& cells, const MergeMap& merged, const std::function<Pos(Pos)>& as_read,
                          IssueList& issues) {
  if (merged.empty()) return;
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    // The map is keyed by hidden position and gives the covering cell's position. write_cells puts
    // an invisible placeholder at every position in it, so a content cell found here never reaches
    // the document.
    const Pos* cover = merged.find(pos);
    if (!cover) continue;
    const Pos hidden = as_read(pos);
    const Pos by = as_read(*cover);
    issues.push_back(manual_issue(cellref(hidden.r, hidden.c), "单元格 " + cellref(hidden.r, hidden.c) + " 被 " +
                                                                   cellref(by.r, by.c) + " 的合并区域覆盖,内容未转换:" +
                                                                   shown_content(cell)));
  }
}

}  // namespace lorvex
