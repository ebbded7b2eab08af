// Which cells look different in the two panes.

#include "convert/preview/style_changes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "convert/model/cell_values.h"
#include "convert/model/settings.h"
#include "convert/preview/grid_table.h"
#include "convert/preview/marks.h"
#include "convert/writer/cell_emit.h"

namespace lorvex {

namespace {

// The same rounding as the panes' own sizes: up to two decimals.
std::string decimal(double v) {
  // There are always two decimals, so stripping zeros stops at the point at the latest: 10.50
  // becomes 10.5, and 100.00 becomes "100." and then 100, its own zeros untouched.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// The font size the source pane draws, in points.
std::string source_font_size(const Style* style, const Settings& settings) {
  // A missing style, a missing size and a size of zero all read as 9, the font size the page's
  // style sheet gives to grid cells.
  if (!style || !style->fontSize || *style->fontSize == 0) return "9";
  const double divisor = std::isfinite(settings.font_size_divisor) ? settings.font_size_divisor : default_settings().font_size_divisor;
  // A divisor of zero gives an infinite quotient, which falls back to 9 below. Finite results are
  // held between 1 and 144. With a divisor of 20, a stored 210 reads 10.5.
  const double pt = static_cast<double>(*style->fontSize) / divisor;
  return decimal(std::isfinite(pt) ? std::clamp(pt, 1.0, 144.0) : 9.0);
}

// The alignment the source pane draws: the style's, else the page's left.
const char* source_alignment(const Style* style) {
  if (style && style->halign) {
    if (*style->halign == HAlign::center) return "居中";
    if (*style->halign == HAlign::right) return "右";
  }
  return "左";
}

// Whatever is neither left nor right is reported as centred.
const char* alignment_name(const std::string& align) {
  if (align == "left") return "左";
  if (align == "right") return "右";
  return "居中";
}

// The solid and double lines are matched as whole strings. A dotted line is recognised at any
// width, and what remains counts as dashed.
const char* line_name(const std::string& css) {
  if (css.empty()) return "无";
  if (css == "1px solid") return "细实线";
  if (css == "2px solid") return "中实线";
  if (css == "3px solid") return "粗实线";
  if (css == "3px double") return "双线";
  if (css.find("dotted") != std::string::npos) return "点线";
  return "虚线";
}

// The order must match kNames in sides_text, which labels the sides by index.
constexpr std::array<const char*, 4> kSides = {"top", "right", "bottom", "left"};

// One side as drawn: its line and colour ("细实线 #000000"), or "无".
std::string side_text(const std::string& line, const std::string& colour) {
  // An absent line drops its colour, so two absent sides compare equal whatever colour they were
  // given.
  return line == "无" ? line : line + " " + colour;
}

// The four sides in one text: one entry when all agree, else side by side.
std::string sides_text(const std::array<std::string, 4>& sides) {
  if (std::all_of(sides.begin(), sides.end(), [&](const std::string& s) { return s == sides[0]; })) return sides[0];
  static const char* const kNames[] = {"上", "右", "下", "左"};
  std::string out;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    if (i) out += ",";
    out += kNames[i];
    out += sides[i];
  }
  return out;
}

std::string source_borders(const Style* style) {
  std::array<std::string, 4> sides;
  for (std::size_t i = 0; i < kSides.size(); ++i) {
    // A null style and a side without an entry both read as no line; a side without a usable
    // colour reads as black.
    const BorderSide* b = style ? style->borders.find(kSides[i]) : nullptr;
    sides[i] = b ? side_text(line_name(source_border_css(b->style)), colour_to_hex(b->color).value_or("#000000"))
                 : std::string("无");
  }
  return sides_text(sides);
}

// The document draws every side as a thin solid line, black unless the style
// names a colour for it.
std::string converted_borders(const Style* style) {
  std::array<std::string, 4> sides;
  for (std::size_t i = 0; i < kSides.size(); ++i) {
    const BorderSide* b = style ? style->borders.find(kSides[i]) : nullptr;
    // The style supplies only the colour here, not the line. A cell without borders in the source
    // is therefore reported as "边框 无→细实线 #000000".
    sides[i] = side_text("细实线", b ? colour_to_hex(b->color).value_or("#000000") : std::string("#000000"));
  }
  return sides_text(sides);
}

std::string colour_text(const OptText& hex) { return hex ? *hex : std::string("无"); }

const char* weight_text(const Style* style) {
  const bool bold = style && style->bold, italic = style && style->italic;
  if (bold && italic) return "粗斜体";
  if (bold) return "粗体";
  if (italic) return "斜体";
  return "常规";
}

// Adds to out only on a difference, joining parts as in "字形 常规→粗体 · 填充 无→#ffffff". The finished
// text is shown to the reader and is also the key by which the page groups cells, so wording and
// order must not vary between cells.
void compare(std::string& out, const char* aspect, const std::string& before, const std::string& after) {
  if (before == after) return;
  if (!out.empty()) out += " · ";
  out += aspect;
  out += ' ';
  out += before;
  out += "→";
  out += after;
}

}  // namespace

// Compares each source cell with its counterpart as the texts a reader would see, so a difference
// in storage that reads the same is no change. Cells without a written position, or with no cell
// there, are left out.
std::vector<StyleChange> style_changes(const CellMap& source, const WrittenGrid& written, const Settings& settings) {
  std::vector<StyleChange> out;
  for (const auto& [pos, cell] : source) {
    const std::optional<Pos> to = written_position(written, pos);
    if (!to) continue;
    const Cell* converted = written.cells.find(*to);
    if (!converted) continue;
    // Either style may be null, and each helper below accepts that.
    const Style* from = cell.style.get();
    const Style* as = converted->style.get();
    std::string text;
    compare(text, "文字颜色", colour_text(text_colour_to_hex(from ? from->foreColor : std::nullopt)),
            colour_text(text_colour_to_hex(as ? as->foreColor : std::nullopt)));
    compare(text, "填充", colour_text(colour_to_hex(from ? from->backgroundColor : std::nullopt)),
            colour_text(colour_to_hex(as ? as->backgroundColor : std::nullopt)));
    compare(text, "字形", weight_text(from), weight_text(as));
    // Both sizes are compared as text, which is why the source size sheds its trailing zeros: 9.00
    // has to read "9" to equal a whole number.
    compare(text, "字号", source_font_size(from, settings), std::to_string(font_size(as, settings)));
    compare(text, "对齐", source_alignment(from), alignment_name(cell_alignment(*converted, settings)));
    compare(text, "边框", source_borders(from), converted_borders(as));
    if (!text.empty()) out.push_back({pos, *to, std::move(text)});
  }
  // Sorted by row and then column, so the list doesn't depend on the map's order, and the page's
  // groups appear at their first cell.
  std::sort(out.begin(), out.end(), [](const StyleChange& a, const StyleChange& b) {
    return a.source.r != b.source.r ? a.source.r < b.source.r : a.source.c < b.source.c;
  });
  return out;
}

}  // namespace lorvex
