// Layout normalisation and trimming of a sheet's grid before it is written.

#include "convert/writer/layout.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "convert/model/cellname.h"
#include "convert/text/regex.h"
#include "convert/text/stash.h"
#include "convert/writer/grid.h"
#include "convert/writer/content.h"

namespace lorvex {

// Fields are compared with views: the lengths first, and no strlen.
using namespace std::string_view_literals;

namespace {

struct Extents {
  int64_t cols = 0;
  int64_t rows = 0;
};

Extents extents(const CellMap& cells) {
  Extents e;
  for (const auto& [pos, cell] : cells) {
    e.cols = std::max(e.cols, span_end(cell.c, cell.cs));
    e.rows = std::max(e.rows, span_end(cell.r, cell.rs));
  }
  return e;
}


int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? (b > 0 ? INT64_MAX : INT64_MIN) : out;
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  return __builtin_sub_overflow(a, b, &out) ? (b < 0 ? INT64_MAX : INT64_MIN) : out;
}

using Span = std::pair<int64_t, int64_t>;  // [begin, end)
using PosSet = std::unordered_set<Pos, PosHash>;

// The positions of one axis that some span covers, as sorted disjoint runs, and
// the index each position gets once the uncovered ones are dropped.
class Axis {
 public:
  explicit Axis(std::vector<Span> spans) {
    std::erase_if(spans, [](const Span& s) { return s.second <= s.first; });
    if (!merge_dense(spans)) merge_sorted(spans);
    int64_t kept = 0;
    before_.reserve(runs_.size());
    for (const Span& run : runs_) {
      before_.push_back(kept);
      kept = saturating_add(kept, saturating_sub(run.second, run.first));
    }
  }

  // The run holding x, or nullptr.
  const Span* run_of(int64_t x) const {
    std::size_t i = last_run_at_or_before(x);
    if (i == npos || x >= runs_[i].second) return nullptr;
    return &runs_[i];
  }

  bool kept(int64_t x) const { return run_of(x) != nullptr; }

  const std::vector<Span>& runs() const { return runs_; }

  // A kept position's new index; for any other position the number of kept
  // positions before it, so the mapping stays monotone.
  int64_t index(int64_t x) const {
    std::size_t i = last_run_at_or_before(x);
    if (i == npos) return 0;
    const Span& run = runs_[i];
    return saturating_add(before_[i], saturating_sub(std::min(x, run.second), run.first));
  }

