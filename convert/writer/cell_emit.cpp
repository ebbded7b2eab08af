// The cell blocks of the report document, each a run of lines joined by line feeds (without a final
// one).

#include "convert/writer/cell_emit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "convert/model/cell_values.h"
#include "convert/model/cellname.h"
#include "convert/text/utf8.h"
#include "convert/writer/measures.h"
#include "convert/writer/xml_text.h"

namespace lorvex {

namespace {

std::string_view kind_type(CellKind k) {
  switch (k) {
    case CellKind::dataset: return "dataset";
    case CellKind::expression: return "expression";
    default: return "text";
  }
}

void append_borders(std::string& out, const Style* style) {
  static const char* const kSides[] = {"left", "top", "right", "bottom"};
  for (int i = 0; i < 4; ++i) {
    std::string color = "#000000";
    if (style) {
      if (const BorderSide* side = style->borders.find(kSides[i])) {
        if (auto hex = colour_to_hex(side->color)) color = *hex;
      }
    }
    if (i > 0) out += '\n';
    out += "        <";
    out += kSides[i];
    out += "Border style=\"solid\" width=\"1\" color=\"";
    out += color;
    out += "\" />";
  }
}

void append_render_item(std::string& out, const RenderItem& hl) {
  out += "        <renderItem name=\"";
  append_escaped(out, hl.name);
  out += "\">\n            <rule ruleType=\"if\">\n                <condition itemType=\"expr\" expression=\"";
  append_escaped(out, hl.expr);
  out += "\" />";
  for (const RenderContent& rc : hl.contents) {
    out += "\n                <content ";
    out += attr({{"type", rc.type},
                 {"scope", rc.scope.empty() ? std::string("cell") : rc.scope},
                 {"backgroundColor", rc.backgroundColor},
                 {"color", rc.color},
                 {"bold", rc.bold},
                 {"italic", rc.italic}});
    out += " />";
  }
  out += "\n            </rule>\n        </renderItem>";
}

}  // namespace

int64_t font_size(const Style* style, const Settings& settings) {
  if (!style || !style->fontSize || *style->fontSize == 0) return 9;
  double v = round_half_even_div(static_cast<double>(*style->fontSize), settings.font_size_divisor);
  v = std::max(settings.font_size_min, std::min(settings.font_size_max, v));
  if (!std::isfinite(v)) return 9;
  return static_cast<int64_t>(v);
}

std::string font_family(const Style* style, const Settings& settings) {
  if (style && style->fontFamily && !style->fontFamily->empty()) {
    const std::string* mapped = settings.font_name_map.find(utf8::lower(utf8::trim_view(*style->fontFamily)));
    return mapped ? *mapped : *style->fontFamily;
  }
  return settings.default_font_family;
}

namespace {

// The alignment the cell's style sets, if any.
const char* source_alignment(const Style* st) {
  if (!st || !st->halign) return nullptr;
  if (*st->halign == HAlign::left) return "left";
  if (*st->halign == HAlign::right) return "right";
  return "center";
}

const char* align_of(const Cell& cell, const Settings& settings) {
  const Style* st = cell.style.get();
  if (settings.keep_source_alignment) {
    if (const char* kept = source_alignment(st)) return kept;
  }
  if (st && st->fmt_type && (*st->fmt_type == "number" || *st->fmt_type == "percent")) return "right";
  if (cell.cs > 1 || cell.kind == CellKind::expression) return "center";
  if (cell.kind == CellKind::dataset) {
    return is_numeric_aggregate(cell.agg) ? "right" : "left";
  }
  return "center";
}

}  // namespace

std::string cell_alignment(const Cell& cell, const Settings& settings) { return align_of(cell, settings); }

void append_cell(std::string& out, const Cell& cell, const Settings& settings) {
  CellWriter writer(settings);
  writer.append_cell(out, cell);
}

namespace {

// A run of short pieces of bounded length (fixed markup, numbers, kinds, cell
// names) put together on the stack and added to the document in one append: a
// cell's head is a dozen such pieces, and an append of its own costs each more
// than its copy. The heads written here stay far below the buffer's size.
class Head {
 public:
  template <std::size_t N>
  void fixed(const char (&text)[N]) {
    put(std::string_view(text, N - 1));
  }
  void put(std::string_view short_text) {
    std::memcpy(end_, short_text.data(), short_text.size());
    end_ += short_text.size();
  }
  void number(int64_t v) { end_ = std::to_chars(end_, end_ + 24, v).ptr; }
  void cellref(int64_t r, int64_t c) { end_ = write_cellref(end_, r, c); }
  void append_to(std::string& out) const { out.append(buf_, static_cast<std::size_t>(end_ - buf_)); }
  void clear() { end_ = buf_; }

