// The query form of the converted report, drawn at its widgets' positions.

#include "convert/preview/query_form.h"

#include <algorithm>

#include "convert/preview/html.h"

namespace lorvex {

namespace {

// Positions far outside any screen are drawn at this edge.
constexpr int64_t kMaxOffset = 4000;

// Offsets pass 0 as the lower bound and sizes pass 1, so a widget at x -20 with width 0 is drawn
// at the left edge, one pixel wide, and one at y 9000 stands at 4000.
int64_t clamp_px(int64_t v, int64_t lo) { return std::clamp<int64_t>(v, lo, kMaxOffset); }

}  // namespace

// Types are matched exactly, and an unknown one gets the general name, so the result is never null
// or empty.
const char* widget_kind_name(const std::string& type) {
  if (type == "input") return "文本框";
  if (type == "number") return "数字框";
  if (type == "date") return "日期";
  if (type == "select") return "下拉框";
  if (type == "multiselect") return "多选下拉";
  if (type == "radio") return "单选组";
  if (type == "checkbox") return "复选组";
  if (type == "tree-select") return "树形选择";
  if (type == "query") return "查询按钮";
  if (type == "text") return "文字";
  return "控件";
}

void append_query_form(std::string& out, const QueryPanel& query,
                       const std::unordered_map<std::string, CellMark>& marks) {
  if (query.components.empty()) return;
  // The widgets are positioned absolutely and give their container no size, so the form's extent
  // is measured before anything is drawn. Both terms are clamped first, which keeps each sum at
  // 8000 or less. A lowest widget at y 40 with height 30 gives 70, and 76px with the margin.
  int64_t height = 0;
  int64_t width = 0;
  for (const QueryComponent& comp : query.components) {
    height = std::max(height, clamp_px(comp.position.y, 0) + clamp_px(comp.position.height, 1));
    width = std::max(width, clamp_px(comp.position.x, 0) + clamp_px(comp.position.width, 1));
  }
  out += "<div class=\"qform\" style=\"height:" + std::to_string(height + 6) + "px;width:" + std::to_string(width + 6) +
         "px\">";
  for (const QueryComponent& comp : query.components) {
    const CellMark* mark = nullptr;
    // A widget that no finding names has no entry and keeps a null mark.
    if (auto hit = marks.find(comp.id); hit != marks.end()) mark = &hit->second;
    std::string title = comp.id + " · " + widget_kind_name(comp.type);
    if (!comp.parameterName.empty()) title += " · 参数 $" + comp.parameterName;
    // The type is tested before the value is read, because get<bool> throws on another JSON type.
    // A string "true" therefore doesn't count as required.
    auto required = comp.props.find("required");
    if (required != comp.props.end() && required->is_boolean() && required->get<bool>()) title += " · 必填";
    if (mark) {
      for (const std::string& note : mark->notes) title += "\n" + note;
    }
    // This id is the target of the links in the findings list, so the prefix must stay the same in
    // both.
    out += "<div id=\"q-";
    html::append_attr(out, comp.id);
    out += "\" class=\"qc qt-";
    html::append_attr(out, comp.type);
    if (mark && mark->level != Level::none) {
      out += ' ';
      out += level_class(mark->level);
    }
    out += "\" style=\"left:" + std::to_string(clamp_px(comp.position.x, 0)) +
           "px;top:" + std::to_string(clamp_px(comp.position.y, 0)) +
           "px;width:" + std::to_string(clamp_px(comp.position.width, 1)) +
           "px;height:" + std::to_string(clamp_px(comp.position.height, 1)) + "px\" title=\"";
    html::append_attr(out, title);
    out += "\">";
    // Three shapes follow: plain text, a button, and a labelled box for every other type, unknown
    // ones included.
    if (comp.type == "text") {
      auto content = comp.props.find("content");
      out += "<span class=\"qt\">";
      if (content != comp.props.end() && content->is_string()) html::append_text(out, content->get<std::string>());
      out += "</span>";
    } else if (comp.type == "query") {
      auto caption = comp.props.find("buttonText");
      out += "<span class=\"qb\">";
      // The default caption stands in for a missing or non-string value; an empty string is kept
      // as it is.
      html::append_text(out, caption != comp.props.end() && caption->is_string() ? caption->get<std::string>() : "查询");
      out += "</span>";
    } else {
      if (!comp.label.empty()) {
        out += "<span class=\"ql\">";
        html::append_text(out, comp.label);
        out += "</span>";
      }
      // The box shows the kind of control and its parameter in the place where a value would be
      // entered.
      out += "<span class=\"qw\">";
      out += widget_kind_name(comp.type);
      if (!comp.parameterName.empty()) {
        out += " <span class=\"pm\">$";
        html::append_text(out, comp.parameterName);
        out += "</span>";
      }
      out += "</span>";
    }
    out += "</div>";
  }
  out += "</div>";
}

}  // namespace lorvex
