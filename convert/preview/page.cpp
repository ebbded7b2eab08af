// The preview page of one converted sheet, NAME.preview.html.

#include "convert/preview/page.h"

#include <algorithm>
#include <map>

#include "convert/model/cellname.h"
#include "convert/preview/grid_table.h"
#include "convert/preview/html.h"
#include "convert/preview/marks.h"
#include "convert/preview/page_style.h"
#include "convert/preview/query_form.h"
#include "convert/preview/style_changes.h"
#include "convert/writer/grid.h"

namespace lorvex {

namespace {

// A message that names this many cells or more is one line of the findings
// list, its cells folded under it: a highlight the converter cannot carry
// repeats on every cell it colours.
constexpr std::size_t kGroupAt = 3;
// Cell names a folded line shows before it is opened.
constexpr std::size_t kNamesShown = 6;

// Keeps the two grids side by side while either scrolls, each at the same
// share of its own range, until the box above them is cleared. The page reads
// the same without it. It holds neither "<" nor "&", so the page stays
// well-formed XML.
constexpr const char* kLinkScript = R"JS(
(function(){
  var panes=document.querySelectorAll('.panes .scroll');
  if(panes.length!==2){return;}
  var row=document.querySelector('.panes');
  var label=document.createElement('label');
  label.className='link';
  var tick=document.createElement('input');
  tick.type='checkbox';
  tick.id='link-scroll';
  tick.checked=true;
  label.appendChild(tick);
  label.appendChild(document.createTextNode(' 两侧同步滚动'));
  row.parentNode.insertBefore(label,row);
  function share(pos,range){return range>0?pos/range:0;}
  function follow(from,to){
    return function(){
      if(!tick.checked){return;}
      var top=share(from.scrollTop,from.scrollHeight-from.clientHeight)*(to.scrollHeight-to.clientHeight);
      var left=share(from.scrollLeft,from.scrollWidth-from.clientWidth)*(to.scrollWidth-to.clientWidth);
      if(Math.abs(to.scrollTop-top)>=1){to.scrollTop=top;}
      if(Math.abs(to.scrollLeft-left)>=1){to.scrollLeft=left;}
    };
  }
  panes[0].addEventListener('scroll',follow(panes[0],panes[1]));
  panes[1].addEventListener('scroll',follow(panes[1],panes[0]));
})();
)JS";

// The sheet's extent as read, empty cells included.
GridExtent extent_as_read(const CellMap& cells) { return spans_reach(cells, {1, 1}, true); }

// The counts are printed as given. For the converted pane they are the clamped ones, so an empty
// result reads "1 行 × 1 列".
std::string size_text(int64_t rows, int64_t cols) {
  return std::to_string(rows) + " 行 × " + std::to_string(cols) + " 列";
}

// The anchor is given without "#" and must equal the id of an element on the same page: "s-" and
// "c-" for cells, "q-" for query widgets. Anchor and text are escaped by different helpers because
// one lands in an attribute and the other in element text.
void append_link(std::string& out, const std::string& anchor, const std::string& text) {
  out += "<a href=\"#";
  html::append_attr(out, anchor);
  out += "\">";
  html::append_text(out, text);
  out += "</a>";
}

// "源 B3 → 转换后 B2", each name linking to its cell in its pane.
void append_cell_links(std::string& out, Pos source, const std::optional<Pos>& converted) {
  // The cell's name serves as both the link text and the tail of the anchor, so B3 in the source
  // pane links to "#s-B3". A change to this prefix has to be made wherever the grid cells get
  // their ids.
  const std::string from = cellref(source.r, source.c);
  out += "源 ";
  append_link(out, "s-" + from, from);
  // A cell without a written position still gets an ending, so the reader sees that it has no
  // counterpart rather than a line that breaks off.
  if (converted) {
    const std::string to = cellref(converted->r, converted->c);
    out += " → 转换后 ";
    append_link(out, "c-" + to, to);
  } else {
    out += " → 转换后无";
  }
}

// Writes the title, the counts, the links to the neighbouring files, the parameters and the
// legend. The manual and degraded counts come from the input, while the info count is taken from
// the marks, since the input carries none.
void append_header(std::string& out, const PreviewInput& in, const SheetMarks& marks) {
  int64_t infos = std::count_if(marks.findings.begin(), marks.findings.end(),
                                [](const Finding& f) { return f.level == Level::info; });
  out += "<header><h1>转换对照:";
  html::append_text(out, in.title);
  out += "<small>工作表「";
  html::append_text(out, in.sheet);
  out += "」</small></h1><p class=\"meta\"><span class=\"badge ";
  // The class comes from a fixed set of names and needs no escaping. The rating's own text does,
  // and goes through append_text below.
  out += rating_class(in.rating);
  out += "\" title=\"自动化判断\">";
  html::append_text(out, in.rating);
  out += "</span> 单元格 " + std::to_string(in.cells) + "<span class=\"sep\">|</span>待人工 " +
         std::to_string(in.manual) + " · 降级 " + std::to_string(in.degraded) + " · 提示 " + std::to_string(infos) +
         "<span class=\"sep\">|</span><a href=\"";
  // The report and the document are linked by base name alone, so the links work only while those
  // files stand in the page's own directory.
  out += html::href(in.base_name + ".report.md");
  out += "\">转换报告</a> · <a href=\"";
  out += html::href(in.base_name + ".vrg");
  out += "\">报表文档</a>";
  // An empty index_href means the page belongs to no index, and the link is left out with its
  // separator. A given one is written as it stands, so it must arrive ready for use in an
  // attribute.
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
      // The tag stays open here so that a title can still be added. A parameter whose default is
      // absent or empty gets no title, and the ">" below closes the tag in both cases.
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
  // The swatches carry the same level and change classes as the grid cells, but the style sheet
  // gives them rules of their own under .sw. A new colour for a mark has to be set in both places,
  // or the legend stops matching the grid.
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

// The findings by line of the list: a message that many cells share is one
// line, at the place of its first cell.
std::vector<std::vector<const Finding*>> finding_lines(const SheetMarks& marks) {
  // First pass: counts how many findings that name a cell share a level and a message. The counts
  // must be complete before any line is built, because the first finding of a group already has to
  // know whether it folds.
  std::map<std::pair<Level, std::string>, std::size_t> on_cells;
  for (const Finding& f : marks.findings) {
    if (f.source) ++on_cells[{f.level, f.issue.msg}];
  }
  std::vector<std::vector<const Finding*>> lines;
  // Holds each group's index in lines and not a pointer to it, since lines may reallocate as it
  // grows.
  std::map<std::pair<Level, std::string>, std::size_t> line_of;
  for (const Finding& f : marks.findings) {
    const std::pair<Level, std::string> key{f.level, f.issue.msg};
    // With the threshold at 3, a message on A1, B1 and C1 becomes one line of three, while a
    // message on two cells stays two lines. Findings that name no cell never fold. So a line with
    // more than one entry always has a source position in each of them, which append_folded_cells
    // relies on.
    if (f.source && on_cells[key] >= kGroupAt) {
      // emplace leaves an existing entry alone and returns it. The first finding of a group
      // therefore opens the line and fixes its place in the list, and later ones join it there.
      auto [at, fresh] = line_of.emplace(key, lines.size());
      if (fresh) lines.emplace_back();
      lines[at->second].push_back(&f);
      continue;
    }
    lines.push_back({&f});
  }
  return lines;
}

// Each finding in the group must have a source position, as it is dereferenced without a test. The
// summary names the first six cells and the opened part lists them all with links: eight cells
// show six names and " …", exactly six show no ellipsis.
void append_folded_cells(std::string& out, const std::vector<const Finding*>& group) {
  out += "<details><summary>" + std::to_string(group.size()) + " 个单元格:";
  for (std::size_t i = 0; i < group.size() && i < kNamesShown; ++i) {
    if (i) out += "、";
    out += cellref(group[i]->source->r, group[i]->source->c);
  }
  if (group.size() > kNamesShown) out += " …";
  out += "</summary><p class=\"cells\">";
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i) out += "<br/>";
    append_cell_links(out, *group[i]->source, group[i]->converted);
  }
  out += "</p></details>";
}

