#include "convert/writer/layout.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "convert/model/cellname.h"
#include "convert/text/regex.h"
#include "convert/text/stash.h"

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

bool is_content(const Cell& cell) { return cell.kind != CellKind::empty; }

using Span = std::pair<int64_t, int64_t>;  // [begin, end)
using PosSet = std::unordered_set<Pos, PosHash>;

// The positions of one axis that some span covers, as sorted disjoint runs, and
// the index each position gets once the uncovered ones are dropped.
class Axis {
 public:
  explicit Axis(std::vector<Span> spans) {
    std::sort(spans.begin(), spans.end());
    for (const Span& s : spans) {
      if (s.second <= s.first) continue;
      if (!runs_.empty() && s.first <= runs_.back().second) {
        runs_.back().second = std::max(runs_.back().second, s.second);
      } else {
        runs_.push_back(s);
      }
    }
    int64_t kept = 0;
    for (const Span& run : runs_) {
      before_.push_back(kept);
      kept += run.second - run.first;
    }
  }

  // The run holding x, or nullptr.
  const Span* run_of(int64_t x) const {
    std::size_t i = last_run_at_or_before(x);
    if (i == npos || x >= runs_[i].second) return nullptr;
    return &runs_[i];
  }

  bool kept(int64_t x) const { return run_of(x) != nullptr; }

  // A kept position's new index; for any other position the number of kept
  // positions before it, so the mapping stays monotone.
  int64_t index(int64_t x) const {
    std::size_t i = last_run_at_or_before(x);
    if (i == npos) return 0;
    const Span& run = runs_[i];
    return before_[i] + (x < run.second ? x - run.first : run.second - run.first);
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::size_t last_run_at_or_before(int64_t x) const {
    auto it = std::upper_bound(runs_.begin(), runs_.end(), x, [](int64_t v, const Span& run) { return v < run.first; });
    if (it == runs_.begin()) return npos;
    return static_cast<std::size_t>(it - runs_.begin()) - 1;
  }

  std::vector<Span> runs_;
  std::vector<int64_t> before_;
};

// Indexes into a sorted list of rows: the first entry at or after r.
std::size_t first_at_or_after(const std::vector<int64_t>& sorted, int64_t r) {
  return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), r) - sorted.begin());
}

std::vector<int64_t> sorted_unique(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

struct Move {
  Pos from;
  Cell cell;  // the moved copy; its place is (cell.r, cell.c)
};

// The map with the moved cells out of their old places: a moved cell takes the
// place of an entry already stored at its new position, or goes to the end.
CellMap apply_moves(const CellMap& cells, std::vector<Move>& moves) {
  if (moves.empty()) return cells;
  PosSet removed;
  std::unordered_map<Pos, std::size_t, PosHash> landing;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    removed.insert(moves[i].from);
    landing.emplace(Pos{moves[i].cell.r, moves[i].cell.c}, i);
  }
  CellMap out;
  out.reserve(cells.size());
  for (const auto& [pos, cell] : cells) {
    if (removed.count(pos)) continue;
    auto hit = landing.find(pos);
    if (hit == landing.end()) {
      out.set(pos, cell);
    } else {
      out.set(pos, std::move(moves[hit->second].cell));
      landing.erase(hit);
    }
  }
  for (Move& move : moves) {
    Pos at{move.cell.r, move.cell.c};
    if (landing.count(at)) out.set(at, std::move(move.cell));
  }
  return out;
}

// Content cells of one row, by first occurrence of the row in the map and, within
// a row, by column (map order among equal columns).
struct RowGroups {
  std::vector<int64_t> order;
  std::unordered_map<int64_t, std::vector<Pos>> keys;
};

RowGroups group_rows(const CellMap& cells) {
  RowGroups g;
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    auto [it, fresh] = g.keys.try_emplace(cell.r);
    if (fresh) g.order.push_back(cell.r);
    it->second.push_back(pos);
  }
  for (auto& [row, keys] : g.keys) {
    std::stable_sort(keys.begin(), keys.end(),
                     [&cells](const Pos& a, const Pos& b) { return cells.find(a)->c < cells.find(b)->c; });
  }
  return g;
}

// How many content cells cover each position of a band of rows and of the
// columns [0, width). Only the rows the moves can reach are kept, so the work
// stays within the grid that is written anyway.
class Coverage {
 public:
  Coverage(std::vector<int64_t> rows, int64_t width)
      : rows_(std::move(rows)),
        width_(width),
        count_(rows_.size(), std::vector<int32_t>(static_cast<std::size_t>(width))) {}

  void add(const Cell& cell, int32_t delta) {
    int64_t c0 = std::max<int64_t>(cell.c, 0);
    int64_t c1 = std::min(cell.c + cell.cs, width_);
    if (c1 <= c0) return;
    for (std::size_t i = first_at_or_after(rows_, cell.r); i < rows_.size() && rows_[i] < cell.r + cell.rs; ++i) {
      for (int64_t c = c0; c < c1; ++c) count_[i][static_cast<std::size_t>(c)] += delta;
    }
  }

