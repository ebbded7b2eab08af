// The preview page of one converted sheet, NAME.preview.html.

#include "convert/preview/page.h"

#include <algorithm>

#include "convert/model/cellname.h"
#include "convert/preview/grid_table.h"
#include "convert/preview/html.h"
#include "convert/preview/marks.h"
#include "convert/preview/page_style.h"
#include "convert/preview/query_form.h"
#include "convert/writer/grid.h"

namespace lorvex {

namespace {

struct Extent {
  int64_t rows = 1;
  int64_t cols = 1;
};

// The sheet's extent as read, empty cells included.
Extent extent_as_read(const CellMap& cells) {
  Extent e;
  for (const auto& [pos, cell] : cells) {
    e.rows = std::max(e.rows, span_end(cell.r, std::max<int64_t>(cell.rs, 1)));
    e.cols = std::max(e.cols, span_end(cell.c, std::max<int64_t>(cell.cs, 1)));
  }
  return e;
}

std::string size_text(int64_t rows, int64_t cols) {
  return std::to_string(rows) + " 行 × " + std::to_string(cols) + " 列";
}

void append_link(std::string& out, const std::string& anchor, const std::string& text) {
  out += "<a href=\"#";
  html::append_attr(out, anchor);
  out += "\">";
  html::append_text(out, text);
  out += "</a>";
}

// "源 B3 → 转换后 B2", each name linking to its cell in its pane.
void append_cell_links(std::string& out, Pos source, const std::optional<Pos>& converted) {
  const std::string from = cellref(source.r, source.c);
  out += "源 ";
  append_link(out, "s-" + from, from);
  if (converted) {
    const std::string to = cellref(converted->r, converted->c);
    out += " → 转换后 ";
    append_link(out, "c-" + to, to);
  } else {
    out += " → 转换后无";
  }
}

void append_header(std::string& out, const PreviewInput& in, const SheetMarks& marks) {
  int64_t infos = std::count_if(marks.findings.begin(), marks.findings.end(),
                                [](const Finding& f) { return f.level == Level::info; });
  out += "<header><h1>转换对照:";
  html::append_text(out, in.title);
  out += "<small>工作表「";
  html::append_text(out, in.sheet);
  out += "」</small></h1><p class=\"meta\"><span class=\"badge ";
  out += rating_class(in.rating);
  out += "\" title=\"自动化判断\">";
  html::append_text(out, in.rating);
  out += "</span> 单元格 " + std::to_string(in.cells) + "<span class=\"sep\">|</span>待人工 " +
         std::to_string(in.manual) + " · 降级 " + std::to_string(in.degraded) + " · 提示 " + std::to_string(infos) +
         "<span class=\"sep\">|</span><a href=\"";
  out += html::href(in.base_name + ".report.md");
  out += "\">转换报告</a> · <a href=\"";
  out += html::href(in.base_name + ".vrg");
  out += "\">报表文档</a>";
  if (!in.index_href.empty()) {
    out += " · <a href=\"";
    out += in.index_href;
    out += "\">批量预览索引</a>";
  }
  out += "</p>";
  const ParamMap& params = in.sheet_model->params;
  if (!params.empty()) {
    out += "<p class=\"params\">参数:";
    for (const auto& [name, dflt] : params) {
      out += "<code class=\"pm\"";
      if (dflt && !dflt->empty()) {
        out += " title=\"默认值 ";
        html::append_attr(out, *dflt);
        out += "\"";
      }
      out += ">$";
      html::append_text(out, name);
      out += "</code>";
    }
    out += "</p>";
  }
  out += "<p class=\"legend\">"
         "<span class=\"k\"><span class=\"sw lv-m\"></span>待人工</span>"
         "<span class=\"k\"><span class=\"sw lv-d\"></span>降级</span>"
         "<span class=\"k\"><span class=\"sw lv-i\"></span>提示</span>"
         "<span class=\"k\"><span class=\"sw mv\"></span>已移动</span>"
         "<span class=\"k\"><span class=\"sw wd\"></span>标题已加宽</span>"
         "<span class=\"k\"><span class=\"sw rm\"></span>已裁剪的行列</span>"
         "<span class=\"k\"><span class=\"eq\">=</span>公式</span>"
         "<span class=\"k\"><span class=\"ds\">数据集.字段</span><span class=\"ex\">↓</span>纵向扩展 "
         "<span class=\"ex\">→</span>横向扩展</span>"
         "<span class=\"k\"><span class=\"pm\">$参数</span></span>"
         "<span class=\"k\">悬停单元格查看详情</span></p></header>";
}

void append_findings(std::string& out, const SheetMarks& marks) {
  out += "<section id=\"findings\"><h2>问题清单<small>共 " + std::to_string(marks.findings.size()) + " 条</small></h2>";
  if (marks.findings.empty()) {
    out += "<p class=\"none\">未发现问题。</p></section>";
    return;
  }
  out += "<table class=\"list\"><thead><tr><th>级别</th><th>位置</th><th>说明</th></tr></thead><tbody>";
  for (const Finding& f : marks.findings) {
    out += "<tr><td><span class=\"lvb ";
    out += level_class(f.level);
    out += "\">";
    out += level_name(f.level);
    out += "</span></td><td>";
    if (f.source) {
      append_cell_links(out, *f.source, f.converted);
    } else if (!f.widget.empty()) {
      append_link(out, "q-" + f.widget, f.issue.where);
    } else {
      html::append_text(out, f.issue.where);
    }
    out += "</td><td>";
    html::append_text(out, f.issue.msg);
    out += "</td></tr>";
  }
  out += "</tbody></table></section>";
}

void append_layout(std::string& out, const SheetMarks& marks, bool trimmed) {
  out += "<section id=\"layout\" class=\"layout\"><h2>版面调整</h2>";
  if (!trimmed) {
    out += "<p class=\"none\">未整理版面(trim_empty 已关闭):转换结果保留源模板的行列。</p></section>";
    return;
  }
  if (marks.layout.empty()) {
    out += "<p class=\"none\">版面未调整。</p></section>";
    return;
  }
  out += "<ul>";
  for (const LayoutNote& note : marks.layout) {
    out += "<li>";
    if (note.source) {
      append_cell_links(out, *note.source, note.converted);
      out += ":";
    }
    html::append_text(out, note.text);
    out += "</li>";
  }
  out += "</ul></section>";
}

}  // namespace

namespace {

// The sheet as read, with the lines the trim removed.
PaneGrid source_pane(const SheetModel& sm, const Extent& read, const WrittenGrid& written, const SheetMarks& marks) {
  PaneGrid source;
  source.pane = Pane::source;
  source.cells = &sm.cells;
  source.row_h = &sm.row_h;
  source.col_w = &sm.col_w;
  source.row_default = sm.row_default;
  source.col_default = sm.col_default;
  source.rows = read.rows;
  source.cols = read.cols;
  if (written.layout) {
    source.removed_rows = &written.layout->removed_rows;
    source.removed_cols = &written.layout->removed_cols;
  }
  source.marks = &marks.source;
  return source;
}

// The grid as the document holds it.
PaneGrid converted_pane(const WrittenGrid& written, const SheetMarks& marks) {
  PaneGrid converted;
  converted.pane = Pane::converted;
  converted.cells = &written.cells;
  converted.row_h = &written.row_h;
  converted.col_w = &written.col_w;
  converted.row_default = written.row_default;
  converted.col_default = written.col_default;
  converted.rows = std::max<int64_t>(written.extent.rows, 1);
  converted.cols = std::max<int64_t>(written.extent.cols, 1);
  converted.marks = &marks.converted;
  return converted;
}

}  // namespace

const char* rating_class(const std::string& rating) {
  if (rating == "高") return "r-high";
  if (rating == "中") return "r-mid";
  return "r-low";
}

std::string render_preview_page(const PreviewInput& in) {
  const SheetModel& sm = *in.sheet_model;
  const WrittenGrid& written = *in.written;
  const Settings& settings = *in.settings;
  const SheetMarks marks = collect_marks(*in.issues, sm.cells, written, sm.query.get());

  PaneStyles source_styles(Pane::source, settings);
  PaneStyles converted_styles(Pane::converted, settings);

  const Extent read = extent_as_read(sm.cells);
  const PaneGrid source = source_pane(sm, read, written, marks);
  const PaneGrid converted = converted_pane(written, marks);

  std::string panes;
  panes.reserve(64 * 1024);
  panes += "<div class=\"panes\"><section class=\"pane pane-s\" id=\"source\"><h2>源模板<small>";
  panes += size_text(read.rows, read.cols);
  panes += "</small></h2><div class=\"scroll\">";
  append_grid_table(panes, source, settings, source_styles);
  panes += "</div></section><section class=\"pane pane-c\" id=\"converted\"><h2>转换结果<small>";
  panes += size_text(converted.rows, converted.cols);
  const QueryPanel* query = sm.query.get();
  if (query && !query->components.empty()) {
    panes += " · 查询表单 " + std::to_string(query->components.size()) + " 个控件";
  }
  panes += "</small></h2><div class=\"scroll\">";
  if (query) append_query_form(panes, *query, marks.widgets);
  append_grid_table(panes, converted, settings, converted_styles);
  panes += "</div></section></div>";

  std::string out;
  out.reserve(panes.size() + source_styles.css().size() + converted_styles.css().size() + 16384);
  out += "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"/><title>转换对照:";
  html::append_text(out, in.title);
  out += "</title><style>";
  out += kPreviewBaseCss;
  out += kPreviewPageCss;
  out += source_styles.css();
  out += converted_styles.css();
  out += "</style></head><body>";
  append_header(out, in, marks);
  out += panes;
  append_findings(out, marks);
  append_layout(out, marks, written.layout.has_value());
  out += "</body></html>\n";
  return out;
}

}  // namespace lorvex
