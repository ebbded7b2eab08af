// Reading a .cpt workbook into the template model.

#include "convert/reader/workbook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "convert/model/cell_values.h"
#include "convert/model/cellname.h"
#include "convert/reader/errors.h"
#include "convert/reader/highlights.h"
#include "convert/reader/numbers.h"
#include "convert/reader/parameter_names.h"
#include "convert/reader/query_panel.h"
#include "convert/reader/style.h"
#include "convert/reader/xml_source.h"
#include "convert/text/regex.h"
#include "convert/text/segments.h"
#include "convert/text/utf8.h"
#include "convert/translate/expression.h"
#include "convert/translate/guards.h"
#include "convert/reader/class_name.h"
#include "convert/reader/column_settings.h"

namespace lorvex {

const OrderedMap<std::string, std::string> kSummaryFunctions = {
    {"SumFunction", "sum"}, {"CountFunction", "count"}, {"AverageFunction", "avg"},
    {"MaxFunction", "max"}, {"MinFunction", "min"},     {"NoneFunction", "none"},
};

namespace {

// A whole-number attribute of a cell; dflt when it is missing (value null).
int64_t cell_number(const char* name, const char* value, int64_t dflt) {
  if (!value) return dflt;
  const std::string_view v = value;
  auto n = parse_whole_number(v, /*allow_space=*/true);
  if (!n) {
    throw BadTemplateValue("单元格属性 " + std::string(name) + " 不是整数:'" + utf8::sanitize(std::string(v)) + "'");
  }
  return *n;
}

// The formula a parameter's default value element holds, as written; nullopt
// when the default is a plain value.
OptText formula_default(xml::Node value) {
  xml::Node formula = utf8::contains(xml::attr_view(value, "class"), "Formula") ? value : xml::Node();
  for (xml::Node child : xml::child_elements(value)) {
    if (!formula && utf8::contains(xml::attr_view(child, "class"), "Formula")) formula = child;
  }
  if (!formula) return std::nullopt;
  xml::Node attrs = xml::first_child(formula, "Attributes");
  return utf8::trim(xml::whole_text(attrs ? attrs : formula));
}

void read_dataset(xml::Node td, DatasetMap& datasets) {
  if (!utf8::contains(xml::attr_view(td, "class"), "DBTableData")) return;
  Dataset ds;
  for (xml::Node child : xml::child_elements(td)) {
    std::string_view tag = xml::local_name(child);
    if (tag == "Query") {
      ds.sql = utf8::trim(xml::whole_text(child));
    } else if (tag == "Connection") {
      for (xml::Node dbn : xml::children(child, "DatabaseName")) ds.conn = utf8::trim(xml::own_text(dbn));
    } else if (tag == "Parameters") {
      for (xml::Node entry : xml::child_elements(child)) {
        OptText name;
        OptText dflt;
        OptText formula;
        for (xml::Node part : xml::child_elements(entry)) {
          if (xml::is(part, "Attributes")) {
            name = xml::attr(part, "name");
          } else if (xml::is(part, "O")) {
            dflt = utf8::trim(xml::own_text(part));
            formula = formula_default(part);
          }
        }
        if (name && !name->empty()) {
          ds.defaults.set(*name, dflt);
          if (formula) {
            ds.formula_defaults.set(*name, *formula);
          } else {
            ds.formula_defaults.erase(*name);
          }
        }
      }
    }
  }
  std::string name = xml::attr_or_empty(td, "name");
  if (name.empty()) return;
  ds.name = name;
  datasets.set(name, std::move(ds));
}

}  // namespace

std::string template_name(const std::string& path) {
  std::string base = last_segment(path, '/');
  std::size_t first = base.find_first_not_of('.');
  if (first == std::string::npos) return base;
  std::size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot < first) return base;
  return base.substr(0, dot);
}

