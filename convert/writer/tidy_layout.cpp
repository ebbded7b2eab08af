// Tidying a sheet's grid before the trim: stray cells right of the table body
// move into it, and lone narrow titles widen to the body.

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "convert/writer/content.h"
#include "convert/writer/grid.h"
#include "convert/writer/layout.h"
#include "convert/writer/line_axis.h"

namespace lorvex {

namespace {

using PosSet = std::unordered_set<Pos, PosHash>;

// Cells by the rows they cover, to find the cells that cover any row of a band
// without walking the band row by row (a span may be huge): entries sorted by
// their first row, and a tree of the largest end row over each range of them.
class RowSpans {
 public:
  struct Entry {
    int64_t r0;  // first row covered
    int64_t r1;  // end row, exclusive
    std::size_t id;
  };

  // Entries that cover no row are dropped.
  explicit RowSpans(std::vector<Entry> entries) {
    for (Entry& e : entries) {
      if (e.r1 > e.r0) entries_.push_back(e);
    }
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.r0 < b.r0; });
    leaves_ = 1;
    while (leaves_ < entries_.size()) leaves_ *= 2;
    max_end_.assign(2 * leaves_, INT64_MIN);
    for (std::size_t i = 0; i < entries_.size(); ++i) max_end_[leaves_ + i] = entries_[i].r1;
    for (std::size_t n = leaves_ - 1; n >= 1; --n) max_end_[n] = std::max(max_end_[2 * n], max_end_[2 * n + 1]);
  }

  // Calls fn(entry) for the entries covering a row of [a, b) whose first row is
  // not `skip_row` (INT64_MAX: skip none), until fn returns false; returns
  // false when it stopped early.
  template <class Fn>
  bool each_covering(int64_t a, int64_t b, int64_t skip_row, Fn fn) const {
    if (b <= a) return true;
    auto by_first_row = [](const Entry& e, int64_t v) { return e.r0 < v; };
    std::size_t limit = std::lower_bound(entries_.begin(), entries_.end(), b, by_first_row) - entries_.begin();
    std::size_t skip0 = limit;
    std::size_t skip1 = limit;
    if (skip_row != INT64_MAX) {
      skip0 = std::lower_bound(entries_.begin(), entries_.end(), skip_row, by_first_row) - entries_.begin();
      skip1 = std::lower_bound(entries_.begin(), entries_.end(), skip_row + 1, by_first_row) - entries_.begin();
    }
    return visit(0, std::min(skip0, limit), a, fn) && visit(std::min(skip1, limit), limit, a, fn);
  }

 private:
  // The entries of [from, to) that end after row a, through the tree.
  template <class Fn>
  bool visit(std::size_t from, std::size_t to, int64_t a, Fn& fn) const {
    if (from >= to) return true;
    struct Frame {
      std::size_t node, lo, hi;
    };
    std::vector<Frame> stack = {{1, 0, leaves_}};
    while (!stack.empty()) {
      Frame f = stack.back();
      stack.pop_back();
      if (f.hi <= from || f.lo >= to || max_end_[f.node] <= a) continue;
      if (f.hi - f.lo == 1) {
        if (!fn(entries_[f.lo])) return false;
        continue;
      }
      std::size_t mid = (f.lo + f.hi) / 2;
      stack.push_back({2 * f.node + 1, mid, f.hi});
      stack.push_back({2 * f.node, f.lo, mid});
    }
    return true;
  }

  std::vector<Entry> entries_;
  std::size_t leaves_ = 1;
  std::vector<int64_t> max_end_;
};

struct Move {
  Pos from;
  Cell cell;  // the moved copy; its place is (cell.r, cell.c)
};

