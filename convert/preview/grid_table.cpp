// One pane of the preview.

#include "convert/preview/grid_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "convert/model/cell_values.h"
#include "convert/model/settings.h"
#include "convert/model/cellname.h"
#include "convert/preview/html.h"
#include "convert/text/utf8.h"
#include "convert/writer/cell_emit.h"
#include "convert/writer/grid.h"

namespace lorvex {

namespace {

// Drawn sizes stay within these bounds (pt), whatever the template says.
constexpr double kMinLine = 2;
constexpr double kMaxWidth = 1500;
constexpr double kMaxHeight = 400;
constexpr double kHeaderWidth = 26;  // the row-number column
constexpr double kGapWidth = 12;     // a collapsed run of columns

// A settings file may give a divisor too large to be a finite number; the
// preview then draws at the default scale rather than collapse to nothing.
double finite_or(double v, double usual) { return std::isfinite(v) ? v : usual; }

// Up to two decimals, without trailing zeros.
std::string num(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  // The format always leaves a decimal point, so stripping zeros stops there at the latest:
  // "12.50" becomes "12.5", and "100.00" becomes "100." and then "100", never "1".
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A tiny negative such as -0.001 prints as "-0.00" and would otherwise end up as "-0".
  return s == "-0" ? "0" : s;
}

// NaN and infinities become the smallest size, because std::clamp gives no useful result for NaN.
double clamp_size(double v, double hi) { return std::isfinite(v) ? std::clamp(v, kMinLine, hi) : kMinLine; }

// ---- the lines of one axis as drawn ----------------------------------------

struct Segment {
  int64_t first = 0;
  int64_t end = 0;   // exclusive
  bool gap = false;  // a run of lines no cell covers, drawn as one line
};

struct AxisLayout {
  std::vector<Segment> segs;
  int64_t shown_end = 0;  // lines from here on are left out
  bool truncated = false;

