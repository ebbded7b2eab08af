// The grid the document writes.

#include "convert/writer/grid.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "convert/model/cellname.h"
#include "convert/text/cell_name_pattern.h"
#include "convert/text/regex.h"
#include "convert/text/stash.h"

namespace lorvex {

// Fields are compared with views: the lengths first, and no strlen.
using namespace std::string_view_literals;

const Regex& grid_reference_pattern() {
  static const Regex ref(R"((?<![A-Za-z$])()" + column_letters_pattern(ColumnLetters::up_to_two) + ")(" +
                         std::string(kRowDigitsPattern) + ")");
  return ref;
}

namespace {

bool is_ascii_lower(char ch) { return ch >= 'a' && ch <= 'z'; }

bool is_word_byte(char ch) {
  return (ch >= 'A' && ch <= 'Z') || is_ascii_lower(ch) || (ch >= '0' && ch <= '9') || ch == '_';
}

}  // namespace

bool is_cell_name(const Match& m, const NotCellNames* not_cells) {
  const std::string_view name = m.str();
  if (std::none_of(name.begin(), name.end(), is_ascii_lower)) return true;
  const std::string_view text = m.subject();
  if (m.end() < text.size()) {
    const char next = text[m.end()];
    if (next == '.' || next == '(' || is_word_byte(next)) return false;
  }
  if (m.start() > 0 && text[m.start() - 1] == '.') return false;
  if (!not_cells) return true;
  std::string lower(name);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return !not_cells->count(lower);
}

std::string upper_cell_name(std::string_view name) {
  std::string out(name);
  for (char& ch : out) {
    if (is_ascii_lower(ch)) ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

void for_each_grid_reference(std::string_view text, const NotCellNames* not_cells,
                             const std::function<void(Pos)>& fn) {
  grid_reference_pattern().for_each(text, [&](const Match& m) {
    if (!is_cell_name(m, not_cells)) return;
    std::string_view digits = m.str(2);
    std::size_t nz = digits.find_first_not_of('0');
    if (nz != std::string_view::npos && digits.size() - nz > 15) return;  // far beyond any grid
    int64_t row = 0;
    for (char ch : digits) row = row * 10 + (ch - '0');
    int64_t col = col_number(upper_cell_name(m.str(1))).value_or(0);
    fn(Pos{row - 1, col - 1});
  });
}

GridExtent spans_reach(const CellMap& cells, GridExtent least, bool at_least_one) {
  GridExtent e = least;
  for (const auto& [pos, cell] : cells) {
    e.rows = std::max(e.rows, span_end(cell.r, at_least_one ? std::max<int64_t>(cell.rs, 1) : cell.rs));
    e.cols = std::max(e.cols, span_end(cell.c, at_least_one ? std::max<int64_t>(cell.cs, 1) : cell.cs));
  }
  return e;
}

GridExtent grid_extent(const CellMap& cells, const NotCellNames* not_cells) {
  const GridExtent content = cells.empty() ? GridExtent{} : spans_reach(cells, {INT64_MIN, INT64_MIN});
  GridExtent grid = content;
  auto consider = [&](std::string_view text) {
    // Dropping a literal can join a capital before it to a digit after it.
    if (!may_name_cell(text) && text.find_first_of("'\"") == std::string_view::npos) return;
    std::string bare = replace_literals(text, [](std::string_view) { return std::string(); });
    for_each_grid_reference(bare, not_cells, [&](Pos p) {
      if (cells.contains(p)) return;
      // "Below the extent plus 6", written so that a huge extent cannot overflow.
      if (p.r - 6 < content.rows && p.c - 6 < content.cols) {
        grid.rows = std::max(grid.rows, p.r + 1);
        grid.cols = std::max(grid.cols, p.c + 1);
      }
    });
  };
  for (const auto& [pos, cell] : cells) {
    if (cell.kind == CellKind::expression) consider(cell.text);
    for (const auto& hl : cell.highlights) consider(hl.expr);
    if (cell.left != "default"sv && cell.left != "none"sv) consider(cell.left);
    if (cell.top != "default"sv && cell.top != "none"sv) consider(cell.top);
  }
  return grid;
}

namespace {

struct MergedArea {
  int64_t r0, r1, c0, c1;  // clipped to the grid, which starts at row and column 0
  Pos top_left;
};

// Positions [p0, p1) of one line that go to top_left.
struct PaintedRun {
  int64_t line;
  int64_t p0, p1;
  Pos top_left;
};

// The last cell in map order wins a position, so the cells are painted from
// the last to the first and a position painted once is never painted again.
// Each line keeps its painted positions as disjoint runs; lines follow the
// grid's longer side, so an area is cut into at most as many pieces as the
// shorter side has positions. Gives the runs newly painted, so the map can be
// sized before a position is entered.
std::vector<PaintedRun> paint_areas(const std::vector<MergedArea>& areas, bool by_row) {
  std::vector<PaintedRun> out;
  std::unordered_map<int64_t, std::map<int64_t, int64_t>> painted;  // line: run start to run end
  for (auto it = areas.rbegin(); it != areas.rend(); ++it) {
    const MergedArea& a = *it;
    const int64_t line0 = by_row ? a.r0 : a.c0;
    const int64_t line1 = by_row ? a.r1 : a.c1;
    for (int64_t line = line0; line < line1; ++line) {
      int64_t from = by_row ? a.c0 : a.r0;
      const int64_t to = by_row ? a.c1 : a.r1;
      // A cell's own top-left position is not part of its merged area; an
      // earlier cell covering it may still claim it.
      const bool own_corner = line == line0 && a.top_left.r >= 0 && a.top_left.c >= 0;
      if (own_corner) ++from;
      if (from >= to) continue;
      std::map<int64_t, int64_t>& runs = painted[line];
      auto run = runs.upper_bound(from);
      if (run != runs.begin() && std::prev(run)->second >= from) --run;
      int64_t start = from;
      int64_t end = to;
      int64_t cursor = from;
      while (run != runs.end() && run->first <= to) {
        if (run->first > cursor) out.push_back({line, cursor, run->first, a.top_left});
        cursor = std::max(cursor, run->second);
        start = std::min(start, run->first);
        end = std::max(end, run->second);
        run = runs.erase(run);
      }
      if (cursor < to) out.push_back({line, cursor, to, a.top_left});
      runs.emplace(start, end);
    }
  }
  return out;
}

}  // namespace

MergeMap merged_area_map(const CellMap& cells) {
  std::vector<MergedArea> areas;
  int64_t rows = 0;
  int64_t cols = 0;
  for (const auto& [pos, cell] : cells) {
    if (cell.cs <= 1 && cell.rs <= 1) continue;
    MergedArea a{std::max<int64_t>(cell.r, 0), span_end(cell.r, cell.rs), std::max<int64_t>(cell.c, 0),
                 span_end(cell.c, cell.cs), Pos{cell.r, cell.c}};
    if (a.r1 <= a.r0 || a.c1 <= a.c0) continue;
    rows = std::max(rows, a.r1);
    cols = std::max(cols, a.c1);
    areas.push_back(a);
  }
  MergeMap merged;
  if (areas.empty()) return merged;

  const bool by_row = rows <= cols;
  const std::vector<PaintedRun> runs = paint_areas(areas, by_row);
  std::size_t positions = 0;
  for (const PaintedRun& run : runs) positions += static_cast<std::size_t>(run.p1 - run.p0);
  merged.reserve(positions);
  for (const PaintedRun& run : runs) {
    for (int64_t p = run.p0; p < run.p1; ++p) {
      merged.insert_new(by_row ? Pos{run.line, p} : Pos{p, run.line}, run.top_left);
    }
  }
  return merged;
}

}  // namespace lorvex
