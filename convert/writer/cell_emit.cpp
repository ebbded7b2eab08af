// The cell blocks of the report document, each a run of lines joined by line feeds (without a final
// one).

#include "convert/writer/cell_emit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "convert/model/cell_values.h"
#include "convert/model/cellname.h"
#include "convert/text/utf8.h"
#include "convert/writer/measures.h"
#include "convert/writer/xml_text.h"

namespace lorvex {

namespace {

const char* kind_type(CellKind k) {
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

const char* align_of(const Cell& cell) {
  const Style* st = cell.style.get();
  if (st && st->fmt_type && (*st->fmt_type == "number" || *st->fmt_type == "percent")) return "right";
  if (cell.cs > 1 || cell.kind == CellKind::expression) return "center";
  if (cell.kind == CellKind::dataset) {
    return is_numeric_aggregate(cell.agg) ? "right" : "left";
  }
  return "center";
}

}  // namespace

std::string cell_alignment(const Cell& cell) { return align_of(cell); }

void append_cell(std::string& out, const Cell& cell, const Settings& settings) {
  CellWriter writer(settings);
  writer.append_cell(out, cell);
}

namespace {

// One attribute as attr() writes it: escaped, and left out when nothing of the
// value can be written.
void put_attr(std::string& out, std::string_view name, std::string_view value) {
  const std::size_t before = out.size();
  out += ' ';
  out += name;
  out += "=\"";
  const std::size_t start = out.size();
  append_escaped(out, value);
  if (out.size() == start) {
    out.resize(before);
    return;
  }
  out += '"';
}

void put_number(std::string& out, std::string_view name, int64_t value) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  out += ' ';
  out += name;
  out += "=\"";
  out.append(digits, end);
  out += '"';
}

void put_fixed(std::string& out, const char* name_and_value) { out += name_and_value; }

// The name attribute of a position (letters and digits: nothing to escape).
void name_attr(std::string& out, int64_t r, int64_t c) {
  out += " name=\"";
  append_cellref(out, r, c);
  out += '"';
}

}  // namespace

// What a style decides for every cell that uses it, as written.
struct CellWriter::StyleText {
  std::string colors;   // backgroundColor and foreColor attributes
  std::string font;     // fontSize, fontFamily, bold and italic attributes
  std::string borders;  // the four border lines
};

CellWriter::CellWriter(const Settings& settings) : settings_(settings) {
  if (settings.cell_padding.empty()) return;
  for (const char* side : {"leftPadding", "rightPadding", "topPadding", "bottomPadding"}) {
    put_attr(padding_, side, settings.cell_padding);
  }
}

CellWriter::~CellWriter() = default;

const CellWriter::StyleText& CellWriter::style_text(const Style* st) {
  std::unique_ptr<StyleText>& slot = styles_[st];
  if (slot) return *slot;
  slot = std::make_unique<StyleText>();
  if (st) {
    if (auto bg = colour_to_hex(st->backgroundColor)) put_attr(slot->colors, "backgroundColor", *bg);
    if (auto fg = colour_to_hex(st->foreColor)) put_attr(slot->colors, "foreColor", *fg);
  }
  put_number(slot->font, "fontSize", font_size(st, settings_));
  put_attr(slot->font, "fontFamily", font_family(st, settings_));
  if (st && st->bold) put_fixed(slot->font, " bold=\"true\"");
  if (st && st->italic) put_fixed(slot->font, " italic=\"true\"");
  append_borders(slot->borders, st);
  return *slot;
}

void CellWriter::append_cell(std::string& out, const Cell& cell) {
  const Style* st = cell.style.get();
  const StyleText& text = style_text(st);
  const bool bound = cell.kind == CellKind::dataset || cell.kind == CellKind::expression;
  out += "    <cell xmlns=\"\"";
  put_number(out, "row", cell.r + 1);
  put_number(out, "col", cell.c + 1);
  name_attr(out, cell.r, cell.c);
  put_number(out, "colspan", cell.cs);
  put_number(out, "rowspan", cell.rs);
  out += " type=\"";
  out += kind_type(cell.kind);
  out += '"';
  put_attr(out, "left", cell.left);
  put_attr(out, "top", cell.top);
  if (bound) put_fixed(out, " pagingRepeatContent=\"true\"");
  put_fixed(out, cell.expand == "down" ? " rowAutoStretch=\"true\"" : " rowAutoStretch=\"false\"");
  put_fixed(out, cell.expand == "right" || cell.col_stretch ? " columnAutoStretch=\"true\"" : " columnAutoStretch=\"false\"");
  if (bound) put_attr(out, "expand", cell.expand);
  put_fixed(out, " visible=\"true\"");
  out += padding_;
  out += text.colors;
  out += text.font;
  out += " align=\"";
  out += align_of(cell);
  out += "\" valign=\"middle\">\n        ";
  if (cell.kind == CellKind::dataset) {
    out += "<datasetContent";
    if (cell.dsName) put_attr(out, "dataset", *cell.dsName);
    if (cell.field) put_attr(out, "field", *cell.field);
    put_fixed(out, " wordWrap=\"false\"");
    put_attr(out, "aggregateType", cell.agg ? std::string_view(*cell.agg) : std::string_view("select"));
    put_fixed(out, " enabledParentCellFilter=\"true\" enabledCollapse=\"false\" order=\"none\" />");
  } else if (cell.kind == CellKind::expression) {
    out += "<expressionContent wordWrap=\"false\">";
    append_cdata(out, cell.text);
    out += "</expressionContent>";
  } else {
    out += "<textContent wordWrap=\"false\">";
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
  out += '\n';
  out += text.borders;
  out += "\n    </cell>";
}

void append_placeholder(std::string& out, int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan) {
  // Every empty position of a grid gets one of these, so the constant parts
  // are written once per process and the numbers without a text of their own.
  static const std::string tail = [] {
    std::string t =
        "\" fontSize=\"12\" fontFamily=\"微软雅黑\" align=\"center\" valign=\"middle\">\n"
        "        <textContent wordWrap=\"false\"><![CDATA[]]></textContent>\n";
    append_borders(t, nullptr);
    return t + "\n    </cell>";
  }();
  auto number = [&out](int64_t v) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, end);
  };
  out += "    <cell xmlns=\"\" row=\"";
  number(r + 1);
  out += "\" col=\"";
  number(c + 1);
  out += "\" name=\"";
  append_cellref(out, r, c);
  out += "\" colspan=\"";
  number(colspan);
  out += "\" rowspan=\"";
  number(rowspan);
  out += visible ? "\" type=\"text\" left=\"default\" top=\"default\" rowAutoStretch=\"false\" columnAutoStretch=\"false\" visible=\"true"
                 : "\" type=\"text\" left=\"default\" top=\"default\" rowAutoStretch=\"false\" columnAutoStretch=\"false\" visible=\"false";
  out += tail;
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