void append_findings(std::string& out, const SheetMarks& marks) {
  // Counts findings, not table rows: a group of five cells adds five here and one row below.
  out += "<section id=\"findings\"><h2>问题清单<small>共 " + std::to_string(marks.findings.size()) + " 条</small></h2>";
  if (marks.findings.empty()) {
    out += "<p class=\"none\">未发现问题。</p></section>";
    return;
  }
  out += "<table class=\"list\"><thead><tr><th>级别</th><th>位置</th><th>说明</th></tr></thead><tbody>";
  for (const std::vector<const Finding*>& line : finding_lines(marks)) {
    // The first entry can speak for the whole line, because level and message are the key by which
    // the line was grouped.
    const Finding& f = *line.front();
    out += line.size() > 1 ? "<tr class=\"grp\"><td><span class=\"lvb " : "<tr><td><span class=\"lvb ";
    out += level_class(f.level);
    out += "\">";
    out += level_name(f.level);
    out += "</span></td><td>";
    // The location is chosen from the most precise to the least: a folded group, a single cell, a
    // query widget, and last the finding's own wording of where it is, without a link.
    if (line.size() > 1) {
      append_folded_cells(out, line);
    } else if (f.source) {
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

// Cells whose look changed, one line per kind of change; a change many cells
// share is folded under its line.
void append_style_changes(std::string& out, const std::vector<StyleChange>& changes) {
  // Returns before the heading, so a sheet without style changes shows no empty list. The lines
  // hold pointers into changes, which must stay untouched until they are written.
  if (changes.empty()) return;
  std::vector<std::vector<const StyleChange*>> lines;
  std::map<std::string, std::size_t> line_of;
  for (const StyleChange& c : changes) {
    // The whole text is the key, so cells fold together only if all their changes agree. Unlike
    // the findings there is no threshold: two cells with the same text already share one line.
    auto [at, fresh] = line_of.emplace(c.text, lines.size());
    if (fresh) lines.emplace_back();
    lines[at->second].push_back(&c);
  }
  // Each entry stands for one cell, even if its text joins several changes, so the size of the
  // list is the number of cells.
  out += "<h3>样式变化<small>" + std::to_string(changes.size()) + " 个单元格</small></h3><ul class=\"styles\">";
  for (const std::vector<const StyleChange*>& line : lines) {
    out += "<li>";
    if (line.size() == 1) {
      append_cell_links(out, line.front()->source, line.front()->converted);
      out += ":";
      html::append_text(out, line.front()->text);
      out += "</li>";
      continue;
    }
    out += "<details><summary>";
    html::append_text(out, line.front()->text);
    out += "<small>" + std::to_string(line.size()) + " 个单元格:";
    for (std::size_t i = 0; i < line.size() && i < kNamesShown; ++i) {
      if (i) out += "、";
      out += cellref(line[i]->source.r, line[i]->source.c);
    }
    if (line.size() > kNamesShown) out += " …";
    out += "</small></summary><p class=\"cells\">";
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i) out += "<br/>";
      append_cell_links(out, line[i]->source, line[i]->converted);
    }
    out += "</p></details></li>";
  }
  out += "</ul>";
}

void append_layout(std::string& out, const SheetMarks& marks, bool trimmed, const std::vector<StyleChange>& styles) {
  out += "<section id=\"layout\" class=\"layout\"><h2>版面调整</h2>";
  // The two empty cases are told apart: tidying that was switched off, and tidying that ran and
  // found nothing to change. The style changes follow in either case, since a cell's look can
  // differ without any tidying.
  if (!trimmed) {
    out += "<p class=\"none\">未整理版面(trim_empty 已关闭):转换结果保留源模板的行列。</p>";
  } else if (marks.layout.empty()) {
    out += "<p class=\"none\">版面未调整。</p>";
  } else {
    out += "<ul>";
    for (const LayoutNote& note : marks.layout) {
      out += "<li>";
      // A note on trimmed rows or columns names no cell and is written as plain text, without
      // links.
      if (note.source) {
        append_cell_links(out, *note.source, note.converted);
        out += ":";
      }
      html::append_text(out, note.text);
      out += "</li>";
    }
    out += "</ul>";
  }
  append_style_changes(out, styles);
  out += "</section>";
}

}  // namespace