  // True when no cell covers any position of the rows [r, r + rs) and the
  // columns [c, c + cs) (all of which lie inside the band).
  bool free(int64_t r, int64_t rs, int64_t c, int64_t cs) const {
    for (std::size_t i = first_at_or_after(rows_, r); i < rows_.size() && rows_[i] < r + rs; ++i) {
      for (int64_t col = c; col < c + cs; ++col) {
        if (count_[i][static_cast<std::size_t>(col)] != 0) return false;
      }
    }
    return true;
  }

 private:
  std::vector<int64_t> rows_;
  int64_t width_;
  std::vector<std::vector<int32_t>> count_;
};

// How many cells of one row, as read, cover each column of [0, band), as prefix
// sums: the cells covering [a, b) add up to at[b] - at[a].
std::vector<int64_t> row_prefix(const CellMap& cells, const std::vector<Pos>& row_keys, int64_t band) {
  std::vector<int64_t> diff(static_cast<std::size_t>(band) + 1, 0);
  for (const Pos& key : row_keys) {
    const Cell& cell = *cells.find(key);
    int64_t c0 = std::max<int64_t>(cell.c, 0);
    int64_t c1 = std::min(cell.c + cell.cs, band);
    if (c1 <= c0) continue;
    diff[static_cast<std::size_t>(c0)] += 1;
    diff[static_cast<std::size_t>(c1)] -= 1;
  }
  std::vector<int64_t> at(static_cast<std::size_t>(band) + 1, 0);
  int64_t running = 0;
  for (int64_t c = 0; c < band; ++c) {
    running += diff[static_cast<std::size_t>(c)];
    at[static_cast<std::size_t>(c) + 1] = at[static_cast<std::size_t>(c)] + running;
  }
  return at;
}

// The rightmost place in [0, max(width - cs, 0)] where the cell overlaps no other
// cell of its own row as read; -1 when there is none.
int64_t rightmost_free_in_row(const std::vector<int64_t>& prefix, const Cell& self, int64_t body_width, int64_t band) {
  // The cell's own columns as read never count against it.
  int64_t own0 = std::max<int64_t>(self.c, 0);
  int64_t own1 = std::min(self.c + self.cs, band);
  for (int64_t s = std::max<int64_t>(body_width - self.cs, 0); s >= 0; --s) {
    int64_t e = s + self.cs;
    int64_t taken = prefix[static_cast<std::size_t>(e)] - prefix[static_cast<std::size_t>(s)];
    int64_t own = std::max<int64_t>(0, std::min(e, own1) - std::max(s, own0));
    if (taken - own == 0) return s;
  }
  return -1;
}

// Moves the content cells right of the body to the rightmost free place inside
// it, on their own row. A cell moves only where no other content cell covers
// the place it would take (cells spanning down from earlier rows and cells
// moved before it included); otherwise it stays where it is.
std::vector<Move> move_isolated_cells(const CellMap& cells, const RowGroups& groups, int64_t body_width) {
  std::vector<Move> moves;
  std::vector<Pos> isolated;
  int64_t band = body_width;
  std::vector<int64_t> rows;
  for (int64_t row : groups.order) {
    for (const Pos& key : groups.keys.at(row)) {
      const Cell& cell = *cells.find(key);
      if (cell.c <= body_width || cell.cs < 1 || cell.rs < 1) continue;
      isolated.push_back(key);
      band = std::max(band, cell.cs);
      for (int64_t r = cell.r; r < cell.r + cell.rs; ++r) rows.push_back(r);
    }
  }
  if (isolated.empty()) return moves;

  Coverage cover(sorted_unique(std::move(rows)), band);
  for (const auto& [pos, cell] : cells) {
    if (is_content(cell)) cover.add(cell, 1);
  }
  // Isolated cells come row by row, so one row's prefix sums serve all of its cells.
  int64_t prefix_row = 0;
  std::vector<int64_t> prefix;
  for (const Pos& key : isolated) {
    const Cell& cell = *cells.find(key);
    if (prefix.empty() || prefix_row != cell.r) {
      prefix = row_prefix(cells, groups.keys.at(cell.r), band);
      prefix_row = cell.r;
    }
    int64_t target = rightmost_free_in_row(prefix, cell, body_width, band);
    if (target < 0) continue;
    cover.add(cell, -1);
    if (!cover.free(cell.r, cell.rs, target, cell.cs)) {
      cover.add(cell, 1);
      continue;
    }
    Cell moved = cell;
    moved.c = target;
    cover.add(moved, 1);
    moves.push_back(Move{key, std::move(moved)});
  }
  return moves;
}