  // The drawn index of a line, or -1 when it is not drawn on its own.
  int64_t index_of(int64_t line) const {
    auto it = std::upper_bound(segs.begin(), segs.end(), line, [](int64_t v, const Segment& s) { return v < s.first; });
    if (it == segs.begin()) return -1;
    --it;
    if (line >= it->end || it->gap) return -1;
    return it - segs.begin();
  }
};

// Lines covered by some span are drawn one by one; runs of uncovered lines
// longer than kGapRun become one gap line. At most cap lines are drawn.
AxisLayout lay_out_axis(std::vector<std::pair<int64_t, int64_t>> spans, int64_t extent, int64_t cap) {
  // Sorting by start lets one forward pass with next visit the spans and merge those that overlap.
  // The vector is a copy, so the caller's order is untouched.
  std::sort(spans.begin(), spans.end());
  AxisLayout out;
  int64_t line = 0;
  std::size_t next = 0;
  // Adds one drawn line, or marks the axis as truncated once cap is reached. Callers return at
  // once on false, so shown_end stays at the end of the last segment that was drawn.
  auto add = [&](Segment s) {
    if (static_cast<int64_t>(out.segs.size()) >= cap) {
      out.truncated = true;
      return false;
    }
    out.segs.push_back(s);
    out.shown_end = s.end;
    return true;
  };
  while (line < extent) {
    while (next < spans.size() && spans[next].second <= line) ++next;
    // Spans that ended at or before line have been skipped. One that began earlier but still
    // reaches past line counts as covering it; with no span left, everything up to extent is
    // uncovered.
    const int64_t covered_from = next < spans.size() ? std::max(spans[next].first, line) : extent;
    if (covered_from > line) {
      // A span may start beyond the extent, so the run is cut there.
      const int64_t gap_end = std::min(covered_from, extent);
      if (gap_end - line > kGapRun) {
        if (!add({line, gap_end, true})) return out;
      } else {
        for (int64_t l = line; l < gap_end; ++l) {
          if (!add({l, l + 1, false})) return out;
        }
      }
      line = gap_end;
      continue;
    }
    // Covered from here to the end of the overlapping spans.
    int64_t covered_to = line + 1;
    // Because the spans are sorted, the scan can stop at the first one starting beyond the covered
    // stretch. Spans that merely touch are joined too. next isn't moved here; the skip at the top
    // of the loop passes over them.
    for (std::size_t k = next; k < spans.size() && spans[k].first <= covered_to; ++k) {
      covered_to = std::max(covered_to, spans[k].second);
    }
    covered_to = std::min(covered_to, extent);
    for (int64_t l = line; l < covered_to; ++l) {
      if (!add({l, l + 1, false})) return out;
    }
    line = covered_to;
  }
  return out;
}

// True only when the whole stretch lies inside a single run, so a gap that was removed in part
// isn't marked. The runs must be sorted by their first line for the search to hold; a null pointer
// means that none were removed.
bool within_runs(const LineRuns* runs, int64_t first, int64_t end) {
  if (!runs) return false;
  auto it = std::upper_bound(runs->begin(), runs->end(), first,
                             [](int64_t v, const LineRun& r) { return v < r.first; });
  if (it == runs->begin()) return false;
  --it;
  return first >= it->first && end <= it->second;
}

// Lines count from 0 inside and from 1 on the page.
std::string line_label(bool rows, int64_t line) { return rows ? std::to_string(line + 1) : col_letter(line + 1); }

std::string gap_title(bool rows, const Segment& s, bool removed) {
  // The end is exclusive, hence the minus one: a row gap from 3 to 50 is labelled 4–50 with a
  // count of 47.
  std::string t = line_label(rows, s.first) + "–" + line_label(rows, s.end - 1) + ":" + std::to_string(s.end - s.first) +
                  (rows ? " 行空行" : " 列空列");
  return removed ? t + ",已裁剪" : t;
}

// ---- cell content ------------------------------------------------------------

// Text with every parameter reference ("$" and a name) marked.
void append_with_params(std::string& out, std::string_view text) {
  // done marks where the text not yet written begins. For "a$b+$" the loop writes "a", then "$b"
  // inside a span, and sets done to 3; the lone "$" at the end has no name and goes out with the
  // plain rest.
  std::size_t done = 0;
  std::size_t at = text.find('$');
  while (at != std::string_view::npos) {
    std::size_t end = at + 1;
    while (end < text.size()) {
      std::size_t probe = end;
      // Decoding by code point into probe lets end move over whole characters only, so a name in a
      // multi-byte script is never cut in the middle.
      char32_t cp = utf8::decode(text, probe);
      if (!utf8::is_word(cp)) break;
      end = probe;
    }
    if (end > at + 1) {
      html::append_text(out, text.substr(done, at - done));
      out += "<span class=\"pm\">";
      html::append_text(out, text.substr(at, end - at));
      out += "</span>";
      done = end;
    }
    // Searching on from end also steps past a "$" without a name, so the loop can't find the same
    // one again.
    at = text.find('$', end);
  }
  html::append_text(out, text.substr(done));
}

const char* expand_arrow(Expansion expand) {
  if (expand == Expansion::down) return "↓";
  if (expand == Expansion::right) return "→";
  return "";
}

const char* expand_name(Expansion expand) {
  if (expand == Expansion::down) return "纵向扩展";
  if (expand == Expansion::right) return "横向扩展";
  return "不扩展";
}

// An expression without a stored formula shows its text instead.
std::string source_formula(const Cell& cell) { return cell.formula.empty() ? cell.text : cell.formula; }

// Only expressions differ between the panes: the source pane shows the source formula, the
// converted one the text it became. Both go out through the same helpers as plain text.
void append_content(std::string& out, const Cell& cell, Pane pane) {
  switch (cell.kind) {
    case CellKind::text: append_with_params(out, cell.text); break;
    case CellKind::expression:
      out += "<span class=\"eq\">=</span>";
      append_with_params(out, pane == Pane::source ? source_formula(cell) : cell.text);
      break;
    case CellKind::dataset: {
      out += "<span class=\"ds\">";
      // "group" means a grouped column, not a summary: an aggregate "sum" on field b of dataset a
      // shows as sum(a.b), grouping shows just a.b.
      const bool summary = cell.agg && *cell.agg != "group";
      if (summary) {
        html::append_text(out, *cell.agg);
        out += '(';
      }
      html::append_text(out, cell.dsName.value_or(""));
      out += '.';
      html::append_text(out, cell.field.value_or(""));
      if (summary) out += ')';
      out += "</span>";
      // expand_arrow returns an empty string for no expansion, so testing its first character
      // leaves out the empty span.
      if (const char* arrow = expand_arrow(cell.expand); *arrow) {
        out += "<span class=\"ex\">";
        out += arrow;
        out += "</span>";
      }
      break;
    }
    case CellKind::empty: break;
  }
}

// The hover text of a cell, into t (a buffer the caller reuses).
void cell_title(std::string& t, const Cell& cell, Pane pane, const std::string& name, const CellMark* mark) {
  // Assigning drops the previous cell's text from the reused buffer. What is built here is raw
  // text with line breaks; append_cell_td escapes it as a whole.
  t = name;
  switch (cell.kind) {
    case CellKind::text: t += " · 文本"; break;
    case CellKind::empty: t += " · 空白格(仅样式)"; break;
    case CellKind::expression:
      t += " · 公式\n源公式:=" + source_formula(cell) + "\n转换为:=" + cell.text;
      break;
    case CellKind::dataset:
      t += " · 数据列\n数据集 " + cell.dsName.value_or("") + " · 字段 " + cell.field.value_or("") + " · " +
           (cell.agg && *cell.agg != "group" ? "汇总 " + *cell.agg : std::string("分组")) + " · " +
           expand_name(cell.expand);
      break;
  }
  if (cell.cs > 1 || cell.rs > 1) t += "\n合并 " + std::to_string(cell.cs) + " 列 × " + std::to_string(cell.rs) + " 行";
  // Parent cells are named only in the converted pane, and only when at least one of the two
  // differs from "default".
  if (pane == Pane::converted && cell.kind != CellKind::empty && (cell.left != "default" || cell.top != "default")) {
    t += "\n父格 左:" + cell.left + " · 上:" + cell.top;
  }
  if (!cell.highlights.empty()) t += "\n条件高亮 " + std::to_string(cell.highlights.size()) + " 条";
  if (mark) {
    for (const std::string& note : mark->notes) {
      t += '\n';
      t += note;
    }
  }
}

const char* kind_class(CellKind kind) {
  switch (kind) {
    case CellKind::text: return "k-t";
    case CellKind::expression: return "k-e";
    case CellKind::dataset: return "k-d";
    default: return "k-0";
  }
}

// Any value other than left and right is drawn centred.
const char* align_class(const std::string& align) {
  if (align == "left") return "a-l";
  if (align == "right") return "a-r";
  return "a-c";
}

// ---- the table -----------------------------------------------------------------

struct Placed {
  // Indexes into the segments of the two axes, not sheet lines.
  int64_t r0, c0, r1, c1;  // drawn rows and columns, end exclusive
  // Points into the CellMap, which must stay unchanged while the table is drawn; place_cells sets
  // it to null for a cell hidden under another.
  const Cell* cell;
};

std::vector<std::pair<int64_t, int64_t>> spans_of(const CellMap& cells, bool rows) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  spans.reserve(cells.size());
  for (const auto& [pos, cell] : cells) {
    int64_t first = rows ? cell.r : cell.c;
    // A span of zero or less counts as one line, so each cell keeps at least its own line covered
    // and out of the gaps.
    int64_t span = std::max<int64_t>(rows ? cell.rs : cell.cs, 1);
    spans.emplace_back(first, span_end(first, span));
  }
  return spans;
}

}  // namespace

