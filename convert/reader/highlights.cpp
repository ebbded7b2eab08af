// Conditional highlights to render items.

#include "convert/reader/highlights.h"

#include "convert/model/cellname.h"
#include "convert/reader/numbers.h"
#include "convert/reader/style.h"
#include "convert/text/utf8.h"
#include "convert/translate/expression.h"

namespace lorvex {

// Turns the Highlight elements of a cell into render items, each made of one expression and the
// restylings it triggers, and writes findings for what needs a person. parse_highlights drives the
// rest: a formula condition goes through translate_expression, another condition through
// structured_cond_expr, and an action through parse_hl_action, which asks hl_scope how far it
// reaches. An item is stored only when its condition was accepted and at least one action could be
// read; otherwise the whole highlight becomes a manual finding. Items are appended to the cell and
// findings to the issue list, in document order.
const OrderedMap<std::string, std::string> kComparisonOperators = {
    {"0", "=="}, {"1", "!="}, {"2", ">"}, {"3", ">="}, {"4", "<"}, {"5", "<="},
};

namespace {


// Escapes backslash and double quote so that the value cannot end the literal early: a"b becomes
// "a\"b". Going byte by byte is fine for UTF-8, whose multi-byte characters contain no ASCII
// bytes.
std::string string_literal(std::string_view value) {
  std::string out = "\"";
  for (char ch : value) {
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '"') {
      out += "\\\"";
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

// An optional "-", ASCII digits, and optionally "." with more digits.
bool plain_number(std::string_view s) {
  std::size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  // Moves the shared index i past a run of digits and tells whether there was at least one. That
  // is why "-", "5." and ".5" are refused while "-5.0" passes.
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  ++i;
  return digits() && i == s.size();
}

// Writes a value by its type letter, which must be in upper case. A numeric type stays unquoted
// only for plain digits: "12.50" is written as it is, while "1e5" becomes a quoted string.
std::string literal(std::string_view type, const std::string& value) {
  if ((type == "I" || type == "L" || type == "D" || type == "F" || type == "N") && plain_number(value)) return value;
  if (type == "B") {
    std::string low = utf8::lower(value);
    // Everything but "true" in any case and "1" counts as false, the empty text included.
    return low == "true" || low == "1" ? "true" : "false";
  }
  return string_literal(value);
}

OptText background_colour(xml::Node bg) {
  OptText color = xml::attr(bg, "color");
  // The one place where -1 is a real colour: a colour background of -1 is
  // opaque white, not "no colour".
  if (color && *color == "-1" && utf8::contains(xml::attr_view(bg, "name"), "Color")) return std::string("#FFFFFF");
  return colour_to_hex(color);
}

}  // namespace

// A missing Scope or an unknown value gives "cell", the narrowest reach.
std::string hl_scope(xml::Node action) {
  xml::Node scope = xml::first_child(action, "Scope");
  const std::string_view val = scope ? xml::attr_view(scope, "val") : std::string_view();
  if (val == "1") return "row";
  if (val == "2") return "column";
  return "cell";
}

std::optional<RenderContent> parse_hl_action(xml::Node action) {
  const std::string_view cls = xml::attr_view(action, "class");
  RenderContent out;
  out.scope = hl_scope(action);

  if (utf8::contains(cls, "BackgroundHighlightAction")) {
    xml::Node bg = xml::first_child(action, "Background");
    if (!bg) return std::nullopt;
    OptText color = background_colour(bg);
    if (!color) return std::nullopt;
    out.type = "background";
    out.backgroundColor = std::move(color);
    return out;
  }

  if (utf8::contains(cls, "FRFontHighlightAction")) {
    xml::Node font = xml::first_child(action, "FRFont");
    if (!font) return std::nullopt;
    out.type = "font";
    if (auto style = xml::attr(font, "style")) {
      // Style "3" sets both flags, "2" only italic. Unreadable text leaves both unset, and the
      // colour is still read.
      if (auto bits = low_style_bits(*style)) {
        if (*bits & 1u) out.bold = "true";
        if (*bits & 2u) out.italic = "true";
      }
    }
    if (auto hex = colour_to_hex(xml::attr(font, "foreground"))) out.color = std::move(hex);
    // Runs after the attribute was read, so a FineColor nested in a foreground element overrides
    // it; with several, the last readable one wins.
    for (xml::Node fg : xml::children(font, "foreground")) {
      for (xml::Node fine : xml::descendants(fg, "FineColor")) {
        if (auto hex = colour_to_hex(xml::attr(fine, "color"))) out.color = std::move(hex);
      }
    }
    return out;
  }

  if (utf8::contains(cls, "ForegroundHighlightAction")) {
    OptText color;
    if (xml::Node fg = xml::first_child(action, "Foreground")) {
      if (auto c = xml::attr(fg, "color")) color = colour_to_hex(c);
    }
    // Searched only when the Foreground child gave no colour, so the direct attribute has priority
    // here, the reverse of the font action.
    if (!color) {
      if (xml::Node fine = xml::first_descendant(action, "FineColor")) color = colour_to_hex(xml::attr(fine, "color"));
    }
    if (!color) return std::nullopt;
    out.type = "color";
    out.color = std::move(color);
    return out;
  }

  return std::nullopt;
}

// For op "3" and an O of type "I" holding 100 the result is ("$$value >= 100", true). The flag
// tells parse_highlights to add an info finding that asks for a spot check.
std::optional<std::pair<std::string, bool>> structured_cond_expr(xml::Node cond) {
  const std::string_view cls = xml::attr_view(cond, "class");
  if (utf8::contains(cls, "ListCondition")) {
    // An empty list applies always; combined sub-conditions are left to a person.
    if (!xml::first_descendant(cond, "Condition")) return std::make_pair(std::string("true"), false);
    return std::nullopt;
  }
  if (!utf8::contains(cls, "ObjectCondition")) return std::nullopt;
  xml::Node cmp = xml::first_child(cond, "Compare");
  if (!cmp) return std::nullopt;
  const std::string* op = kComparisonOperators.find(xml::attr_or_empty(cmp, "op"));
  if (!op) return std::nullopt;
  xml::Node o = xml::first_child(cmp, "O");
  if (!o) return std::nullopt;
  // Upper case because literal compares with capital type letters.
  std::string type = utf8::upper(xml::attr_view(o, "t"));
  std::string value = utf8::trim(xml::whole_text(o));
  return std::make_pair("$$value " + *op + " " + literal(type, value), true);
}

void parse_highlights(xml::Node hlist, Cell& cell, IssueList& issues) {
  for (xml::Node hl : xml::children(hlist, "Highlight")) {
    OptText name;
    std::string expr;
    bool accepted = false;
    bool assumed = false;
    std::set<MeaningChange> changed;
    std::vector<RenderContent> contents;

    for (xml::Node child : xml::child_elements(hl)) {
      std::string_view tag = xml::local_name(child);
      if (tag == "Name") {
        name = utf8::trim(xml::whole_text(child));
      } else if (tag == "Condition") {
        if (utf8::contains(xml::attr_view(child, "class"), "FormulaCondition")) {
          xml::Node formula = xml::first_child(child, "Formula");
          std::string text = formula ? xml::whole_text(formula) : std::string();
          // An empty formula changes nothing: the highlight keeps what an earlier Condition gave,
          // or stays unaccepted.
          if (text.empty()) continue;
          Translation t = translate_expression(utf8::trim(text));
          expr = std::move(t.text);
          // A translation with unmapped parts is not accepted, so the highlight is reported and no
          // half-translated expression reaches the cell.
          accepted = t.unmapped.empty();
          changed = std::move(t.changed);
        } else if (auto structured = structured_cond_expr(child)) {
          expr = std::move(structured->first);
          accepted = true;
          changed.clear();
          assumed = structured->second;
        }
      } else if (tag == "HighlightAction") {
        if (auto content = parse_hl_action(child)) contents.push_back(std::move(*content));
      }
    }

    std::string where = cellref(cell.r, cell.c);
    std::string shown = name.value_or("");
    if (accepted && !expr.empty() && !contents.empty()) {
      cell.highlights.push_back(
          RenderItem{name && !name->empty() ? *name : std::string("条件"), std::move(expr), std::move(contents)});
      // The changes are held in a set, so each kind is reported once per highlight, however often
      // the formula contains it.
      for (const MeaningChange& change : changed) issues.push_back(degraded_issue(where, meaning_change_message(change)));
      if (assumed) {
        issues.push_back(
            info_issue(where, "条件高亮「" + shown + "」已按推定运算符语义(=/≠/>/≥/</≤)自动转换,建议抽查颜色方向"));
      }
    } else {
      issues.push_back(manual_issue(where, "条件高亮「" + shown + "」未转换(结构化条件/不支持的样式,需手工配)"));
    }
  }
}

}  // namespace lorvex