namespace {

// The sheet as read, with the lines the trim removed.
PaneGrid source_pane(const SheetModel& sm, const GridExtent& read, const WrittenGrid& written, const SheetMarks& marks) {
  // The grid only points at the model, the written grid and the marks. All three must outlive it
  // and must not move while it is in use.
  PaneGrid source;
  source.pane = Pane::source;
  source.cells = &sm.cells;
  source.row_h = &sm.row_h;
  source.col_w = &sm.col_w;
  source.row_default = sm.row_default;
  source.col_default = sm.col_default;
  source.rows = read.rows;
  source.cols = read.cols;
  // Without a layout no lines were removed, and the two pointers keep their defaults.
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
  // An empty extent is raised to one row and one column, so the pane always has a grid to draw.
  converted.rows = std::max<int64_t>(written.extent.rows, 1);
  converted.cols = std::max<int64_t>(written.extent.cols, 1);
  converted.marks = &marks.converted;
  return converted;
}

}  // namespace

// Returns the very constant that the page embeds. A digest taken from it matches only while the
// page writes nothing, not even a newline, between the script tags and this text.
std::string_view preview_page_script() { return kLinkScript; }

// The match is exact, and any rating other than the two named, 需重点复核 included, gets the low badge.
const char* rating_class(const std::string& rating) {
  if (rating == "高") return "r-high";
  if (rating == "中") return "r-mid";
  return "r-low";
}