// Converts a source length to target units, rounded to two decimals: 100000 with divisor 50800
// gives 1.97. A missing entry, a zero (a hidden line) or a non-finite result gives dflt, so
// callers ask hidden_line separately to tell a hidden line from a default one.
double target_length(const SizeMap& sizes, int64_t index, double divisor, double dflt) {
  auto it = sizes.find(index);
  if (it == sizes.end() || it->second == 0 || !std::isfinite(it->second)) return dflt;
  double v = std::nearbyint(it->second / divisor * 100.0) / 100.0;
  return std::isfinite(v) ? v : dflt;
}

// Only a stored zero hides a line; a line without an entry has the default size.
bool hidden_line(const SizeMap& sizes, int64_t index) {
  auto it = sizes.find(index);
  return it != sizes.end() && it->second == 0;
}

namespace {

// The size of a pane's lines without an entry, in the target's unit.
double default_length(const std::optional<double>& size, double divisor, double fallback) {
  // The fallback is already in target units and isn't divided.
  if (!size) return fallback;
  const double v = std::nearbyint(*size / divisor * 100.0) / 100.0;
  return std::isfinite(v) ? v : fallback;
}

// Hidden lines are drawn at their default size, greyed, so the panes still
// line up with the document.
constexpr const char* kHiddenLook = "background:#e8eaed;";
constexpr const char* kHiddenTitle = "隐藏";

}  // namespace

