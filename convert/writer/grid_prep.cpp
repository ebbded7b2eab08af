// Grid preparation between trimming and writing.

#include "convert/writer/grid_prep.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "convert/model/cellname.h"
#include "convert/text/regex.h"
#include "convert/text/stash.h"
#include "convert/writer/content.h"

namespace lorvex {

// Fields are compared with views: the lengths first, and no strlen.
using namespace std::string_view_literals;

namespace {


bool is_down_dataset(const Cell& cell) { return cell.kind == CellKind::dataset && cell.expand == Expansion::down; }

bool names_a_cell(const std::string& parent) { return parent != "default"sv && parent != "none"sv; }

// Replaces the grid references of the text (outside its literals) that the
// table knows.
std::string redirect_text(std::string_view text, const std::unordered_map<std::string, std::string>& table,
                          const NotCellNames* not_cells) {
  return outside_literals(text, [&table, not_cells](const std::string& bare) {
    return grid_reference_pattern().replace(bare, [&table, not_cells](const Match& m) {
      if (!is_cell_name(m, not_cells)) return std::string(m.str());
      auto hit = table.find(upper_cell_name(m.str()));
      return hit == table.end() ? std::string(m.str()) : hit->second;
    });
  });
}

// The cells met when walking a row or a column of the grid, a position inside
// a merged area standing for the cell at its top-left position. One flat list
// sorted by line and by position along it, so building it costs no table of
// lines and no allocation per line.
class LineIndex {
 public:
  void reserve(std::size_t n) { entries_.reserve(n); }

  void add(int64_t line, int64_t at, const Cell* cell) { entries_.push_back({line, at, cell}); }

  // Positions are unique on a line, so the order is fully determined.
  void sort() {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.line != b.line ? a.line < b.line : a.at < b.at;
    });
  }

  // The cell at the largest position below `before` and not negative, or nullptr.
  const Cell* nearest_before(int64_t line, int64_t before) const {
    auto next = std::lower_bound(entries_.begin(), entries_.end(), std::pair{line, before},
                                 [](const Entry& e, const std::pair<int64_t, int64_t>& v) {
                                   return e.line != v.first ? e.line < v.first : e.at < v.second;
                                 });
    if (next == entries_.begin()) return nullptr;
    --next;
    return next->line == line && next->at >= 0 ? next->cell : nullptr;
  }

 private:
  struct Entry {
    int64_t line;
    int64_t at;
    const Cell* cell;
  };
  std::vector<Entry> entries_;
};

// Calls fn(position, cell) for every grid position that stands for a cell: a
// stored cell outside every merged area, and every merged position with the
// cell at its top-left position.
template <class Fn>
void for_each_standing(const CellMap& cells, const MergeMap& merged, Fn fn) {
  for (const auto& [pos, cell] : cells) {
    if (!merged.contains(pos)) fn(pos, cell);
  }
  // The merged positions of one area come one after another: its cell is
  // looked up once for them all.
  const Cell* area_cell = nullptr;
  Pos area_corner;
  bool looked_up = false;
  for (const auto& [pos, top_left] : merged) {
    if (!looked_up || !(top_left == area_corner)) {
      area_cell = cells.find(top_left);
      area_corner = top_left;
      looked_up = true;
    }
    if (area_cell) fn(pos, *area_cell);
  }
}

}  // namespace

void redirect_absorbed_refs(CellMap& cells, const MergeMap& merged, const NotCellNames* not_cells) {
  std::unordered_map<int64_t, std::string> data_cell;  // column to the name of its data cell
  for (const auto& [pos, cell] : cells) {
    if (is_down_dataset(cell)) data_cell.try_emplace(cell.c, cellref(cell.r, cell.c));
  }
  if (data_cell.empty()) return;

  std::unordered_map<std::string, std::string> table;
  for (const auto& [pos, top_left] : merged) {
    if (cells.contains(pos)) continue;
    auto hit = data_cell.find(pos.c);
    if (hit == data_cell.end()) continue;
    std::string name = cellref(pos.r, pos.c);
    if (name != hit->second) table.emplace(std::move(name), hit->second);
  }
  if (table.empty()) return;

  auto redirect_parent = [&table](std::string& parent) {
    if (!names_a_cell(parent)) return;
    auto hit = table.find(upper_cell_name(parent));
    if (hit != table.end()) parent = hit->second;
  };
  for (auto& [pos, cell] : cells) {
    if (cell.kind == CellKind::expression && may_name_cell(cell.text)) {
      cell.text = redirect_text(cell.text, table, not_cells);
    }
    for (RenderItem& item : cell.highlights) {
      if (may_name_cell(item.expr)) item.expr = redirect_text(item.expr, table, not_cells);
    }
    redirect_parent(cell.left);
    redirect_parent(cell.top);
  }
}