// Widens a lone title in the header zone to the body width, or up to the first
// content cell beside it, looking at every cell where it now stands.
void widen_titles(const RowGroups& groups, int64_t body_width, bool has_data, int64_t first_data,
                  int64_t last_data, CellMap& out) {
  std::vector<Pos> titles;
  std::vector<int64_t> rows;
  for (int64_t row : groups.order) {
    if (has_data && row >= first_data && row <= last_data) continue;
    const std::vector<Pos>& keys = groups.keys.at(row);
    if (keys.size() != 1) continue;
    const Cell* cell = out.find(keys.front());
    if (!cell || cell->r != row) continue;  // moved away
    if (cell->kind != CellKind::text && cell->kind != CellKind::expression) continue;
    if (cell->c != 0 || cell->cs <= 1 || cell->cs >= body_width) continue;
    titles.push_back(keys.front());
    for (int64_t r = cell->r; r < cell->r + cell->rs; ++r) rows.push_back(r);
  }
  if (titles.empty()) return;

  rows = sorted_unique(std::move(rows));
  std::vector<std::vector<int64_t>> starts(rows.size());
  for (const auto& [pos, cell] : out) {
    if (!is_content(cell)) continue;
    for (std::size_t i = first_at_or_after(rows, cell.r); i < rows.size() && rows[i] < cell.r + cell.rs; ++i) {
      starts[i].push_back(cell.c);
    }
  }
  for (auto& s : starts) std::sort(s.begin(), s.end());

  for (const Pos& key : titles) {
    const Cell& title = *out.find(key);
    int64_t limit = body_width;
    for (std::size_t i = first_at_or_after(rows, title.r); i < rows.size() && rows[i] < title.r + title.rs; ++i) {
      auto next = std::lower_bound(starts[i].begin(), starts[i].end(), title.cs);
      if (next != starts[i].end()) limit = std::min(limit, *next);
    }
    if (limit > title.cs) {
      Cell wide = title;
      wide.cs = limit;
      out.set(key, std::move(wide));
    }
  }
}

}  // namespace

std::string _rename_references(std::string_view text, const RenameTable& table) {
  if (text.empty() || table.empty()) return std::string(text);
  static const Regex name(R"((?<!\$)\b[A-Z]++[0-9]++\b)");
  return outside_literals(text, [&table](const std::string& bare) {
    return name.replace(bare, [&table](const Match& m) {
      auto hit = table.find(std::string(m.str()));
      return hit == table.end() ? std::string(m.str()) : hit->second;
    });
  });
}

CellMap _normalize_layout(const CellMap& cells) {
  std::vector<Span> col_spans;
  bool has_data = false;
  int64_t first_data = 0;
  int64_t last_data = 0;
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    col_spans.emplace_back(cell.c, cell.c + cell.cs);
    if (cell.kind == CellKind::dataset) {
      first_data = has_data ? std::min(first_data, cell.r) : cell.r;
      last_data = has_data ? std::max(last_data, cell.r) : cell.r;
      has_data = true;
    }
  }
  const Axis covered(std::move(col_spans));
  const Span* body = covered.run_of(0);
  if (!body) return cells;
  const int64_t body_width = body->second;

  RowGroups groups = group_rows(cells);
  std::vector<Move> moves = move_isolated_cells(cells, groups, body_width);
  CellMap out = apply_moves(cells, moves);
  // Titles are widened only once every move is settled, so a title never
  // covers a cell that has just been moved into its rows.
  widen_titles(groups, body_width, has_data, first_data, last_data, out);
  return out;
}

TrimResult trim_empty_grid(const CellMap& cells, const SizeMap& row_h, const SizeMap& col_w) {
  std::vector<Span> col_spans;
  std::vector<Span> row_spans;
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    col_spans.emplace_back(cell.c, cell.c + cell.cs);
    row_spans.emplace_back(cell.r, cell.r + cell.rs);
  }
  if (col_spans.empty()) return TrimResult{cells, row_h, col_w};
  const Axis cols(std::move(col_spans));
  const Axis rows(std::move(row_spans));

  RenameTable renames;
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    std::string before = cellref(cell.r, cell.c);
    std::string after = cellref(rows.index(cell.r), cols.index(cell.c));
    if (before != after) renames.emplace(std::move(before), std::move(after));
  }
  auto rename_parent = [&renames](std::string& parent) {
    if (parent == "default" || parent == "none") return;
    auto hit = renames.find(parent);
    if (hit != renames.end()) parent = hit->second;
  };

  TrimResult out;
  out.cells.reserve(cells.size());
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    Cell copy = cell;
    copy.r = rows.index(cell.r);
    copy.c = cols.index(cell.c);
    if (cell.cs >= 1) copy.cs = cols.index(cell.c + cell.cs - 1) - copy.c + 1;
    if (cell.rs >= 1) copy.rs = rows.index(cell.r + cell.rs - 1) - copy.r + 1;
    if (copy.kind == CellKind::expression && !copy.text.empty()) copy.text = _rename_references(copy.text, renames);
    rename_parent(copy.left);
    rename_parent(copy.top);
    for (RenderItem& item : copy.highlights) item.expr = _rename_references(item.expr, renames);
    Pos at{copy.r, copy.c};
    out.cells.set(at, std::move(copy));
  }
  for (const auto& [row, h] : row_h) {
    if (rows.kept(row)) out.row_h[rows.index(row)] = h;
  }
  for (const auto& [col, w] : col_w) {
    if (cols.kept(col)) out.col_w[cols.index(col)] = w;
  }
  return out;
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