// The empty string means that no line is drawn and the caller leaves the side out.
const char* source_border_css(const std::string& style) {
  // The designer's line kinds by number; a kind it may add later is drawn as
  // a thin line rather than left out.
  static const char* const kLines[] = {
      "",                // 0 none
      "1px solid",       // 1 thin
      "2px solid",       // 2 medium
      "1px dashed",      // 3 dashed
      "1px dotted",      // 4 hair
      "3px solid",       // 5 thick
      "3px double",      // 6 double
      "1px dotted",      // 7 dotted
      "2px dashed",      // 8 medium dashed
      "1px dashed",      // 9 dash dot
      "2px dashed",      // 10 medium dash dot
      "1px dashed",      // 11 dash dot dot
      "2px dashed",      // 12 medium dash dot dot
      "2px dashed",      // 13 slanted dash dot
  };
  // Only one digit, or two starting with 1, can name a kind, which keeps n below 20 and turns away
  // forms such as "07". "13" gives "2px dashed"; "14" passes this test but lies outside the table
  // and ends as a thin line.
  if (style.size() == 1 || (style.size() == 2 && style[0] == '1')) {
    bool digits = true;
    int n = 0;
    for (char ch : style) {
      // Once a character isn't a digit the flag stays false, and whatever n has become is ignored.
      digits = digits && ch >= '0' && ch <= '9';
      n = n * 10 + (ch - '0');
    }
    if (digits && n < static_cast<int>(std::size(kLines))) return kLines[n];
  }
  return "1px solid";
}

PaneStyles::PaneStyles(Pane pane, const Settings& settings) : pane_(pane), settings_(settings) {}

