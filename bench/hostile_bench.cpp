// Inputs built to make the converter slow: spans of a billion, cells stacked
// over one merged area, a row of many isolated cells, long formula and SQL
// texts. Each figure should stay small and grow with the input's length, never
// with the numbers written in it.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "convert/driver/config.h"
#include "convert/translate/expression.h"
#include "convert/translate/sql.h"
#include "convert/writer/document.h"
#include "convert/writer/grid.h"
#include "convert/writer/layout.h"

using namespace lorvex;

namespace {

Cell text_cell(int64_t r, int64_t c, int64_t cs = 1, int64_t rs = 1) {
  Cell cell;
  cell.r = r;
  cell.c = c;
  cell.cs = cs;
  cell.rs = rs;
  cell.kind = CellKind::text;
  cell.text = "t";
  return cell;
}

// A single run. An exception from fn would pass through and lose the figure, so an expected one is
// caught inside fn.
double time_ms(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void report(const char* what, double ms) { std::printf("%-58s %10.1f ms\n", what, ms); }

// Appends whole copies, so the result may run past total: "abc" with total 7 gives 9 characters. s
// must not be empty, or the loop would not end.
std::string repeat(const std::string& s, std::size_t total) {
  std::string out;
  while (out.size() < total) out += s;
  return out;
}

}  // namespace

int main() {
  constexpr int64_t kBillion = 1'000'000'000;
  for (bool trim : {true, false}) {
    Settings settings = Settings{};
    settings.trim_empty = trim;
    SheetModel sm;
    // The span alone covers 10^18 positions, far too many to visit one by one, and the second cell
    // leaves a billion empty rows below it.
    sm.cells.set(Pos{0, 0}, text_cell(0, 0, kBillion, kBillion));
    sm.cells.set(Pos{2 * kBillion, 0}, text_cell(2 * kBillion, 0));
    report(trim ? "a billion x a billion span, trimmed (fails)" : "a billion x a billion span, untrimmed (fails)",
           time_ms([&] {
             IssueList issues;
             try {
               map_to_xml(sm, settings, issues);
             } catch (const GridTooLargeError&) {
             }
           }));
  }

  CellMap stacked;
  // Cell i is 1000 - i rows high, so all of them end at the same row. Their areas add up to
  // 500,500,000 positions, but their union is only 1,000,000.
  for (int64_t i = 0; i < 1000; ++i) stacked.set(Pos{i, 0}, text_cell(i, 0, 1000, 1000 - i));
  std::size_t positions = 0;
  report("1000 cells stacked over one 1000 x 1000 merged area",
         time_ms([&] { positions = merged_area_map(stacked).size(); }));

  CellMap row;
  for (int64_t c = 0; c < 6; ++c) row.set(Pos{1, c}, text_cell(1, c));
  // Columns 10, 12 and so on up to 40008: one free column between neighbours, so no two cells
  // touch.
  for (int64_t i = 0; i < 20000; ++i) row.set(Pos{0, 10 + 2 * i}, text_cell(0, 10 + 2 * i));
  report("normalising a row of 20,000 isolated cells", time_ms([&] { normalize_layout(row); }));

  SheetModel wide;
  wide.cells.set(Pos{0, 0}, text_cell(0, 0, 1000, 1000));
  std::size_t doc_bytes = 0;
  report("writing a 1000 x 1000 grid (one merged cell)", time_ms([&] {
           IssueList issues;
           doc_bytes = map_to_xml(wide, Settings{}, issues).size();
         }));
  // 1e6 is the number of positions in the 1000 x 1000 grid, not a conversion to megabytes.
  std::printf("%-58s %10.0f bytes\n", "  document bytes per grid position", static_cast<double>(doc_bytes) / 1e6);

  // Each copy closes its FORMAT call but leaves six others open, so the nesting deepens with the
  // length, to about 70,000 levels here.
  const std::string formula =
      repeat("SWITCH(DATEINMONTH(FIND('a',SPLIT(INDEXOFARRAY(ds.select(v, k == FORMAT(A1, 'yyyy'), ", 1'000'000);
  report("translating a formula of 1,000,000 characters", time_ms([&] { translate_expression(formula); }));
  // Here each placeholder is closed, which gives many short matches instead of deep nesting.
  const std::string sql = repeat("a = '${p}' and #{x} ${if(len(q) == 0, \"\", \" and b = 1\")} ", 1'000'000);
  report("translating an SQL text of 1,000,000 characters", time_ms([&] { translate_sql(sql, {}, {"q"}, {}); }));
  return positions == 0;
}
