// What the preview marks on a sheet's cells.

#include "convert/preview/marks.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "convert/model/cellname.h"

namespace lorvex {

namespace {

constexpr std::size_t kListedRuns = 40;  // trimmed runs listed by name; the rest are counted

// The position of a cell name such as AV2; nullopt for any other text.
std::optional<Pos> cell_position(const std::string& where) {
  // Only capital letters count, so "av2" has no letters and is refused below.
  std::size_t letters = 0;
  while (letters < where.size() && where[letters] >= 'A' && where[letters] <= 'Z') ++letters;
  std::size_t digits = where.size() - letters;
  // At most nine digits keeps the row number far inside int64_t, so the loop below needs no
  // overflow check.
  if (letters == 0 || letters > 3 || digits == 0 || digits > 9) return std::nullopt;
  int64_t row = 0;
  for (std::size_t i = letters; i < where.size(); ++i) {
    if (where[i] < '0' || where[i] > '9') return std::nullopt;
    row = row * 10 + (where[i] - '0');
  }
  // Names count from 1 and positions from 0: AV2 has column 48 and row 2, which gives Pos{1, 47}.
  // Row 0 is refused.
  auto col = col_number(where.substr(0, letters));
  if (!col || row < 1) return std::nullopt;
  return Pos{row - 1, *col - 1};
}

// The query component a panel finding names: "查询面板:" and its parameter
// name, else its label.
std::string widget_of(const std::string& where, const QueryPanel* query) {
  static const std::string kPanel = "查询面板:";
  if (!query || where.compare(0, kPanel.size(), kPanel) != 0) return "";
  const std::string name = where.substr(kPanel.size());
  if (name.empty()) return "";
  // Parameter names are searched through all components before any label, so a matching parameter
  // name wins even over an earlier component whose label matches.
  for (const QueryComponent& comp : query->components) {
    if (comp.parameterName == name) return comp.id;
  }
  for (const QueryComponent& comp : query->components) {
    if (comp.label == name) return comp.id;
  }
  return "";
}

// The level only rises, so a cell with several findings shows the gravest, while every note is
// kept in the order of the calls.
void mark(CellMark& m, Level level, std::string note) {
  m.level = std::max(m.level, level);
  m.notes.push_back(std::move(note));
}

std::string line_name(bool rows, int64_t line) { return rows ? std::to_string(line + 1) : col_letter(line + 1); }

// A run is half-open, its second line being the first one after it. Rows {4, 7} give "已裁剪行 5–7(3
// 行)"; a run of one line names just that line.
std::string run_text(bool rows, const LineRun& run) {
  const char* unit = rows ? " 行" : " 列";
  std::string text = std::string("已裁剪") + (rows ? "行 " : "列 ") + line_name(rows, run.first);
  if (run.second - run.first > 1) text += "–" + line_name(rows, run.second - 1);
  return text + "(" + std::to_string(run.second - run.first) + unit + ")";
}

void list_runs(bool rows, const LineRuns& runs, std::vector<LayoutNote>& out) {
  for (std::size_t i = 0; i < runs.size() && i < kListedRuns; ++i) {
    LayoutNote note;
    note.kind = rows ? LayoutNote::Kind::rows : LayoutNote::Kind::cols;
    note.text = run_text(rows, runs[i]);
    out.push_back(std::move(note));
  }
  // The closing note counts runs, not lines: 45 runs give 40 notes and one that speaks of 5 more.
  if (runs.size() > kListedRuns) {
    LayoutNote note;
    note.kind = rows ? LayoutNote::Kind::rows : LayoutNote::Kind::cols;
    note.text = "…… 另有 " + std::to_string(runs.size() - kListedRuns) + " 段已裁剪的" + (rows ? "行" : "列");
    out.push_back(std::move(note));
  }
}

}  // namespace

// Manual is tested first, so an issue that meets both tests counts as manual.
Level level_of(const Issue& issue) {
  if (is_manual(issue)) return Level::manual;
  if (is_degraded(issue)) return Level::degraded;
  return Level::info;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::manual: return "待人工";
    case Level::degraded: return "降级";
    default: return "提示";
  }
}

const char* level_class(Level level) {
  switch (level) {
    case Level::manual: return "lv-m";
    case Level::degraded: return "lv-d";
    case Level::info: return "lv-i";
    default: return "";
  }
}