 private:
  char buf_[512];
  char* end_ = buf_;
};

// The opening of every cell block up to its type: position, name and spans.
void put_cell_opening(Head& head, int64_t r, int64_t c, int64_t colspan, int64_t rowspan) {
  head.fixed("    <cell xmlns=\"\" row=\"");
  head.number(r + 1);
  head.fixed("\" col=\"");
  head.number(c + 1);
  head.fixed("\" name=\"");
  head.cellref(r, c);
  head.fixed("\" colspan=\"");
  head.number(colspan);
  head.fixed("\" rowspan=\"");
  head.number(rowspan);
}

// One attribute as attr() writes it: escaped, and left out when nothing of the
// value can be written. opening is the blank, the name, "=" and the quote.
void put_attr(std::string& out, std::string_view opening, std::string_view value) {
  if (value.empty()) return;
  const std::size_t before = out.size();
  out += opening;
  const std::size_t start = out.size();
  append_escaped(out, value);
  if (out.size() == start) {
    out.resize(before);
    return;
  }
  out += '"';
}

// A value put_attr would write as it is (printable ASCII that needs no
// entity), short enough for a Head: the parent names of almost every cell.
// With two such values and every flag, a cell's head stays near 430 bytes
// even for the longest numbers, inside the Head's 512.
constexpr std::size_t kShortValue = 64;
bool short_plain(std::string_view value) {
  if (value.size() > kShortValue) return false;
  for (unsigned char c : value) {
    if (c < 0x20 || c > 0x7E || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') return false;
  }
  return true;
}

// put_attr for a value that short_plain accepts.
template <std::size_t N>
void put_short_attr(Head& head, const char (&opening)[N], std::string_view value) {
  if (value.empty()) return;
  head.fixed(opening);
  head.put(value);
  head.fixed("\"");
}

void put_number(std::string& out, std::string_view opening, int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out += opening;
  out.append(digits, end);
  out += '"';
}

}  // namespace

// What a style decides for every cell that uses it, as written.
struct CellWriter::StyleText {
  std::string attrs;    // padding, backgroundColor, foreColor, fontSize, fontFamily, bold and italic
  std::string closing;  // the four border lines and the end of the block
};

CellWriter::CellWriter(const Settings& settings) : settings_(settings) {
  if (settings.cell_padding.empty()) return;
  for (const char* side : {" leftPadding=\"", " rightPadding=\"", " topPadding=\"", " bottomPadding=\""}) {
    put_attr(padding_, side, settings.cell_padding);
  }
}

CellWriter::~CellWriter() = default;

namespace {

// The end of a cell block: its border lines and the closing tag.
std::string closing_of(const Style* st) {
  std::string t = "\n";
  append_borders(t, st);
  return t + "\n    </cell>";
}

}  // namespace

const CellWriter::StyleText& CellWriter::style_text(const Style* st) {
  std::unique_ptr<StyleText>& slot = styles_[st];
  if (slot) return *slot;
  slot = std::make_unique<StyleText>();
  slot->attrs = padding_;
  if (st) {
    if (auto bg = colour_to_hex(st->backgroundColor)) put_attr(slot->attrs, " backgroundColor=\"", *bg);
    if (auto fg = text_colour_to_hex(st->foreColor)) put_attr(slot->attrs, " foreColor=\"", *fg);
  }
  put_number(slot->attrs, " fontSize=\"", font_size(st, settings_));
  put_attr(slot->attrs, " fontFamily=\"", font_family(st, settings_));
  if (st && st->bold) slot->attrs += " bold=\"true\"";
  if (st && st->italic) slot->attrs += " italic=\"true\"";
  slot->closing = closing_of(st);
  return *slot;
}

void CellWriter::append_cell(std::string& out, const Cell& cell) {
  const Style* st = cell.style.get();
  const StyleText& text = style_text(st);
  const bool bound = cell.kind == CellKind::dataset || cell.kind == CellKind::expression;
  Head head;
  put_cell_opening(head, cell.r, cell.c, cell.cs, cell.rs);
  head.fixed("\" type=\"");
  head.put(kind_type(cell.kind));
  head.fixed("\"");
  if (short_plain(cell.left) && short_plain(cell.top)) {
    put_short_attr(head, " left=\"", cell.left);
    put_short_attr(head, " top=\"", cell.top);
  } else {
    head.append_to(out);
    head.clear();
    put_attr(out, " left=\"", cell.left);
    put_attr(out, " top=\"", cell.top);
  }
  if (bound) head.fixed(" pagingRepeatContent=\"true\"");
  if (cell.expand == Expansion::down) {
    head.fixed(" rowAutoStretch=\"true\"");
  } else {
    head.fixed(" rowAutoStretch=\"false\"");
  }
  if (cell.expand == Expansion::right || cell.col_stretch) {
    head.fixed(" columnAutoStretch=\"true\"");
  } else {
    head.fixed(" columnAutoStretch=\"false\"");
  }
  if (!bound) head.fixed(" visible=\"true\"");
  head.append_to(out);
  if (bound) {
    put_attr(out, " expand=\"", expansion_text(cell.expand));
    out += " visible=\"true\"";
  }
  out += text.attrs;
  Head content;
  content.fixed(" align=\"");
  content.put(align_of(cell, settings_));
  content.fixed("\" valign=\"middle\">\n        ");
  if (cell.kind == CellKind::dataset) {
    content.fixed("<datasetContent");
    content.append_to(out);
    if (cell.dsName) put_attr(out, " dataset=\"", *cell.dsName);
    if (cell.field) put_attr(out, " field=\"", *cell.field);
    out += " wordWrap=\"false\"";
    put_attr(out, " aggregateType=\"", cell.agg ? std::string_view(*cell.agg) : std::string_view("select"));
    out += " enabledParentCellFilter=\"true\" enabledCollapse=\"false\" order=\"none\" />";
  } else if (cell.kind == CellKind::expression) {
    content.fixed("<expressionContent wordWrap=\"false\">");
    content.append_to(out);
    append_cdata(out, cell.text);
    out += "</expressionContent>";
  } else {
    content.fixed("<textContent wordWrap=\"false\">");
    content.append_to(out);
    append_cdata(out, cell.text);
    out += "</textContent>";
  }
  if (bound && st && st->fmt_type) {
    out += "\n        <format formatType=\"";
    out += *st->fmt_type;
    out += "\">";
    append_cdata(out, st->fmt_pattern.value_or(""));
    out += "</format>";
  }
  for (const RenderItem& hl : cell.highlights) {
    out += '\n';
    append_render_item(out, hl);
  }
  out += text.closing;
}

void append_placeholder(std::string& out, int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan) {
  // Every empty position of a grid gets one of these, so all after the spans
  // is written once per process and the head is put together on the stack.
  static const auto tail = [](bool shown) {
    std::string t = "\" type=\"text\" left=\"default\" top=\"default\" rowAutoStretch=\"false\" "
                    "columnAutoStretch=\"false\" visible=\"";
    t += shown ? "true" : "false";
    t += "\" fontSize=\"12\" fontFamily=\"微软雅黑\" align=\"center\" valign=\"middle\">\n"
         "        <textContent wordWrap=\"false\"><![CDATA[]]></textContent>";
    return t + closing_of(nullptr);
  };
  static const std::string shown_tail = tail(true);
  static const std::string hidden_tail = tail(false);
  Head head;
  put_cell_opening(head, r, c, colspan, rowspan);
  head.append_to(out);
  out += visible ? shown_tail : hidden_tail;
}

std::string emit_cell(const Cell& cell, const Settings& settings) {
  std::string out;
  append_cell(out, cell, settings);
  return out;
}

std::string emit_placeholder(int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan) {
  std::string out;
  append_placeholder(out, r, c, visible, colspan, rowspan);
  return out;
}

}  // namespace lorvex