  // The new index of a kept position; nullopt for a removed one.
  std::optional<int64_t> kept_index(int64_t x) const {
    std::size_t i = last_run_at_or_before(x);
    if (i == npos || x >= runs_[i].second) return std::nullopt;
    return saturating_add(before_[i], saturating_sub(x, runs_[i].first));
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Spans whose starts lie close together (a sheet's rows or columns, most of
  // the time) are merged through a table of the furthest end per start,
  // without sorting; returns false, having done nothing, when the starts are
  // too far apart for a table of that size.
  bool merge_dense(const std::vector<Span>& spans) {
    if (spans.empty()) return true;
    int64_t lo = spans.front().first;
    int64_t hi = lo;
    for (const Span& s : spans) {
      lo = std::min(lo, s.first);
      hi = std::max(hi, s.first);
    }
    const uint64_t spread = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
    if (spread >= 4 * static_cast<uint64_t>(spans.size()) + 64) return false;
    std::vector<int64_t> furthest(static_cast<std::size_t>(spread) + 1, INT64_MIN);
    for (const Span& s : spans) {
      int64_t& end = furthest[static_cast<std::size_t>(static_cast<uint64_t>(s.first) - static_cast<uint64_t>(lo))];
      end = std::max(end, s.second);
    }
    for (std::size_t i = 0; i < furthest.size(); ++i) {
      if (furthest[i] == INT64_MIN) continue;
      add_in_order(Span{static_cast<int64_t>(static_cast<uint64_t>(lo) + i), furthest[i]});
    }
    return true;
  }

  void merge_sorted(std::vector<Span>& spans) {
    std::sort(spans.begin(), spans.end());
    for (const Span& s : spans) add_in_order(s);
  }

  // Adds a span whose start is at or after every start added before.
  void add_in_order(const Span& s) {
    if (!runs_.empty() && s.first <= runs_.back().second) {
      runs_.back().second = std::max(runs_.back().second, s.second);
    } else {
      runs_.push_back(s);
    }
  }

  std::size_t last_run_at_or_before(int64_t x) const {
    if (runs_.size() == 1) return x >= runs_.front().first ? 0 : npos;
    auto it = std::upper_bound(runs_.begin(), runs_.end(), x, [](int64_t v, const Span& run) { return v < run.first; });
    if (it == runs_.begin()) return npos;
    return static_cast<std::size_t>(it - runs_.begin()) - 1;
  }

  std::vector<Span> runs_;
  std::vector<int64_t> before_;
};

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

// Moves the stray cells right of the body to the rightmost free place inside
// it, on their own row. A cell moves only where no other content cell covers
// the place it would take (cells spanning down from earlier rows and cells
// moved before it included); otherwise it stays where it is. Everything works
// on runs of rows and columns, never position by position.
bool may_move(const Cell& cell, int64_t body_width) { return cell.c > body_width && cell.cs >= 1 && cell.rs >= 1; }

std::vector<Move> move_isolated_cells(const CellMap& cells, const RowGroups& groups, int64_t body_width) {
  std::vector<Move> moves;
  std::vector<Pos> isolated;
  for (int64_t row : groups.order) {
    for (const Pos& key : groups.keys.at(row)) {
      if (may_move(*cells.find(key), body_width)) isolated.push_back(key);
    }
  }
  if (isolated.empty()) return moves;
  // The column cover sorts every content cell: built only once a cell right
  // of the body asks for it.
  const ColumnCover cover(cells);
  std::erase_if(isolated, [&](const Pos& key) { return !is_stray(*cells.find(key), cover); });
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
void record_kept_lines(const CellMap& tidy, const Extents& before, LayoutChanges& changes) {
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

bool names_a_cell(const std::string& parent) { return parent != "default"sv && parent != "none"sv; }

// Whether the cell holds a text or a parent that a renaming could change.
bool refers_to_cells(const Cell& cell) {
  if (cell.kind == CellKind::expression && may_name_cell(cell.text)) return true;
  for (const RenderItem& item : cell.highlights) {
    if (may_name_cell(item.expr)) return true;
  }
  return names_a_cell(cell.left) || names_a_cell(cell.top);
}

const Regex& cell_name_pattern() {
  static const Regex name(R"((?<!\$)\b[A-Za-z]++[0-9]++\b)");
  return name;
}

// Rewrites whole-word cell names outside quoted literals: rename(name) gives
// the new name, or nullopt to keep it; it is asked with the name in capitals.
template <class Rename>
std::string rename_names(std::string_view text, const Rename& rename, const NotCellNames* not_cells) {
  return outside_literals(text, [&rename, not_cells](const std::string& bare) {
    return cell_name_pattern().replace(bare, [&rename, not_cells](const Match& m) {
      if (!is_cell_name(m, not_cells)) return std::string(m.str());
      std::optional<std::string> to = rename(upper_cell_name(m.str()));
      return to ? std::move(*to) : std::string(m.str());
    });
  });
}

// The position whose name (letters, then a row from 1 without leading zeros)
// the text is, for rows and columns from 0; nullopt for any other text.
std::optional<Pos> named_position(std::string_view name) {
  std::size_t i = 0;
  int64_t col = 0;
  for (; i < name.size() && name[i] >= 'A' && name[i] <= 'Z'; ++i) {
    if (__builtin_mul_overflow(col, 26, &col) || __builtin_add_overflow(col, name[i] - 'A' + 1, &col)) {
      return std::nullopt;
    }
  }
  if (i == 0 || i == name.size() || name[i] == '0') return std::nullopt;
  int64_t row = 0;
  for (; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return std::nullopt;
    if (__builtin_mul_overflow(row, 10, &row) || __builtin_add_overflow(row, name[i] - '0', &row)) {
      return std::nullopt;
    }
  }
  return Pos{row - 1, col - 1};
}

// Old name to new name of the content cells the trim moves; empty when no
// cell refers to another, as then no name is ever looked up. Names of cells
// at rows and columns from 0 read back as their positions, so their moves are
// kept by position and a name is worked out only when a text holds it; cells
// before row or column 0 have names that do not, and are kept by name.
class CellRenames {
 public:
  CellRenames(const CellMap& cells, const Axis& rows, const Axis& cols, const NotCellNames* not_cells)
      : not_cells_(not_cells) {
    const bool referred = std::any_of(cells.begin(), cells.end(), [](const auto& entry) {
      return is_content(entry.second) && refers_to_cells(entry.second);
    });
    if (!referred) return;
    by_position_ = std::none_of(cells.begin(), cells.end(), [](const auto& entry) {
      return is_content(entry.second) && (entry.second.r < 0 || entry.second.c < 0);
    });
    for (const auto& [pos, cell] : cells) {
      if (!is_content(cell)) continue;
      // A cell's name changes exactly when its position does.
      const int64_t r = rows.index(cell.r);
      const int64_t c = cols.index(cell.c);
      if (r == cell.r && c == cell.c) continue;
      if (by_position_) {
        moved_.insert_new(Pos{cell.r, cell.c}, Pos{r, c});
      } else {
        by_name_.emplace(cellref(cell.r, cell.c), cellref(r, c));
      }
    }
  }

  bool empty() const { return moved_.empty() && by_name_.empty(); }

  std::string rename_text(std::string_view text) const {
    return rename_names(text, [this](std::string_view name) { return renamed(name); }, not_cells_);
  }

  void rename_parent(std::string& parent) const {
    if (!names_a_cell(parent)) return;
    if (std::optional<std::string> to = renamed(upper_cell_name(parent))) parent = std::move(*to);
  }

 private:
  std::optional<std::string> renamed(std::string_view name) const {
    if (!by_position_) {
      auto hit = by_name_.find(std::string(name));
      if (hit == by_name_.end()) return std::nullopt;
      return hit->second;
    }
    std::optional<Pos> at = named_position(name);
    const Pos* to = at ? moved_.find(*at) : nullptr;
    if (!to) return std::nullopt;
    return cellref(to->r, to->c);
  }

  const NotCellNames* not_cells_ = nullptr;
  bool by_position_ = true;
  OrderedMap<Pos, Pos, PosHash> moved_;
  RenameTable by_name_;
};

// The sizes of the kept lines under their new indexes. The new indexes rise
// with the old ones, so each entry goes to the end of the map.
SizeMap kept_sizes(const SizeMap& sizes, const Axis& axis) {
  SizeMap out;
  for (const auto& [line, size] : sizes) {
    if (std::optional<int64_t> at = axis.kept_index(line)) out.emplace_hint(out.end(), *at, size);
  }
  return out;
}

}  // namespace

namespace {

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

std::string rename_references(std::string_view text, const RenameTable& table, const NotCellNames* not_cells) {
  if (table.empty() || !may_name_cell(text)) return std::string(text);
  return rename_names(
      text,
      [&table](std::string_view name) -> std::optional<std::string> {
        auto hit = table.find(std::string(name));
        if (hit == table.end()) return std::nullopt;
        return hit->second;
      },
      not_cells);
}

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
  Extents before = extents(cells);
  CellMap tidy = normalize_layout(std::move(cells), changes);
  if (changes) record_kept_lines(tidy, before, *changes);
  TrimResult out = trim_empty_grid(std::move(tidy), row_h, col_w, not_cells);
  Extents after = extents(out.cells);
  if (before.cols != after.cols || before.rows != after.rows) {
    issues.push_back(info_issue("-", "已自动裁剪空行列:列 " + std::to_string(before.cols) + "→" +
                                         std::to_string(after.cols) + "、行 " + std::to_string(before.rows) + "→" +
                                         std::to_string(after.rows)));
  }
  return out;
}

}  // namespace lorvex
