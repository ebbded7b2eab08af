// Trimming a sheet's grid before it is written: the lines no content cell
// covers are dropped, and what the trim did is recorded for the preview.

#include "convert/writer/layout.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "convert/writer/cell_renames.h"
#include "convert/writer/content.h"
#include "convert/writer/grid.h"
#include "convert/writer/line_axis.h"

namespace lorvex {

namespace {

// How far the cells reach, from row and column 0.
GridExtent extents(const CellMap& cells) { return spans_reach(cells, {0, 0}); }

// The runs the trim keeps on one axis with their new first index, and the
// lines of [0, extent) it drops.
void record_axis(const Axis& axis, int64_t extent, std::vector<LayoutChanges::KeptRun>& kept, LineRuns& removed) {
  int64_t from = 0;
  for (const Span& run : axis.runs()) {
    kept.push_back({run.first, run.second, axis.index(run.first)});
    if (run.first > from && from < extent) removed.emplace_back(from, std::min(run.first, extent));
    from = std::max(from, run.second);
  }
  if (from < extent) removed.emplace_back(from, extent);
}

// Lines are kept exactly as trim_empty_grid keeps them: those a content cell
// of the tidied map covers; a map without content keeps its extent whole.
void record_kept_lines(const CellMap& tidy, const GridExtent& before, LayoutChanges& changes) {
  std::vector<Span> col_spans;
  std::vector<Span> row_spans;
  for (const auto& [pos, cell] : tidy) {
    if (!is_content(cell)) continue;
    col_spans.emplace_back(cell.c, span_end(cell.c, cell.cs));
    row_spans.emplace_back(cell.r, span_end(cell.r, cell.rs));
  }
  if (col_spans.empty()) {
    col_spans.emplace_back(0, before.cols);
    row_spans.emplace_back(0, before.rows);
  }
  record_axis(Axis(std::move(row_spans)), before.rows, changes.kept_rows, changes.removed_rows);
  record_axis(Axis(std::move(col_spans)), before.cols, changes.kept_cols, changes.removed_cols);
}

// The sizes of the kept lines under their new indexes. The new indexes rise
// with the old ones, so each entry goes to the end of the map.
SizeMap kept_sizes(const SizeMap& sizes, const Axis& axis) {
  SizeMap out;
  for (const auto& [line, size] : sizes) {
    if (std::optional<int64_t> at = axis.kept_index(line)) out.emplace_hint(out.end(), *at, size);
  }
  return out;
}

int64_t line_as_read(const std::vector<LayoutChanges::KeptRun>& kept, int64_t index) {
  auto it = std::upper_bound(kept.begin(), kept.end(), index,
                             [](int64_t v, const LayoutChanges::KeptRun& run) { return v < run.index; });
  if (it == kept.begin()) return index;
  --it;
  if (index - it->index >= it->end - it->first) return index;
  return it->first + (index - it->index);
}

}  // namespace

Pos position_as_read(const LayoutChanges& changes, Pos written) {
  const Pos tidy{line_as_read(changes.kept_rows, written.r), line_as_read(changes.kept_cols, written.c)};
  for (const LayoutChanges::Moved& m : changes.moved) {
    if (m.to == tidy) return m.from;
  }
  return tidy;
}

std::optional<int64_t> trimmed_index(const std::vector<LayoutChanges::KeptRun>& kept, int64_t line) {
  auto it = std::upper_bound(kept.begin(), kept.end(), line,
                             [](int64_t v, const LayoutChanges::KeptRun& run) { return v < run.first; });
  if (it == kept.begin()) return std::nullopt;
  --it;
  if (line >= it->end) return std::nullopt;
  return it->index + (line - it->first);
}

TrimResult trim_empty_grid(CellMap cells, const SizeMap& row_h, const SizeMap& col_w, const NotCellNames* not_cells) {
  std::vector<Span> col_spans;
  std::vector<Span> row_spans;
  col_spans.reserve(cells.size());
  row_spans.reserve(cells.size());
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    col_spans.emplace_back(cell.c, span_end(cell.c, cell.cs));
    row_spans.emplace_back(cell.r, span_end(cell.r, cell.rs));
  }
  if (col_spans.empty()) return TrimResult{std::move(cells), row_h, col_w};
  const Axis cols(std::move(col_spans));
  const Axis rows(std::move(row_spans));

  const CellRenames renames(cells, rows, cols, not_cells);

  cells.rekey([&](const Pos&, Cell& cell) -> std::optional<Pos> {
    if (!is_content(cell)) return std::nullopt;
    const int64_t r = cell.r;
    const int64_t c = cell.c;
    cell.r = rows.index(r);
    cell.c = cols.index(c);
    if (cell.cs >= 1) cell.cs = cols.index(span_end(c, cell.cs) - 1) - cell.c + 1;
    if (cell.rs >= 1) cell.rs = rows.index(span_end(r, cell.rs) - 1) - cell.r + 1;
    if (renames.empty()) return Pos{cell.r, cell.c};
    if (cell.kind == CellKind::expression && may_name_cell(cell.text)) cell.text = renames.rename_text(cell.text);
    renames.rename_parent(cell.left);
    renames.rename_parent(cell.top);
    for (RenderItem& item : cell.highlights) {
      if (may_name_cell(item.expr)) item.expr = renames.rename_text(item.expr);
    }
    return Pos{cell.r, cell.c};
  });
  TrimResult out;
  out.cells = std::move(cells);
  out.row_h = kept_sizes(row_h, rows);
  out.col_w = kept_sizes(col_w, cols);
  return out;
}

TrimResult trim_sheet_grid(CellMap cells, const SizeMap& row_h, const SizeMap& col_w, IssueList& issues,
                           LayoutChanges* changes, const NotCellNames* not_cells) {
  GridExtent before = extents(cells);
  CellMap tidy = normalize_layout(std::move(cells), changes);
  if (changes) record_kept_lines(tidy, before, *changes);
  TrimResult out = trim_empty_grid(std::move(tidy), row_h, col_w, not_cells);
  GridExtent after = extents(out.cells);
  if (before.cols != after.cols || before.rows != after.rows) {
    issues.push_back(info_issue("-", "已自动裁剪空行列:列 " + std::to_string(before.cols) + "→" +
                                         std::to_string(after.cols) + "、行 " + std::to_string(before.rows) + "→" +
                                         std::to_string(after.rows)));
  }
  return out;
}

}  // namespace lorvex