void infer_parents(CellMap& cells, const MergeMap& merged) {
  // Nearest content cell above (by column) and to the left (by row), and the
  // nearest down-expanding dataset cell to the left (by row): each walk is a
  // search in a sorted line instead of a step-by-step scan.
  std::size_t standing = 0;
  for_each_standing(cells, merged, [&standing](const Pos&, const Cell& cell) { standing += is_content(cell); });
  LineIndex above;
  LineIndex left_of;
  LineIndex data_left_of;
  above.reserve(standing);
  left_of.reserve(standing);
  for_each_standing(cells, merged, [&](const Pos& pos, const Cell& cell) {
    if (!is_content(cell)) return;
    above.add(pos.c, pos.r, &cell);
    left_of.add(pos.r, pos.c, &cell);
    if (is_down_dataset(cell)) data_left_of.add(pos.r, pos.c, &cell);
  });
  above.sort();
  left_of.sort();
  data_left_of.sort();

  // Only `left` and `top` change below; the indexes read `kind` and `expand`.
  for (auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    if (cell.expand == Expansion::down && cell.top == "default"sv) {
      const Cell* up = above.nearest_before(cell.c, cell.r);
      if (!up || up->expand == Expansion::none) cell.top = "none";
    } else if (cell.expand == Expansion::right && cell.left == "default"sv) {
      const Cell* before = left_of.nearest_before(cell.r, cell.c);
      if (!before || before->expand == Expansion::none) cell.left = "none";
    }
  }
  // Cells of a row mostly share their data cell: its name is made once for them.
  const Cell* named = nullptr;
  std::string name = "none";
  for (auto& [pos, cell] : cells) {
    if (!is_content(cell) || cell.expand == Expansion::right || cell.left != "default"sv) continue;
    const Cell* data = data_left_of.nearest_before(cell.r, cell.c);
    if (data != named) {
      named = data;
      name = data ? cellref(data->r, data->c) : "none";
    }
    cell.left = name;
  }
}

void mark_title_stretch(CellMap& cells) {
  bool any_right = false;
  int64_t expansion_row = 0;
  int64_t expansion_col = 0;
  int64_t full_width = 1;
  bool first = true;
  for (const auto& [pos, cell] : cells) {
    full_width = first ? span_end(cell.c, cell.cs) : std::max(full_width, span_end(cell.c, cell.cs));
    first = false;
    if (!is_content(cell) || cell.expand != Expansion::right) continue;
    expansion_row = any_right ? std::min(expansion_row, cell.r) : cell.r;
    expansion_col = any_right ? std::min(expansion_col, cell.c) : cell.c;
    any_right = true;
  }
  if (!any_right) return;
  for (auto& [pos, cell] : cells) {
    if (cell.kind != CellKind::text && cell.kind != CellKind::expression) continue;
    if (cell.c != 0 || cell.cs <= 1 || cell.r >= expansion_row) continue;
    int64_t reach = span_end(cell.c, cell.cs);
    if (reach >= full_width || reach > expansion_col) cell.col_stretch = true;
  }
}

void wrap_date_params(CellMap& cells, const DateFormatMap& date_fmt) {
  if (date_fmt.empty()) return;
  for (auto& [pos, cell] : cells) {
    if (cell.kind == CellKind::expression && !cell.text.empty()) {
      cell.text = wrap_date_params_in_concat(cell.text, date_fmt);
    }
  }
}

}  // namespace lorvex