SizeMap parse_size_list(xml::Node el) {
  SizeMap out;
  std::string text = utf8::trim(xml::whole_text(el));
  if (text.empty()) return out;
  int64_t index = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t comma = text.find(',', pos);
    std::string_view piece = std::string_view(text).substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    std::string_view trimmed = utf8::trim_view(piece);
    if (!trimmed.empty()) {
      if (auto v = parse_decimal(trimmed)) out[index] = *v;
    }
    ++index;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

namespace {

void set_expression(Cell& cell, std::string_view expr, IssueList& issues) {
  Translation t = translate_expression(expr);
  cell.kind = CellKind::expression;
  cell.text = guard_zero_division(t.text);
  cell.formula = std::string(expr);
  cell.dsName.reset();
  cell.field.reset();
  cell.agg.reset();
  for (const MeaningChange& change : t.changed) {
    issues.push_back(degraded_issue(cellref(cell.r, cell.c), meaning_change_message(change)));
  }
  if (t.unmapped.empty()) return;
  issues.push_back(degraded_issue(cellref(cell.r, cell.c), unmapped_functions_message(t.unmapped, cell.text)));
}

// What a chart, image or sub-report content is called in a finding; null for other content.
const char* unconverted_content(std::string_view t) {
  if (t == "CC") return "图表";
  if (t == "Image") return "图片";
  if (t == "SubReport") return "子报表";
  return nullptr;
}

bool is_typed_number(std::string_view t) { return t == "I" || t == "D" || t == "BigDecimal"; }

// A number as an expression can hold it: decimal digits, a point, an exponent.
bool is_plain_number(std::string_view text) {
  static const Regex number(R"(-?(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)");
  return number.full_match(text);
}

bool has_number_format(const Cell& cell) {
  const Style* st = cell.style.get();
  return st && st->fmt_type && (*st->fmt_type == "number" || *st->fmt_type == "percent");
}

void parse_cell_content(xml::Node content, Cell& cell, DatasetMap& datasets, IssueList& issues) {
  if (!content) return;
  const std::string_view t = xml::attr_view(content, "t");
  const std::string_view cls = xml::attr_view(content, "class");
  if (t == "DSColumn") {
    xml::Node attrs = xml::first_child(content, "Attributes");
    OptText ds_name = attrs ? xml::attr(attrs, "dsName") : std::nullopt;
    OptText field = attrs ? xml::attr(attrs, "columnName") : std::nullopt;
    std::string agg = "group";
    for (xml::Node rg : xml::children(content, "RG")) {
      if (utf8::contains(xml::attr_view(rg, "class"), "SummaryGrouper")) {
        xml::Node fn = xml::first_child(rg, "FN");
        agg = "sum";
        if (fn) {
          std::string fn_name = simple_class_name(utf8::trim(xml::whole_text(fn)));
          if (const std::string* hit = kSummaryFunctions.find(fn_name)) agg = *hit;
        }
      } else {
        agg = "group";
      }
    }
    cell.kind = CellKind::dataset;
    cell.text.clear();
    cell.dsName = ds_name;
    cell.field = field;
    cell.agg = agg;
    if (ds_name && field && !field->empty()) {
      if (Dataset* ds = datasets.find(*ds_name)) {
        if (kNumericAggregates.count(agg)) {
          ds->fields.set(*field, "Number");
        } else {
          ds->fields.insert_new(*field, "String");
        }
      }
    }
    return;
  }
  if (utf8::contains(cls, "Formula")) {
    xml::Node attrs = xml::first_child(content, "Attributes");
    std::string text = utf8::trim(xml::whole_text(attrs ? attrs : content));
    std::size_t eq = text.find_first_not_of('=');
    text = utf8::trim(eq == std::string::npos ? std::string_view() : std::string_view(text).substr(eq));
    set_expression(cell, text, issues);
    return;
  }
  if (const char* what = unconverted_content(t)) {
    // Their texts (a chart's titles and formats, an image's encoded data, a
    // sub-report's path) are no content of the cell: it stays, empty, with its style.
    cell.kind = CellKind::text;
    cell.text.clear();
    issues.push_back(manual_issue(cellref(cell.r, cell.c), "单元格 " + cellref(cell.r, cell.c) + " 是" + what + ",未转换"));
    return;
  }
  std::string written = xml::written_text(content);
  std::string text = utf8::trim(written);
  if (!text.empty() && text[0] == '=') {
    set_expression(cell, utf8::trim(std::string_view(text).substr(1)), issues);
  } else if (is_typed_number(t) && has_number_format(cell) && is_plain_number(text)) {
    // Written as a number so that the style's format shows it as the template does.
    cell.kind = CellKind::expression;
    cell.text = text;
  } else {
    cell.kind = CellKind::text;
    // Spaces around a text indent it (the items of an outline); a text of
    // white space alone is no text.
    if (!text.empty()) text = std::move(written);
    cell.text = text;
  }
  if (t == "RichText" || t == "BiasTextPainter") {
    issues.push_back(manual_issue(cellref(cell.r, cell.c), "帆软富文本/斜线头(" + std::string(t) + ")仅提取纯文本,样式需手工还原"));
  }
}

// The values of the named attributes of el, gathered in one pass over its
// attributes: values[i] is that of names[i], or null when missing. A name given
// twice counts the first time, as a lookup by name would.
template <std::size_t N>
std::array<const char*, N> attributes_named(xml::Node el, const std::array<std::string_view, N>& names) {
  std::array<const char*, N> values{};
  xml::for_each_attribute(el, [&](std::string_view name, const char* value) {
    for (std::size_t i = 0; i < N; ++i) {
      if (name == names[i]) {
        if (!values[i]) values[i] = value;
        return;
      }
    }
  });
  return values;
}

std::string_view or_empty(const char* value) { return value ? value : ""; }

void read_expand(xml::Node expand, Cell& cell) {
  const auto [dir_value, left_value, left_default, up_value, up_default] =
      attributes_named<5>(expand, {"dir", "left", "leftParentDefault", "up", "upParentDefault"});
  const std::string_view dir = or_empty(dir_value);
  cell.expand = dir == "0" ? Expansion::down : dir == "1" ? Expansion::right : Expansion::none;
  const std::string_view left = or_empty(left_value);
  if (or_empty(left_default) == "false" && !left.empty()) cell.left = left;
  const std::string_view up = or_empty(up_value);
  if (or_empty(up_default) == "false" && !up.empty()) cell.top = up;
}

// A span as the designer means it: a whole number of at least 1. Hand-edited
// templates carry 0, negative or non-numeric spans; such a cell is kept as a
// single cell rather than dropped or written with a span the target refuses.
// A positive span too large to read is a whole number all the same: like any
// span past the grid limit it fails the template.
std::optional<int64_t> valid_span(const char* name, const char* value) {
  if (!value) return 1;
  auto n = parse_whole_number(value, /*allow_space=*/true);
  if (n) return *n >= 1 ? n : std::nullopt;
  std::string_view digits = utf8::trim_view(value);
  if (!digits.empty() && digits[0] == '+') digits.remove_prefix(1);
  const bool huge = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
                    digits.find_first_not_of('0') != std::string_view::npos;
  if (huge) cell_number(name, value, 1);  // throws
  return std::nullopt;
}

void parse_cell(xml::Node cell_node, CellMap& cells, const std::vector<StylePtr>& styles, DatasetMap& datasets,
                IssueList& issues) {
  const auto [r_value, c_value, cs_value, rs_value, style_value] =
      attributes_named<5>(cell_node, {"r", "c", "cs", "rs", "s"});
  const int64_t r = cell_number("r", r_value, 0);
  const int64_t c = cell_number("c", c_value, 0);
  const std::optional<int64_t> cs_read = valid_span("cs", cs_value);
  const std::optional<int64_t> rs_read = valid_span("rs", rs_value);
  const int64_t cs = cs_read.value_or(1);
  const int64_t rs = rs_read.value_or(1);
  if (!cs_read || !rs_read) {
    auto written = [](const char* v) { return utf8::sanitize(std::string(v ? v : "1")); };
    issues.push_back(degraded_issue(cellref(r, c), "单元格 " + cellref(r, c) + " 的合并范围无效(cs=" + written(cs_value) +
                                                       ", rs=" + written(rs_value) + "),已按单个单元格转换"));
  }
  // Made in its place in the map: a cell is large, and a sheet may hold
  // hundreds of thousands.
  Cell& cell = cells.fresh(Pos{r, c});
  cell.r = r;
  cell.c = c;
  cell.cs = cs;
  cell.rs = rs;
  if (std::string_view s = or_empty(style_value); !s.empty() && s[0] != '+') {
    if (auto idx = parse_whole_number(s); idx && *idx >= 0 && *idx < static_cast<int64_t>(styles.size())) {
      cell.style = styles[static_cast<std::size_t>(*idx)];
    }
  }
  xml::Node content = xml::first_child(cell_node, "O");
  xml::Node expand = xml::last_child(cell_node, "Expand");
  xml::Node hlist = xml::last_child(cell_node, "HighlightList");
  parse_cell_content(content, cell, datasets, issues);
  if (cell.kind == CellKind::dataset) report_column_settings(content, expand, cell, issues);
  if (expand) read_expand(expand, cell);
  if (is_numeric_aggregate(cell.agg)) cell.expand = Expansion::none;
  if (hlist) parse_highlights(hlist, cell, issues);
}


// The elements the reading steps start from, found in one walk in document order.
struct WorkbookParts {
  xml::Node style_list;
  std::vector<xml::Node> tables;
  std::vector<xml::Node> reports;
};

WorkbookParts find_workbook_parts(xml::Node root) {
  WorkbookParts parts;
  if (xml::is(root, "StyleList")) parts.style_list = root;
  if (xml::is(root, "TableData")) parts.tables.push_back(root);
  if (xml::is(root, "Report")) parts.reports.push_back(root);
  xml::for_each_descendant(root, [&parts](xml::Node n) {
    std::string_view tag = xml::local_name(n);
    if (tag == "TableData") {
      parts.tables.push_back(n);
    } else if (tag == "Report") {
      parts.reports.push_back(n);
    } else if (tag == "StyleList" && !parts.style_list) {
      parts.style_list = n;
    }
    return true;
  });
  return parts;
}

// The first of a sheet's size lists that holds any size.
SizeMap first_size_list(const std::vector<xml::Node>& lists) {
  for (xml::Node list : lists) {
    SizeMap sizes = parse_size_list(list);
    if (!sizes.empty()) return sizes;
  }
  return {};
}

// A sheet made of several cell blocks is converted from the block whose cell
// list is read; every other block that holds cells is named, so that none of
// them vanishes without a word.
void report_unread_blocks(const std::vector<xml::Node>& blocks, xml::Node read_list, IssueList& issues) {
  if (blocks.size() < 2) return;
  const std::string total = std::to_string(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    xml::Node list = xml::first_descendant(blocks[i], "CellElementList", false);
    if (!list || list == read_list) continue;
    std::size_t count = 0;
    xml::for_each_child(list, "C", [&count](xml::Node) { ++count; });
    if (count == 0) continue;
    issues.push_back(manual_issue("-", "聚合报表块 " + std::to_string(i + 1) + "/" + total + " 未转换(" +
                                           std::to_string(count) + " 个单元格)"));
  }
}

// The first readable size a list gives to the lines it does not list.
std::optional<double> first_default_size(const std::vector<xml::Node>& lists) {
  for (xml::Node list : lists) {
    const std::string_view text = utf8::trim_view(xml::attr_view(list, "defaultValue"));
    if (text.empty()) continue;
    std::optional<double> v = parse_decimal(text);
    if (v && std::isfinite(*v) && *v > 0) return v;
  }
  return std::nullopt;
}

// Charts, images and other elements floating over the grid: the document has
// no place for them.
void report_floating_elements(xml::Node list, IssueList& issues) {
  for (xml::Node element : xml::child_elements(list)) {
    xml::Node named = xml::first_child(element, "FloatElementName");
    const std::string name = named ? xml::attr_or_empty(named, "name") : std::string();
    const std::string_view t = xml::attr_view(xml::first_child(element, "O"), "t");
    const char* what = t == "CC" ? "图表" : t == "Image" ? "图片" : "元素";
    issues.push_back(manual_issue("浮动元素:" + name, std::string("浮动") + what + "「" + name + "」未转换"));
  }
}

// One sheet: its cells, row heights and column widths. may_release tells
// whether a cell's elements may be given back once it is read.
template <class MayRelease>
Sheet read_sheet(xml::Node report, std::size_t number, const std::vector<StylePtr>& styles, DatasetMap& datasets,
                 const MayRelease& may_release) {
  Sheet sheet;
  sheet.sheet = xml::attr_or_empty(report, "name");
  if (sheet.sheet.empty()) sheet.sheet = "sheet" + std::to_string(number);
  xml::Node cell_list;
  std::vector<xml::Node> row_heights, col_widths, blocks, floating;
  xml::for_each_descendant(report, [&](xml::Node n) {
    std::string_view tag = xml::local_name(n);
    if (tag == "CellElementList") {
      if (!cell_list) cell_list = n;
    } else if (tag == "Block") {
      blocks.push_back(n);
    } else if (tag == "RowHeight") {
      row_heights.push_back(n);
    } else if (tag == "ColumnWidth") {
      col_widths.push_back(n);
    } else if (tag == "FloatElementList") {
      floating.push_back(n);
    }
    return true;
  });
  // Read before the cells, which may give their elements back; reported after them.
  IssueList floating_issues;
  for (xml::Node list : floating) report_floating_elements(list, floating_issues);
  if (cell_list) {
    // Reserved up front: growing a large sheet's map by doubling would hold
    // it one and a half times over at the moment it moves.
    std::size_t count = 0;
    xml::for_each_child(cell_list, "C", [&count](xml::Node) { ++count; });
    sheet.cells.reserve(count);
    xml::for_each_child(cell_list, "C", [&](xml::Node cell_node) {
      parse_cell(cell_node, sheet.cells, styles, datasets, sheet.issues);
      if (may_release(cell_node)) xml::release(cell_node);
    });
  }
  report_unread_blocks(blocks, cell_list, sheet.issues);
  sheet.issues.insert(sheet.issues.end(), floating_issues.begin(), floating_issues.end());
  sheet.row_h = first_size_list(row_heights);
  sheet.col_w = first_size_list(col_widths);
  sheet.row_default = first_default_size(row_heights);
  sheet.col_default = first_default_size(col_widths);
  sheet.n_content = std::count_if(sheet.cells.begin(), sheet.cells.end(),
                                  [](const auto& kv) { return kv.second.kind != CellKind::empty; });
  return sheet;
}

TemplateModel read_document(xml::Node root, const std::string& name, bool give_back_read_cells) {
  TemplateModel model;
  model.name = name;
  DatasetMap& datasets = *model.datasets;
  const WorkbookParts parts = find_workbook_parts(root);
  for (xml::Node st : xml::children(parts.style_list, "Style")) {
    model.styles.push_back(std::make_shared<const Style>(parse_style(st)));
  }
  for (xml::Node td : parts.tables) read_dataset(td, datasets);

  // In a large template a cell read into its record is released, unless a
  // later step may still read inside it: the query panel's subtree, or the odd
  // template that nests a sheet, a panel or a sheet's sizes in a cell.
  const xml::Node panel = xml::first_descendant(root, "ReportParameterAttr", true);
  auto may_release = [&panel, give_back_read_cells](xml::Node cell) {
    return give_back_read_cells && !xml::contains(panel, cell) &&
           !xml::has_descendant_named(cell, {"Report", "ReportParameterAttr", "RowHeight", "ColumnWidth"});
  };
  for (xml::Node report : parts.reports) {
    model.sheets.push_back(read_sheet(report, model.sheets.size() + 1, model.styles, datasets, may_release));
  }

  std::shared_ptr<QueryPanel> query = parse_query_panel(root, datasets);
  unify_parameter_names(model.sheets, datasets, query.get());
  model.query = std::move(query);
  return model;
}

// Reading steps look at the subtree of every element of some kind (each
// Report, each dataset query, each widget), which costs the nesting depth
// times the document's size; real templates nest about twenty levels deep.
constexpr int kMaxElementDepth = 256;

[[noreturn]] void unreadable(const std::string& reason) { throw UnreadableTemplate("无法读取文件:" + reason); }

}  // namespace

std::string read_template_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) unreadable(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) unreadable(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) unreadable("是目录");
  if (!S_ISREG(st.st_mode)) unreadable("不是普通文件");
  // Read straight into the string; the file may still grow while it is read.
  std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t done = 0;
  while (true) {
    if (done == bytes.size()) bytes.resize(bytes.size() * 2);
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      unreadable(std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

TemplateModel parse_cpt_bytes(std::string bytes, const std::string& name) {
  pugi::xml_document doc;
  const bool large = is_large_template(bytes.size());
  // Real templates spend about 30 to 120 bytes on an element.
  const std::size_t expected_elements = bytes.size() / 32;
  parse_xml_bytes(std::move(bytes), doc);
  const xml::Tree tree(doc.document_element(), large, expected_elements);
  if (tree.max_depth() > kMaxElementDepth) {
    throw BadTemplateValue("模板元素嵌套超过 " + std::to_string(kMaxElementDepth) + " 层,无法转换");
  }
  return read_document(tree.root(), name, large);
}

TemplateModel parse_cpt(const std::string& path) {
  std::string bytes = read_template_file(path);
  return parse_cpt_bytes(std::move(bytes), template_name(path));
}

}  // namespace lorvex
