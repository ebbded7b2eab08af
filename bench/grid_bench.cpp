// Trimming and writing a wide, sparse sheet: a 40-column table inside a grid of
// 200 columns, rows of content every fourth row, a date-like cell far to the
// right on every eighth row and styled empty cells in the margin. The time
// should grow with the stored cells plus the kept grid, not with their product.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <sys/resource.h>

#include "convert/driver/config.h"
#include "convert/model/cellname.h"
#include "convert/writer/document.h"
#include "convert/writer/layout.h"

using namespace lorvex;

namespace {

// Row 0 holds the title and row 1 the headers; content starts at row 4 and fills the first fifth
// of the columns. Content, margin text and margin blanks lie on rows r, r + 1 and r + 2 with r at
// most rows - 4, so with row counts divisible by 4 no cell falls outside the grid.
SheetModel make_sheet(int64_t cols, int64_t rows) {
  SheetModel sm;
  sm.name = "bench";
  auto style = std::make_shared<Style>();
  const int64_t body = cols / 5;
  // All cells share one Style object, and the map key is built from the same r and c as the cell,
  // so the two agree.
  auto put = [&sm, &style](int64_t r, int64_t c, CellKind kind, std::string text, int64_t cs = 1) {
    Cell cell;
    cell.r = r;
    cell.c = c;
    cell.cs = cs;
    cell.kind = kind;
    cell.text = std::move(text);
    cell.style = style;
    if (kind == CellKind::dataset) {
      cell.dsName = "ds";
      cell.field = "f" + std::to_string(c);
      cell.expand = Expansion::down;
    }
    sm.cells.set(Pos{r, c}, std::move(cell));
  };
  put(0, 0, CellKind::text, "报表标题", body / 2);
  for (int64_t c = 0; c < body; c += 4) put(1, c, CellKind::text, "表头", 4);
  for (int64_t r = 4; r < rows; r += 4) {
    for (int64_t c = 0; c < body; c += 4) {
      if (c == 0) {
        put(r, c, CellKind::dataset, "");
      } else if (c % 8 == 0) {
        // At row 4, column 8 this refers to columns 0 and 4 of the same row, then names the cell
        // itself inside a quoted string.
        put(r, c, CellKind::expression, "SUM(" + cellref(r, 0) + ")+" + cellref(r, c - 4) + "&\"" + cellref(r, c) + "\"");
      } else {
        put(r, c, CellKind::text, "t");
      }
    }
    if (r % 8 == 0) put(r + 1, cols - 5, CellKind::text, "制表日期");
    if (r % 40 == 0) put(r + 2, cols - 1, CellKind::empty, "");
    sm.row_h[r] = 723900;
  }
  for (int64_t c = 0; c < cols; ++c) sm.col_w[c] = 2743200;
  return sm;
}

// CPU time of the whole process so far, so only the difference of two readings measures a piece of
// work.
double user_ms() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return static_cast<double>(use.ru_utime.tv_sec) * 1e3 + static_cast<double>(use.ru_utime.tv_usec) / 1e3;
}

struct Timing {
  double wall_ms = 1e300;
  double user_ms = 1e300;  // without the kernel's page-fault time, which dominates on a loaded VM
};

// The two minima are taken separately and may come from different runs. fn is called reps times,
// so it must leave its inputs unchanged.
template <class Fn>
Timing best_of(int reps, Fn fn) {
  Timing best;
  for (int i = 0; i < reps; ++i) {
    double u0 = user_ms();
    auto t0 = std::chrono::steady_clock::now();
    fn();
    auto t1 = std::chrono::steady_clock::now();
    best.wall_ms = std::min(best.wall_ms, std::chrono::duration<double, std::milli>(t1 - t0).count());
    best.user_ms = std::min(best.user_ms, user_ms() - u0);
  }
  return best;
}

}  // namespace

int main() {
  std::printf("%-11s %7s %10s %9s %9s %10s %10s %7s %18s\n", "grid", "cells", "kept grid", "trim ms", "(user)",
              "write ms", "(user)", "doc MB", "user ns per unit");
  double first_unit = 0;
  for (auto [cols, rows] : {std::pair<int64_t, int64_t>{100, 2500}, {200, 5000}, {400, 10000}}) {
    const SheetModel base = make_sheet(cols, rows);
    IssueList issues;
    // This untimed trim supplies the kept extent: the furthest row and column reached by the span
    // of a remaining cell.
    TrimResult trimmed = trim_sheet_grid(base.cells, base.row_h, base.col_w, issues);
    int64_t kept_rows = 0;
    int64_t kept_cols = 0;
    for (const auto& [pos, cell] : trimmed.cells) {
      kept_rows = std::max(kept_rows, cell.r + cell.rs);
      kept_cols = std::max(kept_cols, cell.c + cell.cs);
    }
    const double kept = static_cast<double>(kept_rows) * static_cast<double>(kept_cols);

    Timing trim = best_of(3, [&] {
      IssueList sink;
      TrimResult t = trim_sheet_grid(base.cells, base.row_h, base.col_w, sink);
      if (t.cells.empty()) std::puts("?");
    });
    std::size_t doc_size = 0;
    Timing write = best_of(3, [&] {
      // Each run starts from a fresh copy of the untrimmed sheet, and the copying is part of the
      // measured time.
      SheetModel sm = base;
      IssueList sink;
      doc_size = map_to_xml(sm, Settings{}, sink).size();
    });
    // 50 ms over 250,000 units would give 200 ns per unit. The first grid's figure becomes the
    // base of the ratios, so its own row prints 1.00x.
    const double units = static_cast<double>(base.cells.size()) + kept;
    const double unit_ns = write.user_ms * 1e6 / units;
    if (first_unit == 0) first_unit = unit_ns;
    char grid[32];
    std::snprintf(grid, sizeof grid, "%lldx%lld", static_cast<long long>(cols), static_cast<long long>(rows));
    std::printf("%-11s %7zu %10.0f %9.1f %9.1f %10.1f %10.1f %7.1f %11.0f (%.2fx)\n", grid, base.cells.size(), kept,
                trim.wall_ms, trim.user_ms, write.wall_ms, write.user_ms, static_cast<double>(doc_size) / 1e6, unit_ns,
                unit_ns / first_unit);
  }
  std::puts("write = map_to_xml with the trim; a flat 'user ns per unit' (stored cells + kept grid) is linear.");
  return 0;
}
