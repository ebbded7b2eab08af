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
    out += "Border";
    append_attr(out, "style", "solid");
    append_attr(out, "width", int64_t{1});
    append_attr(out, "color", color);
    out += " />";
  }
}

void append_render_item(std::string& out, const RenderItem& hl) {
  out += "        <renderItem";
  append_attr(out, "name", hl.name, IfEmpty::write);
  out += ">\n            <rule ruleType=\"if\">\n                <condition itemType=\"expr\"";
  append_attr(out, "expression", hl.expr, IfEmpty::write);
  out += " />";
  for (const RenderContent& rc : hl.contents) {
    out += "\n                <content";
    append_attr(out, "type", rc.type);
    append_attr(out, "scope", rc.scope.empty() ? std::string_view("cell") : std::string_view(rc.scope));
    append_attr(out, "backgroundColor", rc.backgroundColor);
    append_attr(out, "color", rc.color);
    append_attr(out, "bold", rc.bold);
    append_attr(out, "italic", rc.italic);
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

// The designer's codes of horizontal alignment.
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

// What a style decides for every cell that uses it, as written.
struct CellWriter::StyleText {
  std::string attrs;    // padding, backgroundColor, foreColor, fontSize, fontFamily, bold and italic
  std::string closing;  // the four border lines and the end of the block
};

CellWriter::CellWriter(const Settings& settings) : settings_(settings) {
  if (settings.cell_padding.empty()) return;
  for (const char* side : {"leftPadding", "rightPadding", "topPadding", "bottomPadding"}) {
    append_attr(padding_, side, settings.cell_padding);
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
    append_attr(slot->attrs, "backgroundColor", colour_to_hex(st->backgroundColor));
    append_attr(slot->attrs, "foreColor", text_colour_to_hex(st->foreColor));
  }
  append_attr(slot->attrs, "fontSize", font_size(st, settings_));
  append_attr(slot->attrs, "fontFamily", font_family(st, settings_));
  if (st && st->bold) append_attr(slot->attrs, "bold", "true");
  if (st && st->italic) append_attr(slot->attrs, "italic", "true");
  slot->closing = closing_of(st);
  return *slot;
}

namespace {

// Short pieces of a cell block (fixed markup, numbers, names, plain values)
// gathered on the stack and added to the document in one append: a cell's head
// is a dozen such pieces, and an append of its own costs each more than its
// copy. Every piece is checked against the room left: one that does not fit
// sends what is gathered on first, and one larger than the whole buffer goes to
// the document directly.
class StagedText {
 public:
  explicit StagedText(std::string& out) : out_(out) {}
  ~StagedText() { flush(); }
  StagedText(const StagedText&) = delete;
  StagedText& operator=(const StagedText&) = delete;

  void put(std::string_view text) {
    if (text.size() > room()) {
      flush();
      if (text.size() > kSize) {
        out_.append(text);
        return;
      }
    }
    copy(text);
  }

  // An attribute as append_attr writes it; a plain value is copied as it stands.
  void attr(std::string_view name, std::string_view value) {
    if (value.empty()) return;
    if (!fits(name, value.size()) || !plain_attr_value(value)) {
      append_attr(document(), name, value);
      return;
    }
    open_attr(name);
    copy(value);
    copy("\"");
  }
  void attr(std::string_view name, int64_t value) {
    if (!fits(name, kNumberMax)) {
      append_attr(document(), name, value);
      return;
    }
    open_attr(name);
    end_ = std::to_chars(end_, end_ + kNumberMax, value).ptr;
    copy("\"");
  }
  void flag(std::string_view name, bool value) { attr(name, value ? "true" : "false"); }
  // The name of the position (row, col) as an attribute.
  void cell_name_attr(std::string_view name, int64_t row, int64_t col) {
    if (!fits(name, kCellrefMax)) {
      append_attr(document(), name, cellref(row, col));
      return;
    }
    open_attr(name);
    end_ = write_cellref(end_, row, col);
    copy("\"");
  }

  // The document with everything gathered so far in it, for a piece written
  // there directly.
  std::string& document() {
    flush();
    return out_;
  }

 private:
  static constexpr std::size_t kSize = 512;
  static constexpr std::size_t kNumberMax = 20;  // the sign and digits of any int64_t

  std::size_t room() const { return static_cast<std::size_t>(buf_ + kSize - end_); }
  void flush() {
    out_.append(buf_, static_cast<std::size_t>(end_ - buf_));
    end_ = buf_;
  }
  // Whether an attribute of that name and a value of at most value_max bytes
  // fits the buffer, sending what is gathered on when that makes the room.
  bool fits(std::string_view name, std::size_t value_max) {
    const std::size_t need = name.size() + value_max + 4;
    if (need > kSize) return false;
    if (need > room()) flush();
    return true;
  }
  void open_attr(std::string_view name) {
    copy(" ");
    copy(name);
    copy("=\"");
  }
  void copy(std::string_view text) {
    std::memcpy(end_, text.data(), text.size());
    end_ += text.size();
  }

  std::string& out_;
  char buf_[kSize];
  char* end_ = buf_;
};

// The opening of every cell block up to its type: position, name and spans.
void write_opening(StagedText& w, int64_t r, int64_t c, int64_t colspan, int64_t rowspan) {
  w.put("    <cell xmlns=\"\"");
  w.attr("row", r + 1);
  w.attr("col", c + 1);
  w.cell_name_attr("name", r, c);
  w.attr("colspan", colspan);
  w.attr("rowspan", rowspan);
}

bool is_bound(const Cell& cell) { return cell.kind == CellKind::dataset || cell.kind == CellKind::expression; }

// The cell's own attributes: kind, parents, expansion and visibility.
void write_head(StagedText& w, const Cell& cell) {
  const bool bound = is_bound(cell);
  write_opening(w, cell.r, cell.c, cell.cs, cell.rs);
  w.attr("type", kind_type(cell.kind));
  w.attr("left", cell.left);
  w.attr("top", cell.top);
  if (bound) w.flag("pagingRepeatContent", true);
  w.flag("rowAutoStretch", cell.expand == Expansion::down);
  w.flag("columnAutoStretch", cell.expand == Expansion::right || cell.col_stretch);
  if (bound) w.attr("expand", expansion_text(cell.expand));
  w.flag("visible", true);
}

void write_dataset_content(StagedText& w, const Cell& cell) {
  w.put("<datasetContent");
  if (cell.dsName) w.attr("dataset", *cell.dsName);
  if (cell.field) w.attr("field", *cell.field);
  w.flag("wordWrap", false);
  w.attr("aggregateType", cell.agg ? std::string_view(*cell.agg) : std::string_view("select"));
  w.put(" enabledParentCellFilter=\"true\" enabledCollapse=\"false\" order=\"none\" />");
}

// The element of an expression or a text: the cell's text as a CDATA section.
void write_text_content(StagedText& w, std::string_view tag, std::string_view text) {
  w.put("<");
  w.put(tag);
  w.flag("wordWrap", false);
  w.put(">");
  append_cdata(w.document(), text);
  w.put("</");
  w.put(tag);
  w.put(">");
}

// The alignment that ends the opening tag, then what the cell shows.
void write_content(StagedText& w, const Cell& cell, std::string_view align) {
  w.attr("align", align);
  w.put(" valign=\"middle\">\n        ");
  switch (cell.kind) {
    case CellKind::dataset: return write_dataset_content(w, cell);
    case CellKind::expression: return write_text_content(w, "expressionContent", cell.text);
    default: return write_text_content(w, "textContent", cell.text);
  }
}

// The number or date format of a bound cell, when its style sets one.
void write_format(StagedText& w, const Cell& cell) {
  const Style* st = cell.style.get();
  if (!is_bound(cell) || !st || !st->fmt_type) return;
  w.put("\n        <format");
  w.attr("formatType", *st->fmt_type);
  w.put(">");
  append_cdata(w.document(), st->fmt_pattern.value_or(""));
  w.put("</format>");
}

void write_render_items(StagedText& w, const std::vector<RenderItem>& items) {
  if (items.empty()) return;
  std::string& out = w.document();
  for (const RenderItem& item : items) {
    out += '\n';
    append_render_item(out, item);
  }
}

}  // namespace

void CellWriter::append_cell(std::string& out, const Cell& cell) {
  const StyleText& text = style_text(cell.style.get());
  StagedText w(out);
  write_head(w, cell);
  w.put(text.attrs);
  write_content(w, cell, align_of(cell, settings_));
  write_format(w, cell);
  write_render_items(w, cell.highlights);
  w.put(text.closing);
}

void append_placeholder(std::string& out, int64_t r, int64_t c, bool visible, int64_t colspan, int64_t rowspan) {
  // Every empty position of a grid gets one of these, so all after the spans
  // is written once per process and the head is put together on the stack.
  static const auto tail = [](bool shown) {
    std::string t;
    append_attr(t, "type", "text");
    append_attr(t, "left", "default");
    append_attr(t, "top", "default");
    append_attr(t, "rowAutoStretch", "false");
    append_attr(t, "columnAutoStretch", "false");
    append_attr(t, "visible", shown ? "true" : "false");
    append_attr(t, "fontSize", int64_t{12});
    append_attr(t, "fontFamily", "微软雅黑");
    append_attr(t, "align", "center");
    append_attr(t, "valign", "middle");
    t += ">\n        <textContent wordWrap=\"false\"><![CDATA[]]></textContent>";
    return t + closing_of(nullptr);
  };
  static const std::string shown_tail = tail(true);
  static const std::string hidden_tail = tail(false);
  StagedText w(out);
  write_opening(w, r, c, colspan, rowspan);
  w.put(visible ? shown_tail : hidden_tail);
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
