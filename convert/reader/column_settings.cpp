// Findings for the settings of a dataset cell that the document cannot hold.

#include "convert/reader/column_settings.h"

#include "convert/model/cellname.h"
#include "convert/reader/class_name.h"
#include "convert/text/shown_text.h"
#include "convert/text/utf8.h"

namespace lorvex {

namespace {

// The source's comparison codes as its designer shows them.
const char* comparison_symbol(std::string_view op) {
  // The position in the table is the code, so the order must not change: "3" gives ">=". The same
  // six codes are mapped to expression operators in kComparisonOperators, where "1" becomes "!="
  // instead of "<>".
  static const char* const kSymbols[] = {"=", "<>", ">", ">=", "<", "<="};
  if (op.size() == 1 && op[0] >= '0' && op[0] <= '5') return kSymbols[op[0] - '0'];
  return nullptr;
}

std::string trimmed_text(xml::Node el) { return utf8::trim(xml::whole_text(el)); }

// The value a comparison compares with: another cell, a parameter, a formula or a literal.
std::string compared_value(xml::Node compare) {
  // The first child of a known kind decides; other children are passed over, and the element's own
  // text is used when none is known.
  for (xml::Node v : xml::child_elements(compare)) {
    if (xml::is(v, "ColumnRow")) {
      auto col = xml::attr(v, "column");
      auto row = xml::attr(v, "row");
      if (col && row) {
        // std::stoll throws on text that is no number or is out of range. The handler stays empty
        // so that such a reference is shown by its text and the finding is still written.
        try {
          return cellref(std::stoll(*row), std::stoll(*col));
        } catch (const std::exception&) {
        }
      }
      return trimmed_text(v);
    }
    if (xml::is(v, "Parameter")) {
      xml::Node attrs = xml::first_child(v, "Attributes");
      return "$" + (attrs ? xml::attr_or_empty(attrs, "name") : std::string());
    }
    if (xml::is(v, "O")) {
      if (utf8::contains(xml::attr_view(v, "class"), "Formula")) {
        xml::Node attrs = xml::first_child(v, "Attributes");
        std::string f = trimmed_text(attrs ? attrs : v);
        // Adds the "=" only when it is missing: "A1+1" becomes "=A1+1", "=A1" stays. The empty
        // test comes first because f[0] is then a real character.
        return f.empty() || f[0] == '=' ? f : "=" + f;
      }
      return trimmed_text(v);
    }
  }
  return trimmed_text(compare);
}

// For CNAME "amount", op "3" and the literal 100 the result is "amount >= 100". Without a Compare
// only the name is returned.
std::string common_condition_text(xml::Node cond) {
  xml::Node name = xml::first_child(cond, "CNAME");
  xml::Node compare = xml::first_child(cond, "Compare");
  std::string out = name ? trimmed_text(name) : std::string();
  if (!compare) return out;
  const std::string op = xml::attr_or_empty(compare, "op");
  const char* symbol = comparison_symbol(op);
  out += ' ';
  // An unknown code stays visible to the reader: "7" is written as "op7".
  out += symbol ? std::string(symbol) : "op" + op;
  out += ' ';
  out += compared_value(compare);
  return out;
}

// Calls condition_text for each entry, which comes back here for a nested list, so any depth is
// written out.
std::string list_condition_text(xml::Node cond) {
  std::string out;
  for (xml::Node join : xml::children(cond, "JoinCondition")) {
    xml::Node inner = xml::first_child(join, "Condition");
    if (!inner) continue;
    std::string part = condition_text(inner);
    if (part.empty()) continue;
    // The brackets keep the grouping of a nested list, as in "a and (b or c)".
    if (utf8::contains(xml::attr_view(inner, "class"), "ListCondition")) part = "(" + part + ")";
    // An entry's join value links it to the text before it, so that of the first written part is
    // not used. "1" means or, everything else and.
    if (!out.empty()) out += xml::attr_view(join, "join") == "1" ? " or " : " and ";
    out += part;
  }
  return out;
}

// A SelectCount element's settings as written: its attributes, then its text.
std::string selection_text(xml::Node select) {
  std::string out;
  xml::for_each_attribute(select, [&out](std::string_view name, const char* value) {
    if (!out.empty()) out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
  });
  std::string text = trimmed_text(select);
  if (!text.empty()) {
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

// The group names of a custom grouping, or its whole text when it names none.
std::string grouping_text(xml::Node grouper) {
  std::string out;
  for (xml::Node group : xml::child_elements(grouper)) {
    xml::Node display = xml::first_child(group, "Display");
    if (!display) continue;
    if (!out.empty()) out += "、";
    out += trimmed_text(display);
  }
  return out.empty() ? trimmed_text(grouper) : out;
}

}  // namespace

// Falls back step by step for other classes: the Formula child, the element's text, then the class
// name, so an unfamiliar condition still says something in its finding.
std::string condition_text(xml::Node cond) {
  const std::string cls = simple_class_name(xml::attr_view(cond, "class"));
  if (cls == "CommonCondition") return common_condition_text(cond);
  if (cls == "ListCondition") return list_condition_text(cond);
  if (xml::Node formula = xml::first_child(cond, "Formula")) return trimmed_text(formula);
  std::string text = trimmed_text(cond);
  return text.empty() ? cls : text;
}

void report_column_settings(xml::Node content, xml::Node expand, const Cell& cell, IssueList& issues) {
  const std::string name = cellref(cell.r, cell.c);
  auto report = [&](const char* setting, std::string_view text) {
    issues.push_back(manual_issue(name, "数据列 " + name + " 的" + setting + "未转换:" + shown_source_text(text)));
  };
  if (xml::Node cond = xml::first_child(content, "Condition")) report("过滤条件", condition_text(cond));
  if (xml::Node result = xml::first_child(content, "Result")) {
    // "$$$" alone shows the value itself, which is what the document shows.
    const std::string text = trimmed_text(result);
    if (!text.empty() && text != "$$$") report("显示值公式", text);
  }
  // Both elements can carry a sort, and each non-empty one gets its own finding, that of the
  // Expand element first.
  for (xml::Node owner : {expand, content}) {
    if (xml::Node sort = xml::first_child(owner, "SortFormula")) {
      const std::string text = trimmed_text(sort);
      if (!text.empty()) report("排序公式", text);
    }
  }
  if (xml::Node select = xml::first_child(content, "SelectCount")) report("结果集筛选", selection_text(select));
  // The loop keeps the last matching RG, so a cell gets at most one grouping finding.
  xml::Node custom;
  for (xml::Node rg : xml::children(content, "RG")) {
    if (utf8::contains(xml::attr_view(rg, "class"), "CustomGrouper")) custom = rg;
  }
  if (custom) report("自定义分组", grouping_text(custom));
}

}  // namespace lorvex
