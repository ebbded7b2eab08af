#include "convert/writer/cell_emit.h"

#include <algorithm>
#include <cmath>

#include "convert/model/cellname.h"
#include "convert/reader/style.h"
#include "convert/reader/workbook.h"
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

double number_setting(const Config& cfg, const char* key, double dflt) {
  auto it = cfg.find(key);
  if (it == cfg.end() || it->is_null()) return dflt;
  return it->get<double>();
}

// A setting's number as the document writes it: integers without a point.
std::string number_text(const Json& v) {
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::floor(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<int64_t>(d)) + ".0";
  }
  return v.is_string() ? v.get<std::string>() : v.dump();
}

void append_borders(std::string& out, const Style* style) {
  static const char* const kSides[] = {"left", "top", "right", "bottom"};
  for (int i = 0; i < 4; ++i) {
    std::string color = "#000000";
    if (style) {
      if (const BorderSide* side = style->borders.find(kSides[i])) {
        if (auto hex = fr_color_to_hex(side->color)) color = *hex;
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

int64_t _font_size(const Style* style, const Config& cfg) {
  if (!style || !style->fontSize || *style->fontSize == 0) return 9;
  double v = round_half_even_div(static_cast<double>(*style->fontSize), number_setting(cfg, "font_size_divisor", 8));
  double lo = number_setting(cfg, "font_size_min", 9);
  double hi = number_setting(cfg, "font_size_max", 28);
  v = std::max(lo, std::min(hi, v));
  if (!std::isfinite(v)) return 9;
  return static_cast<int64_t>(v);
}

std::string _font_family(const Style* style, const Config& cfg) {
  if (style && style->fontFamily && !style->fontFamily->empty()) {
    std::string key = utf8::lower(utf8::trim_view(*style->fontFamily));
    auto map = cfg.find("font_name_map");
    if (map != cfg.end() && map->is_object()) {
      auto hit = map->find(key);
      if (hit != map->end()) return hit->is_string() ? hit->get<std::string>() : hit->dump();
    }
    return *style->fontFamily;
  }
  auto it = cfg.find("default_font_family");
  return it != cfg.end() && it->is_string() ? it->get<std::string>() : "微软雅黑";
}

std::string _align(const Cell& cell) {
  const Style* st = cell.style.get();
  if (st && st->fmt_type && (*st->fmt_type == "number" || *st->fmt_type == "percent")) return "right";
  if (cell.cs > 1 || cell.kind == CellKind::expression) return "center";
  if (cell.kind == CellKind::dataset) {
    return cell.agg && AGG_NUMERIC.count(*cell.agg) ? "right" : "left";
  }
  return "center";
}

void append_cell(std::string& out, const Cell& cell, const Config& cfg) {
  const Style* st = cell.style.get();
  bool bound = cell.kind == CellKind::dataset || cell.kind == CellKind::expression;
  AttrList a = {
      {"row", std::to_string(cell.r + 1)},
      {"col", std::to_string(cell.c + 1)},
      {"name", cellref(cell.r, cell.c)},
      {"colspan", std::to_string(cell.cs)},
      {"rowspan", std::to_string(cell.rs)},
      {"type", kind_type(cell.kind)},
      {"left", cell.left},
      {"top", cell.top},
  };
  if (bound) a.emplace_back("pagingRepeatContent", "true");
  a.emplace_back("rowAutoStretch", cell.expand == "down" ? "true" : "false");
  a.emplace_back("columnAutoStretch", cell.expand == "right" || cell.col_stretch ? "true" : "false");
  if (bound) a.emplace_back("expand", cell.expand);
  a.emplace_back("visible", "true");
  auto pad = cfg.find("cell_padding");
  if (pad != cfg.end() && !pad->is_null() && !(pad->is_number() && pad->get<double>() == 0) &&
      !(pad->is_boolean() && !pad->get<bool>())) {
    std::string p = number_text(*pad);
    for (const char* side : {"leftPadding", "rightPadding", "topPadding", "bottomPadding"}) a.emplace_back(side, p);
  }
  if (st) {
    a.emplace_back("backgroundColor", fr_color_to_hex(st->backgroundColor));
    a.emplace_back("foreColor", fr_color_to_hex(st->foreColor));
  }
  a.emplace_back("fontSize", std::to_string(_font_size(st, cfg)));
  a.emplace_back("fontFamily", _font_family(st, cfg));
  if (st && st->bold) a.emplace_back("bold", "true");
  if (st && st->italic) a.emplace_back("italic", "true");
  a.emplace_back("align", _align(cell));
  a.emplace_back("valign", "middle");

  out += "    <cell xmlns=\"\" ";
  out += attr(a);
  out += ">\n        ";
  if (cell.kind == CellKind::dataset) {
    out += "<datasetContent ";
    out += attr({{"dataset", cell.dsName},
                 {"field", cell.field},
                 {"wordWrap", "false"},
                 {"aggregateType", cell.agg ? *cell.agg : std::string("select")},
                 {"enabledParentCellFilter", "true"},
                 {"enabledCollapse", "false"},
                 {"order", "none"}});
    out += " />";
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
  append_borders(out, st);
  out += "\n    </cell>";
}

void append_placeholder(std::string& out, int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan) {
  out += "    <cell xmlns=\"\" row=\"";
  out += std::to_string(r + 1);
  out += "\" col=\"";
  out += std::to_string(c + 1);
  out += "\" name=\"";
  out += cellref(r, c);
  out += "\" colspan=\"";
  out += std::to_string(colspan);
  out += "\" rowspan=\"";
  out += std::to_string(rowspan);
  out += "\" type=\"text\" left=\"default\" top=\"default\" rowAutoStretch=\"false\" columnAutoStretch=\"false\" visible=\"";
  out += visible ? "true" : "false";
  out += "\" fontSize=\"12\" fontFamily=\"微软雅黑\" align=\"center\" valign=\"middle\">\n"
         "        <textContent wordWrap=\"false\"><![CDATA[]]></textContent>\n";
  append_borders(out, nullptr);
  out += "\n    </cell>";
}

std::string _emit_cell(const Cell& cell, const Config& cfg) {
  std::string out;
  append_cell(out, cell, cfg);
  return out;
}

std::string _emit_placeholder(int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan) {
  std::string out;
  append_placeholder(out, r, c, visible, colspan, rowspan);
  return out;
}

std::string _emit_render_item(const RenderItem& hl) {
  std::string out;
  append_render_item(out, hl);
  return out;
}

std::string _borders(const Style* style) {
  std::string out;
  append_borders(out, style);
  return out;
}

}  // namespace lorvex