// Follows a source position into the written grid: first the move, then the trim, since moves are
// recorded in positions from before the trim. Gives nullopt when the row or column was not kept or
// the written grid has no cell there.
std::optional<Pos> written_position(const WrittenGrid& written, Pos p) {
  if (written.layout) {
    const LayoutChanges& layout = *written.layout;
    for (const LayoutChanges::Moved& m : layout.moved) {
      if (m.from == p) {
        p = m.to;
        // One move at most is applied. If A moves to B and another cell moves from B to C, the
        // cell from A must stop at B.
        break;
      }
    }
    auto r = trimmed_index(layout.kept_rows, p.r);
    auto c = trimmed_index(layout.kept_cols, p.c);
    if (!r || !c) return std::nullopt;
    p = Pos{*r, *c};
  }
  if (!written.cells.contains(p)) return std::nullopt;
  return p;
}

SheetMarks collect_marks(const IssueList& issues, const CellMap& source, const WrittenGrid& written,
                         const QueryPanel* query) {
  SheetMarks out;
  std::set<std::tuple<FindingLevel, std::string, std::string>> seen;
  for (const Issue& issue : issues) {
    // The same level, place and message is taken once, at its first occurrence; a difference in
    // any of the three keeps both.
    if (!seen.emplace(issue.level, issue.where, issue.msg).second) continue;
    Finding f;
    f.issue = issue;
    f.level = level_of(issue);
    // A finding whose place is not an existing source cell stays in the list but marks no cell.
    if (auto p = cell_position(issue.where); p && source.contains(*p)) {
      f.source = p;
      f.converted = written_position(written, *p);
    }
    f.widget = widget_of(issue.where, query);
    out.findings.push_back(std::move(f));
  }
  // Sorting before the marks are made puts the gravest notes first on each cell too; stability
  // keeps the issue order within a level.
  std::stable_sort(out.findings.begin(), out.findings.end(),
                   [](const Finding& a, const Finding& b) { return a.level > b.level; });

  for (const Finding& f : out.findings) {
    std::string note = std::string("[") + level_name(f.level) + "] " + f.issue.msg;
    if (f.source) mark(out.source[*f.source], f.level, note);
    if (f.converted) mark(out.converted[*f.converted], f.level, note);
    if (!f.widget.empty()) mark(out.widgets[f.widget], f.level, note);
  }

  if (!written.layout) return out;
  const LayoutChanges& layout = *written.layout;
  for (const LayoutChanges::Moved& m : layout.moved) {
    const std::string from = cellref(m.from.r, m.from.c);
    // Pass the old position here: written_position applies the move itself. When it finds no
    // written cell, the note names the move's target as it was before the trim.
    std::optional<Pos> to = written_position(written, m.from);
    const std::string to_name = to ? cellref(to->r, to->c) : cellref(m.to.r, m.to.c);
    // Layout changes set flags and add notes after those of the findings, but leave the mark's
    // level alone.
    CellMark& src = out.source[m.from];
    src.moved = true;
    src.notes.push_back("已移动:" + from + " → 转换结果 " + to_name);
    if (to) {
      CellMark& dst = out.converted[*to];
      dst.moved = true;
      dst.notes.push_back("由源模板 " + from + " 移入");
    }
    out.layout.push_back({LayoutNote::Kind::moved, m.from, to, "孤立单元格移入表体"});
  }
  for (const LayoutChanges::Widened& w : layout.widened) {
    const std::string text =
        "标题由 " + std::to_string(w.old_cs) + " 列加宽到 " + std::to_string(w.new_cs) + " 列";
    // The title is looked up like any other cell, so its converted mark follows a trim of the
    // lines before it.
    std::optional<Pos> to = written_position(written, w.at);
    CellMark& src = out.source[w.at];
    src.widened = true;
    src.notes.push_back(text);
    if (to) {
      CellMark& dst = out.converted[*to];
      dst.widened = true;
      dst.notes.push_back(text);
    }
    out.layout.push_back({LayoutNote::Kind::widened, w.at, to, text});
  }
  // Trimmed lines come last in the layout list, columns before rows, after the moved and widened
  // cells.
  list_runs(false, layout.removed_cols, out.layout);
  list_runs(true, layout.removed_rows, out.layout);
  return out;
}

}  // namespace lorvex