// The four pointers of the input are dereferenced without a test and must be set. The model's
// query panel may be null. The panes are drawn into a string of their own before the head is
// written, because the head needs the rules held by the two PaneStyles that the grids are drawn
// with.
std::string render_preview_page(const PreviewInput& in) {
  const SheetModel& sm = *in.sheet_model;
  const WrittenGrid& written = *in.written;
  const Settings& settings = *in.settings;
  const SheetMarks marks = collect_marks(*in.issues, sm.cells, written, sm.query.get());

  PaneStyles source_styles(Pane::source, settings);
  PaneStyles converted_styles(Pane::converted, settings);

  const GridExtent read = extent_as_read(sm.cells);
  const PaneGrid source = source_pane(sm, read, written, marks);
  const PaneGrid converted = converted_pane(written, marks);

  std::string panes;
  panes.reserve(64 * 1024);
  panes += "<div class=\"panes\"><section class=\"pane pane-s\" id=\"source\"><h2>源模板<small>";
  panes += size_text(read.rows, read.cols);
  panes += "</small></h2><div class=\"scroll\">";
  append_grid_table(panes, source, settings, source_styles);
  panes += "</div></section><section class=\"pane pane-c\" id=\"converted\"><h2>转换结果<small>";
  // Uses the clamped size of the pane, so the heading agrees with the grid drawn under it.
  panes += size_text(converted.rows, converted.cols);
  const QueryPanel* query = sm.query.get();
  if (query && !query->components.empty()) {
    panes += " · 查询表单 " + std::to_string(query->components.size()) + " 个控件";
  }
  panes += "</small></h2><div class=\"scroll\">";
  // Only a null panel has to be caught here, since append_query_form writes nothing for one
  // without components.
  if (query) append_query_form(panes, *query, marks.widgets);
  append_grid_table(panes, converted, settings, converted_styles);
  panes += "</div></section></div>";

  std::string out;
  out.reserve(panes.size() + source_styles.css().size() + converted_styles.css().size() + 16384);
  out += "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"/><title>转换对照:";
  html::append_text(out, in.title);
  out += "</title><style>";
  // The order matters: of two rules with equal weight the later one wins, so the pane rules can
  // override the base, and the generated cell rules can override both.
  out += kPreviewBaseCss;
  out += kPreviewPageCss;
  out += source_styles.css();
  out += converted_styles.css();
  out += "</style></head><body>";
  append_header(out, in, marks);
  out += panes;
  append_findings(out, marks);
  // The presence of a layout is what tells append_layout that the tidying ran.
  append_layout(out, marks, written.layout.has_value(), style_changes(sm.cells, written, settings));
  out += "<script>";
  out += kLinkScript;
  out += "</script></body></html>\n";
  return out;
}

}  // namespace lorvex