// Gives the class name for a style, writing its CSS rule the first time the style is seen. The key
// is the pointer, so equal styles at different addresses get separate classes, and a style must
// stay alive and unchanged while this object is in use. Null is a key of its own: it stands for
// cells without a style.
const std::string& PaneStyles::of(const Style* style) {
  auto hit = classes_.find(style);
  if (hit != classes_.end()) return hit->second;
  // The map only grows, so its size gives an unused number: s0, s1 and so on for the source pane,
  // c0, c1 for the converted one. The prefix keeps the two panes' rules apart on one page.
  std::string name = std::string(pane_ == Pane::source ? "s" : "c") + std::to_string(classes_.size());
  std::string rule = "." + name + "{";
  auto colour = [](const OptText& raw) { return colour_to_hex(raw); };
  // The source rule holds just what the style sets itself. The converted rule always has a font
  // size and border colours, since font_size and font_family apply the settings even to a null
  // style.
  if (pane_ == Pane::source) {
    if (style) {
      if (auto bg = colour(style->backgroundColor)) rule += "background-color:" + *bg + ";";
      if (auto fg = text_colour_to_hex(style->foreColor)) rule += "color:" + *fg + ";";
      if (style->fontFamily) {
        std::string family = html::css_family(*style->fontFamily);
        if (!family.empty()) rule += "font-family:\"" + family + "\",sans-serif;";
      }
      // A zero font size is treated as not set.
      if (style->fontSize && *style->fontSize != 0) {
        // With the default divisor 8, a source size of 88 is drawn at 11pt. An infinite divisor
        // would make every size zero, so the default one replaces it.
        double pt = static_cast<double>(*style->fontSize) / finite_or(settings_.font_size_divisor, default_settings().font_size_divisor);
        // These limits are for the drawing only; font_size_min and font_size_max apply to the
        // converted pane, through font_size.
        rule += "font-size:" + num(std::isfinite(pt) ? std::clamp(pt, 1.0, 144.0) : 9.0) + "pt;";
      }
      if (style->bold) rule += "font-weight:bold;";
      if (style->italic) rule += "font-style:italic;";
      if (style->halign) {
        if (*style->halign == HAlign::center) rule += "text-align:center;";
        if (*style->halign == HAlign::left) rule += "text-align:left;";
        if (*style->halign == HAlign::right) rule += "text-align:right;";
      }
      for (const auto& [side, border] : style->borders) {
        const char* line = source_border_css(border.style);
        // A side of kind 0 has no line, and a rule with a colour alone would be of no use.
        if (!*line) continue;
        rule += "border-" + side + ":" + line + " " + colour(border.color).value_or("#000000") + ";";
      }
    }
  } else {
    if (style) {
      if (auto bg = colour(style->backgroundColor)) rule += "background-color:" + *bg + ";";
      if (auto fg = text_colour_to_hex(style->foreColor)) rule += "color:" + *fg + ";";
      if (style->bold) rule += "font-weight:bold;";
      if (style->italic) rule += "font-style:italic;";
    }
    std::string family = html::css_family(font_family(style, settings_));
    if (!family.empty()) rule += "font-family:\"" + family + "\",sans-serif;";
    rule += "font-size:" + std::to_string(font_size(style, settings_)) + "pt;";
    // Gives black when there is no style, no such side or no readable colour. Only colours are set
    // for this pane; the line itself isn't part of the rule.
    auto side = [style](const char* name) {
      if (!style) return std::string("#000000");
      const BorderSide* b = style->borders.find(name);
      return b ? colour_to_hex(b->color).value_or("#000000") : std::string("#000000");
    };
    // CSS reads four border colours clockwise from the top, so the order of the calls matters.
    rule += "border-color:" + side("top") + " " + side("right") + " " + side("bottom") + " " + side("left") + ";";
  }
  rule += "}\n";
  // The rules gather here while tables are written, so the style sheet is complete only after
  // every cell has been through of().
  css_ += rule;
  return classes_.emplace(style, std::move(name)).first->second;
}

namespace {

// Each drawn position's cell: the index into placed of the cell drawn there,
// -1 for none.
struct DrawnCells {
  std::vector<Placed> placed;
  // Row after row, cols entries each; the numbers index placed, so placed must not be reordered
  // once this is filled.
  std::vector<int32_t> owner;
  int64_t cols = 0;