// The map with the moved cells out of their old places: a moved cell takes the
// place of an entry already stored at its new position, or goes to the end.
CellMap apply_moves(CellMap cells, std::vector<Move>& moves) {
  if (moves.empty()) return cells;
  PosSet removed;
  std::unordered_map<Pos, std::size_t, PosHash> landing;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    removed.insert(moves[i].from);
    landing.emplace(Pos{moves[i].cell.r, moves[i].cell.c}, i);
  }
  CellMap out;
  out.reserve(cells.size());
  for (auto& [pos, cell] : cells) {
    if (removed.count(pos)) continue;
    auto hit = landing.find(pos);
    if (hit == landing.end()) {
      out.set(pos, std::move(cell));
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
  // Each key's column is looked up once, not at every comparison.
  std::vector<std::pair<int64_t, Pos>> by_column;
  for (auto& [row, keys] : g.keys) {
    if (keys.size() < 2) continue;
    by_column.clear();
    for (const Pos& key : keys) by_column.emplace_back(cells.find(key)->c, key);
    std::stable_sort(by_column.begin(), by_column.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = by_column[i].second;
  }
  return g;
}

// Where an isolated cell may go within its own row, judged by the other cells
// of that row as read: the free runs of columns inside the body, and the two
// leftmost first columns (for a cell at least as wide as the body, which can
// only go to column 0).
class RowRoom {
 public:
  RowRoom(const CellMap& cells, const std::vector<Pos>& row_keys, int64_t body_width) {
    std::vector<Span> taken;
    for (const Pos& key : row_keys) {
      const Cell& cell = *cells.find(key);
      int64_t c0 = std::max<int64_t>(cell.c, 0);
      int64_t c1 = span_end(cell.c, cell.cs);
      if (c1 <= c0) continue;
      taken.emplace_back(c0, c1);
      if (c0 < first_[0].first) {
        first_[1] = first_[0];
        first_[0] = {c0, key};
      } else if (c0 < first_[1].first) {
        first_[1] = {c0, key};
      }
    }
    std::sort(taken.begin(), taken.end());
    int64_t free_from = 0;
    for (const Span& t : taken) {
      if (free_from >= body_width) break;
      if (t.first > free_from) gaps_.emplace_back(free_from, std::min(t.first, body_width));
      free_from = std::max(free_from, t.second);
    }
    if (free_from < body_width) gaps_.emplace_back(free_from, body_width);
    longest_from_.assign(gaps_.size() + 1, 0);
    for (std::size_t i = gaps_.size(); i > 0; --i) {
      longest_from_[i - 1] = std::max(longest_from_[i], gaps_[i - 1].second - gaps_[i - 1].first);
    }
  }

  // The rightmost place in [0, max(body_width - cs, 0)] where the cell overlaps
  // no other cell of its row as read; -1 when there is none.
  int64_t rightmost_free(const Pos& self_key, const Cell& self, int64_t body_width) const {
    if (self.cs > body_width) {
      // Only column 0 is a candidate; the cell's own columns never count against it.
      int64_t other_first = first_[0].second == self_key ? first_[1].first : first_[0].first;
      return other_first < self.cs ? -1 : 0;
    }
    // The last gap that is long enough; gaps_ lie within [0, body_width), and
    // an isolated cell starts right of the body, so its own columns are not in them.
    if (longest_from_.empty() || longest_from_[0] < self.cs) return -1;
    std::size_t lo = 0;
    std::size_t hi = gaps_.size();  // longest_from_[lo] >= cs > longest_from_[hi]
    while (hi - lo > 1) {
      std::size_t mid = (lo + hi) / 2;
      if (longest_from_[mid] >= self.cs) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    return gaps_[lo].second - self.cs;
  }

 private:
  std::vector<Span> gaps_;
  std::vector<int64_t> longest_from_;  // longest gap from index i on
  std::pair<int64_t, Pos> first_[2] = {{INT64_MAX, Pos{}}, {INT64_MAX, Pos{}}};
};

// How many content cells, as read, cover some column of a span: sorted first
// and end columns of every content cell, so each question costs two searches.
class ColumnCover {
 public:
  explicit ColumnCover(const CellMap& cells) {
    for (const auto& [pos, cell] : cells) {
      if (!is_content(cell)) continue;
      int64_t c1 = span_end(cell.c, cell.cs);
      if (c1 <= cell.c) continue;
      firsts_.push_back(cell.c);
      ends_.push_back(c1);
    }
    std::sort(firsts_.begin(), firsts_.end());
    std::sort(ends_.begin(), ends_.end());
  }

  // Cells whose columns meet [c0, c1): those starting before c1, less those
  // that end at or before c0 (which all start before c1 as well).
  std::size_t meeting(int64_t c0, int64_t c1) const {
    auto starting_before = std::lower_bound(firsts_.begin(), firsts_.end(), c1) - firsts_.begin();
    auto ended = std::upper_bound(ends_.begin(), ends_.end(), c0) - ends_.begin();
    return static_cast<std::size_t>(starting_before - ended);
  }

 private:
  std::vector<int64_t> firsts_;
  std::vector<int64_t> ends_;
};

// A cell right of the body is a stray note (a date, a signature) only when it
// stands alone in its columns: a dataset cell, a header over its data or data
// under a header, or notes stacked in one column belong to a table that merely
// starts further right, and moving them would tear it apart.
bool is_stray(const Cell& cell, const ColumnCover& cover) {
  if (cell.kind == CellKind::dataset) return false;
  return cover.meeting(cell.c, span_end(cell.c, cell.cs)) <= 1;  // itself
}

// Whether the cell stands right of the body and covers a place of its own.
bool may_move(const Cell& cell, int64_t body_width) { return cell.c > body_width && cell.cs >= 1 && cell.rs >= 1; }

// The stray cells right of the body, row by row.
std::vector<Pos> stray_cells(const CellMap& cells, const RowGroups& groups, int64_t body_width) {
  std::vector<Pos> isolated;
  for (int64_t row : groups.order) {
    for (const Pos& key : groups.keys.at(row)) {
      if (may_move(*cells.find(key), body_width)) isolated.push_back(key);
    }
  }
  if (isolated.empty()) return isolated;
  // The column cover sorts every content cell: built only once a cell right
  // of the body asks for it.
  const ColumnCover cover(cells);
  std::erase_if(isolated, [&](const Pos& key) { return !is_stray(*cells.find(key), cover); });
  return isolated;
}

// Moves the stray cells right of the body to the rightmost free place inside
// it, on their own row. A cell moves only where no other content cell covers
// the place it would take (cells spanning down from earlier rows and cells
// moved before it included); otherwise it stays where it is. Everything works
// on runs of rows and columns, never position by position.
std::vector<Move> move_isolated_cells(const CellMap& cells, const RowGroups& groups, int64_t body_width) {
  std::vector<Move> moves;
  const std::vector<Pos> isolated = stray_cells(cells, groups, body_width);
  if (isolated.empty()) return moves;

  // Every content cell with its rows and the columns it stands on now.
  std::vector<Span> columns;
  std::unordered_map<Pos, std::size_t, PosHash> id_of;
  std::vector<RowSpans::Entry> entries;
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    std::size_t id = columns.size();
    columns.emplace_back(cell.c, span_end(cell.c, cell.cs));
    entries.push_back({cell.r, span_end(cell.r, cell.rs), id});
    id_of.emplace(pos, id);
  }
  const RowSpans by_rows(std::move(entries));

  // Isolated cells come row by row, so one row's room serves all of its cells;
  // cells of that row moved so far are kept apart (they never overlap).
  int64_t room_row = 0;
  std::optional<RowRoom> room;
  std::map<int64_t, int64_t> moved_in_row;  // start column to end column
  for (const Pos& key : isolated) {
    const Cell& cell = *cells.find(key);
    if (!room || room_row != cell.r) {
      room.emplace(cells, groups.keys.at(cell.r), body_width);
      room_row = cell.r;
      moved_in_row.clear();
    }
    int64_t target = room->rightmost_free(key, cell, body_width);
    if (target < 0) continue;
    const int64_t t1 = span_end(target, cell.cs);
    auto overlaps = [target, t1](const Span& cols) {
      return cols.first < cols.second && cols.first < t1 && cols.second > target;
    };
    // Cells of this row as read are clear of the target already; those moved
    // before it are not, nor are cells of other rows that reach into its rows.
    auto next = moved_in_row.lower_bound(t1);
    if (next != moved_in_row.begin() && std::prev(next)->second > target) continue;
    const std::size_t self = id_of.at(key);
    bool clear = by_rows.each_covering(cell.r, span_end(cell.r, cell.rs), cell.r, [&](const RowSpans::Entry& e) {
      return e.id == self || !overlaps(columns[e.id]);
    });
    if (!clear) continue;
    Cell moved = cell;
    moved.c = target;
    columns[self] = Span{target, t1};
    moved_in_row.emplace(target, t1);
    moves.push_back(Move{key, std::move(moved)});
  }
  return moves;
}

bool may_widen(const Cell& cell, int64_t body_width) {
  return (cell.kind == CellKind::text || cell.kind == CellKind::expression) && cell.c == 0 && cell.cs > 1 &&
         cell.cs < body_width;
}

// Whether some cell could move or widen at all: most sheets have neither a
// cell right of the body nor a narrow title, and skip grouping their rows.
bool may_change_layout(const CellMap& cells, int64_t body_width) {
  return std::any_of(cells.begin(), cells.end(), [body_width](const auto& entry) {
    const Cell& cell = entry.second;
    return is_content(cell) && (may_move(cell, body_width) || may_widen(cell, body_width));
  });
}

// Widens a lone title in the header zone to the body width, or up to the first
// content cell beside it, looking at every cell where it now stands.
void widen_titles(const RowGroups& groups, int64_t body_width, bool has_data, int64_t first_data,
                  int64_t last_data, CellMap& out, LayoutChanges* changes) {
  std::vector<Pos> titles;
  for (int64_t row : groups.order) {
    if (has_data && row >= first_data && row <= last_data) continue;
    const std::vector<Pos>& keys = groups.keys.at(row);
    if (keys.size() != 1) continue;
    const Cell* cell = out.find(keys.front());
    if (!cell || cell->r != row) continue;  // moved away
    if (!may_widen(*cell, body_width)) continue;
    titles.push_back(keys.front());
  }
  if (titles.empty()) return;

  std::vector<int64_t> first_column;
  std::vector<RowSpans::Entry> entries;
  for (const auto& [pos, cell] : out) {
    if (!is_content(cell)) continue;
    entries.push_back({cell.r, span_end(cell.r, cell.rs), first_column.size()});
    first_column.push_back(cell.c);
  }
  const RowSpans by_rows(std::move(entries));

  for (const Pos& key : titles) {
    const Cell& title = *out.find(key);
    int64_t limit = body_width;
    by_rows.each_covering(title.r, span_end(title.r, title.rs), INT64_MAX, [&](const RowSpans::Entry& e) {
      int64_t c = first_column[e.id];
      if (c >= title.cs) limit = std::min(limit, c);
      return true;
    });
    if (limit > title.cs) {
      if (changes) changes->widened.push_back({key, title.cs, limit});
      Cell wide = title;
      wide.cs = limit;
      out.set(key, std::move(wide));
    }
  }
}

}  // namespace

CellMap normalize_layout(CellMap cells, LayoutChanges* changes) {
  std::vector<Span> col_spans;
  bool has_data = false;
  int64_t first_data = 0;
  int64_t last_data = 0;
  for (const auto& [pos, cell] : cells) {
    if (!is_content(cell)) continue;
    col_spans.emplace_back(cell.c, span_end(cell.c, cell.cs));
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
  if (!may_change_layout(cells, body_width)) return cells;

  RowGroups groups = group_rows(cells);
  std::vector<Move> moves = move_isolated_cells(cells, groups, body_width);
  if (changes) {
    for (const Move& m : moves) changes->moved.push_back({m.from, Pos{m.cell.r, m.cell.c}});
  }
  CellMap out = apply_moves(std::move(cells), moves);
  // Titles are widened only once every move is settled, so a title never
  // covers a cell that has just been moved into its rows.
  widen_titles(groups, body_width, has_data, first_data, last_data, out, changes);
  return out;
}

}  // namespace lorvex