  // Takes drawn indexes and checks no bounds; r and c must lie within the drawn axes.
  int32_t& at(int64_t r, int64_t c) { return owner[static_cast<std::size_t>(r * cols + c)]; }
  int32_t at(int64_t r, int64_t c) const { return owner[static_cast<std::size_t>(r * cols + c)]; }
};

// Cells by their drawn place, row by row; a cell whose corner another cell
// already covers is hidden, and spans stop where another cell begins, so the
// table is always a proper grid.
DrawnCells place_cells(const CellMap& cells, const AxisLayout& ax_r, const AxisLayout& ax_c) {
  DrawnCells drawn;
  drawn.cols = static_cast<int64_t>(ax_c.segs.size());
  std::vector<Placed>& placed = drawn.placed;
  placed.reserve(cells.size());
  for (const auto& [pos, cell] : cells) {
    if (cell.r < 0 || cell.c < 0) continue;
    int64_t r0 = ax_r.index_of(cell.r);
    int64_t c0 = ax_c.index_of(cell.c);
    // A corner beyond the drawn part of either axis has no index, and the cell is left out.
    if (r0 < 0 || c0 < 0) continue;
    // The last line is cut to the drawn part before it is looked up, since index_of gives -1 past
    // shown_end. A cell at row 2 spanning 5 rows with shown_end 4 ends at row 3 instead of 6.
    // Taking at least r0 below keeps one drawn row in any case.
    int64_t last_r = std::min(span_end(cell.r, std::max<int64_t>(cell.rs, 1)), ax_r.shown_end) - 1;
    int64_t last_c = std::min(span_end(cell.c, std::max<int64_t>(cell.cs, 1)), ax_c.shown_end) - 1;
    int64_t r1 = std::max(ax_r.index_of(last_r), r0) + 1;
    int64_t c1 = std::max(ax_c.index_of(last_c), c0) + 1;
    placed.push_back({r0, c0, r1, c1, &cell});
  }
  // Going by row and then column lets the cell nearest the top left claim its area first. The sort
  // is stable, so of two cells with the same corner the one earlier in the map wins.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.r0 != b.r0 ? a.r0 < b.r0 : a.c0 < b.c0; });
  drawn.owner.assign(static_cast<std::size_t>(static_cast<int64_t>(ax_r.segs.size()) * drawn.cols), -1);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    Placed& p = placed[i];
    if (drawn.at(p.r0, p.c0) != -1) {
      // The entry stays with a null cell, because erasing it would shift the numbers already
      // stored in owner. No position ever refers to it.
      p.cell = nullptr;
      continue;
    }
    // The span first grows to the right along the corner's row, then down for as long as that full
    // width is free, so the result is a rectangle. If a cell from the row above reaches down into
    // column 2, a cell at column 0 that wants four columns gets columns 0 and 1.
    int64_t c1 = p.c0 + 1;
    while (c1 < p.c1 && drawn.at(p.r0, c1) == -1) ++c1;
    int64_t r1 = p.r0 + 1;
    while (r1 < p.r1) {
      bool free = true;
      for (int64_t c = p.c0; c < c1 && free; ++c) free = drawn.at(r1, c) == -1;
      if (!free) break;
      ++r1;
    }
    p.r1 = r1;
    p.c1 = c1;
    for (int64_t r = p.r0; r < r1; ++r) {
      // Claiming the whole rectangle is what later cells test against, so it must happen before
      // the next one is placed.
      for (int64_t c = p.c0; c < c1; ++c) drawn.at(r, c) = static_cast<int32_t>(i);
    }
  }
  return drawn;
}

// The column sizes and the header row, and the table's width (pt).
struct ColumnHeads {
  std::string colgroup;
  std::string head;
  // Starts with the row-number column; column_heads adds each drawn column and gap.
  double width = kHeaderWidth;
};

// Builds the col elements and the header cells in the same pass, so there is one of each per
// segment, after the one for the row numbers. The width they add up to becomes the width of the
// whole table.
ColumnHeads column_heads(const PaneGrid& grid, const AxisLayout& ax_c, double divisor) {
  ColumnHeads h;
  h.colgroup = "<colgroup><col class=\"hd\" style=\"width:" + num(kHeaderWidth) + "pt\"/>";
  h.head = "<thead><tr><th class=\"corner\"></th>";
  for (const Segment& s : ax_c.segs) {
    const bool removed = within_runs(grid.removed_cols, s.first, s.end);
    if (s.gap) {
      h.colgroup += removed ? "<col class=\"gap rm\"/>" : "<col class=\"gap\"/>";
      h.head += std::string("<th class=\"gap") + (removed ? " rm" : "") + "\" title=\"";
      html::append_attr(h.head, gap_title(false, s, removed));
      h.head += "\">⋯</th>";
      // A gap's col has no width of its own here, so its share of the total is the constant.
      h.width += kGapWidth;
      continue;
    }
    const double dflt = default_length(grid.col_default, divisor, 100);
    // Clamped before it is both written and summed, so the table's width matches its columns. A
    // column of 1524000 units at divisor 50800 is 30pt wide.
    double w = clamp_size(target_length(*grid.col_w, s.first, divisor, dflt), kMaxWidth);
    h.width += w;
    // For a stored zero, target_length has given the default width, so a hidden column is drawn at
    // that size and told apart by its look and title.
    if (hidden_line(*grid.col_w, s.first)) {
      h.colgroup += std::string("<col class=\"") + (removed ? "rm " : "") + "hid\" style=\"width:" + num(w) + "pt;" +
                    kHiddenLook + "\"/>";
      h.head += std::string("<th class=\"") + (removed ? "rm " : "") + "hid\" title=\"" +
                (removed ? std::string("已裁剪,") : std::string()) + kHiddenTitle + "\" style=\"" + kHiddenLook + "\">";
    } else {
      h.colgroup += std::string("<col") + (removed ? " class=\"rm\"" : "") + " style=\"width:" + num(w) + "pt\"/>";
      h.head += removed ? "<th class=\"rm\" title=\"已裁剪\">" : "<th>";
    }
    h.head += line_label(false, s.first);
    h.head += "</th>";
  }
  h.colgroup += "</colgroup>";
  h.head += "</tr></thead>";
  return h;
}

// One drawn cell; title is a buffer the caller reuses.
void append_cell_td(std::string& out, const Placed& p, const PaneGrid& grid, const Settings& settings, PaneStyles& styles,
                    std::string& title) {
  // Never null here: owner refers only to cells that claimed an area.
  const Cell& cell = *p.cell;
  const std::string name = cellref(cell.r, cell.c);
  const CellMark* mark = nullptr;
  if (grid.marks) {
    auto hit = grid.marks->find(Pos{cell.r, cell.c});
    if (hit != grid.marks->end()) mark = &hit->second;
  }
  out += "<td id=\"";
  // The pane's prefix keeps the ids distinct when both panes show a cell of the same name.
  out += grid.pane == Pane::source ? "s-" : "c-";
  out += name;
  out += "\" class=\"";
  // This may add a rule to the pane's CSS as a side effect.
  out += styles.of(cell.style.get());
  out += ' ';
  out += kind_class(cell.kind);
  // In the source pane alignment comes from the style's own rule; here it is what cell_alignment
  // decides from the cell and the settings.
  if (grid.pane == Pane::converted) {
    out += ' ';
    out += align_class(cell_alignment(cell, settings));
  }
  if (!cell.highlights.empty()) out += " hl";
  if (mark) {
    if (mark->level != Level::none) {
      out += ' ';
      out += level_class(mark->level);
    }
    if (mark->moved) out += " mv";
    if (mark->widened) out += " wd";
  }
  out += '"';
  // The spans are the drawn ones, not cell.cs and cell.rs, so a cell cut short by a neighbour or
  // by the size limit doesn't push the row out of shape.
  if (p.c1 - p.c0 > 1) out += " colspan=\"" + std::to_string(p.c1 - p.c0) + "\"";
  if (p.r1 - p.r0 > 1) out += " rowspan=\"" + std::to_string(p.r1 - p.r0) + "\"";
  out += " title=\"";
  cell_title(title, cell, grid.pane, name, mark);
  html::append_attr(out, title);
  out += "\">";
  append_content(out, cell, grid.pane);
  out += "</td>";
}

}  // namespace

// Lays out the columns, then the rows, places the cells on the two axes and writes the table row
// by row. cells, col_w and row_h must be set, while marks and the removed runs may be null. The
// styles used are collected in styles, so its CSS must be taken after this call.
void append_grid_table(std::string& out, const PaneGrid& grid, const Settings& settings, PaneStyles& styles) {
  const CellMap& cells = *grid.cells;
  // An empty grid is drawn as one row and one column.
  const int64_t rows = std::max<int64_t>(grid.rows, 1);
  const int64_t cols = std::max<int64_t>(grid.cols, 1);
  const AxisLayout ax_c = lay_out_axis(spans_of(cells, false), cols, kMaxShownCols);
  // The columns come first because the rows share what is left of the position limit: with 50
  // drawn columns, at most kMaxShownPositions / 50 rows are drawn, and never fewer than one. The
  // inner max guards the division against zero.
  const int64_t row_cap = std::max<int64_t>(kMaxShownPositions / std::max<int64_t>(ax_c.segs.size(), 1), 1);
  const AxisLayout ax_r = lay_out_axis(spans_of(cells, true), rows, row_cap);
  const int64_t R = static_cast<int64_t>(ax_r.segs.size());
  const int64_t C = static_cast<int64_t>(ax_c.segs.size());
  // Used for both axes, so an infinite divisor switches rows and columns to the default scale
  // together.
  const double divisor = finite_or(settings.length_divisor, default_settings().length_divisor);
  const double row_default = default_length(grid.row_default, divisor, 30);
  const DrawnCells drawn = place_cells(cells, ax_r, ax_c);
  const ColumnHeads heads = column_heads(grid, ax_c, divisor);

  // Only an estimate to spare reallocations; the string grows past it when titles are long.
  out.reserve(out.size() + static_cast<std::size_t>(R * C) * 12 + drawn.placed.size() * 200 + heads.colgroup.size() +
              heads.head.size());
  std::string title;
  out += "<table class=\"grid\" style=\"width:" + num(heads.width) + "pt\">";
  out += heads.colgroup;
  out += heads.head;
  out += "<tbody>";
  for (int64_t r = 0; r < R; ++r) {
    const Segment& s = ax_r.segs[static_cast<std::size_t>(r)];
    const bool removed = within_runs(grid.removed_rows, s.first, s.end);
    if (s.gap) {
      out += std::string("<tr class=\"gap") + (removed ? " rm" : "") + "\"><th title=\"";
      html::append_attr(out, gap_title(true, s, removed));
      // One td across all the columns is enough, since no cell covers any line of a gap.
      out += "\">⋯</th><td colspan=\"" + std::to_string(C) + "\"></td></tr>";
      continue;
    }
    double h = clamp_size(target_length(*grid.row_h, s.first, divisor, row_default), kMaxHeight);
    // As for columns, a hidden row already has the default height in h and differs only in its
    // look and title.
    if (hidden_line(*grid.row_h, s.first)) {
      out += std::string("<tr class=\"") + (removed ? "rm " : "") + "hid\" style=\"height:" + num(h) + "pt;" +
             kHiddenLook + "\">";
      out += std::string("<th title=\"") + (removed ? "已裁剪," : "") + kHiddenTitle + "\">";
    } else {
      out += std::string("<tr") + (removed ? " class=\"rm\"" : "") + " style=\"height:" + num(h) + "pt\">";
      out += removed ? "<th title=\"已裁剪\">" : "<th>";
    }
    out += line_label(true, s.first);
    out += "</th>";
    for (int64_t c = 0; c < C; ++c) {
      const int32_t who = drawn.at(r, c);
      // Nothing owns this position, but it still needs a td of its own, or the cells to its right
      // would slide left.
      if (who == -1) {
        out += ax_c.segs[static_cast<std::size_t>(c)].gap ? "<td class=\"gap\"></td>" : "<td></td>";
        continue;
      }
      const Placed& p = drawn.placed[static_cast<std::size_t>(who)];
      // A cell is written once, at its corner. Its other positions write nothing, because its
      // colspan and rowspan already fill them.
      if (p.r0 == r && p.c0 == c) append_cell_td(out, p, grid, settings, styles, title);
    }
    out += "</tr>";
  }
  out += "</tbody></table>";
  if (ax_r.truncated || ax_c.truncated) {
    // shown_end counts sheet lines, those inside collapsed gaps included, so the numbers compare
    // directly with the totals even when fewer lines were drawn.
    out += "<p class=\"cut\">表格较大,仅显示前 " + std::to_string(ax_r.shown_end) + " 行、前 " +
           std::to_string(ax_c.shown_end) + " 列(共 " + std::to_string(rows) + " 行、" + std::to_string(cols) +
           " 列)。</p>";
  }
}

}  // namespace lorvex
