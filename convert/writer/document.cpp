// The grid-report document (.vrg) of one sheet.

#include "convert/writer/document.h"

#include <algorithm>
#include <charconv>

#include "convert/text/join.h"
#include "convert/text/json_text.h"
#include "convert/text/utf8.h"
#include "convert/translate/parameters.h"
#include "convert/writer/cell_emit.h"
#include "convert/writer/covered_cells.h"
#include "convert/writer/grid.h"
#include "convert/writer/grid_prep.h"
#include "convert/writer/layout.h"
#include "convert/writer/measures.h"
#include "convert/writer/xml_text.h"

#ifndef LORVEX_SCHEMA_HOST
#define LORVEX_SCHEMA_HOST "velmo.example.com"
#endif

namespace lorvex {

namespace {

constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// The document's text on its way to the sink: written into one buffer that is
// handed on whenever it has grown past a chunk, so memory stays flat however
// large the grid.
class ChunkedText {
 public:
  explicit ChunkedText(const DocumentSink& sink) : sink_(sink) { text_.reserve(kChunk + kChunk / 4); }
  std::string& text() { return text_; }
  void pass_on_if_full() {
    if (text_.size() >= kChunk) pass_on();
  }
  void pass_on() {
    if (!text_.empty()) sink_(text_);
    text_.clear();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  const DocumentSink& sink_;
  std::string text_;
};

// Every position of the grid is written, so a grid past the limit would
// exhaust memory or run for hours; it fails the conversion before anything
// walks its positions.
void check_grid_size(const GridExtent& grid, int64_t limit) {
  const int64_t rows = std::max<int64_t>(grid.rows, 1);
  const int64_t cols = std::max<int64_t>(grid.cols, 1);
  if (limit >= 0 && rows <= limit / cols) return;
  throw GridTooLargeError("网格过大:" + std::to_string(rows) + " 行 × " + std::to_string(cols) + " 列,超过上限 " +
                          std::to_string(limit) + " 个位置");
}

void write_datasets(std::string& out, const std::vector<PreparedDataset>& datasets) {
  int number = 0;
  for (const PreparedDataset& ds : datasets) {
    out += "\n    <dataset xmlns=\"\" id=\"ds_" + std::to_string(++number) + "\" name=\"";
    append_escaped(out, ds.name);
    out += "\" type=\"sql\"";
    if (!ds.data_source.empty()) {
      out += " dataSourceName=\"";
      append_escaped(out, ds.data_source);
      out += '"';
    }
    out += ">\n        <sql>";
    append_cdata(out, ds.sql);
    out += "</sql>";
    for (const auto& [field, type] : ds.fields) {
      out += "\n        <field name=\"";
      append_escaped(out, field);
      out += "\" type=\"" + type + "\" />";
    }
    out += "\n    </dataset>";
  }
}

const ParamMeta* param_meta(const SheetModel& sm, const std::string& name) {
  return sm.query ? sm.query->meta.find(name) : nullptr;
}

void write_parameters(std::string& out, const SheetModel& sm) {
  int number = 0;
  for (const auto& [name, dflt] : sm.params) {
    ++number;
    const ParamMeta* meta = param_meta(sm, name);
    std::string datatype = parameter_datatype(meta, dflt);
    std::string value = (meta && meta->default_) ? *meta->default_ : dflt.value_or("");
    value = utf8::replace_all(utf8::replace_all(value, "\\'", "'"), "\\\"", "\"");
    out += "\n    <parameter xmlns=\"\"";
    append_attr(out, "id", "p_" + std::to_string(number));
    append_attr(out, "name", name, IfEmpty::write);
    append_attr(out, "datatype", datatype, IfEmpty::write);
    append_attr(out, "defaultValue", value, IfEmpty::write);
    if (meta && meta->default_expr) append_attr(out, "defaultValueIsExpression", "true");
    if (meta && meta->required) append_attr(out, "required", "true");
    out += " />";
  }
}

// The sizes of consecutive lines, as written: walks the map once alongside the
// lines and formats a size only when it differs from the line before's.
class SizeTexts {
 public:
  SizeTexts(const SizeMap& sizes, double divisor, std::string_view dflt)
      : sizes_(sizes), next_(sizes.lower_bound(0)), divisor_(divisor), dflt_(dflt) {}
  // Indices come in ascending order.
  std::string_view at(int64_t index) {
    while (next_ != sizes_.end() && next_->first < index) ++next_;
    const bool listed = next_ != sizes_.end() && next_->first == index;
    // A line the template sizes 0 is one it hides; shown again, it has the default size.
    hidden_ = listed && next_->second == 0;
    if (!listed || hidden_) return dflt_;
    // NaN never equals itself, so it is simply formatted again.
    if (!has_last_ || next_->second != last_size_) {
      last_text_ = format_length(next_->second, divisor_);
      last_size_ = next_->second;
      has_last_ = true;
    }
    return last_text_;
  }

  // Whether the line last asked for is hidden.
  bool hidden() const { return hidden_; }

 private:
  const SizeMap& sizes_;
  SizeMap::const_iterator next_;
  double divisor_;
  std::string_view dflt_;
  bool hidden_ = false;
  bool has_last_ = false;
  double last_size_ = 0;
  std::string last_text_;
};

void write_line_sizes(ChunkedText& chunks, std::string_view tag, int64_t count, SizeTexts& sizes,
                      std::string_view size_name) {
  const std::string opening = "\n    <" + std::string(tag) + " xmlns=\"\" id=\"" + std::string(tag) + "_";
  const std::string size_opening = "\" " + std::string(size_name) + "=\"";
  std::string& out = chunks.text();
  for (int64_t n = 1; n <= count; ++n) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    const std::string_view number(digits, static_cast<std::size_t>(end - digits));
    out += opening;
    out += number;
    out += "\" num=\"";
    out += number;
    out += size_opening;
    out += sizes.at(n - 1);
    out += sizes.hidden() ? "\" hidden=\"true\" lock=\"false\" />" : "\" hidden=\"false\" lock=\"false\" />";
    chunks.pass_on_if_full();
  }
}

// The size of lines without an entry: the template's own, else the fall-back.
std::string default_size_text(const std::optional<double>& size, double divisor, const char* fallback) {
  return size ? format_length(*size, divisor) : std::string(fallback);
}

void write_rows_and_cols(ChunkedText& chunks, const GridExtent& grid, const SheetModel& sm, const SizeMap& row_h,
                         const SizeMap& col_w, double divisor) {
  const std::string row_default = default_size_text(sm.row_default, divisor, "30");
  const std::string col_default = default_size_text(sm.col_default, divisor, "100");
  SizeTexts heights(row_h, divisor, row_default);
  SizeTexts widths(col_w, divisor, col_default);
  write_line_sizes(chunks, "row", std::max<int64_t>(grid.rows, 1), heights, "height");
  write_line_sizes(chunks, "col", std::max<int64_t>(grid.cols, 1), widths, "width");
}

void write_cells(ChunkedText& chunks, const CellMap& cells, const MergeMap& merged, const GridExtent& grid,
                 const Settings& settings) {
  std::string& out = chunks.text();
  int64_t rows = std::max<int64_t>(grid.rows, 1);
  int64_t cols = std::max<int64_t>(grid.cols, 1);
  CellWriter writer(settings);
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < cols; ++c) {
      Pos p{r, c};
      bool in_merge = merged.contains(p);
      out += '\n';
      const Cell* cell = cells.find(p);
      if (cell && !in_merge) {
        writer.append_cell(out, *cell);
      } else if (in_merge) {
        append_placeholder(out, r, c, false, 0, 0);
      } else {
        append_placeholder(out, r, c, true, 1, 1);
      }
    }
    chunks.pass_on_if_full();
  }
}


// The grid a document is written from: the document's own copy of the sheet's
// cells, trimmed when trimming is on, which the grid steps then prepare; the
// sizes trimmed with them, or else the sheet's own.
struct DocumentGrid {
  bool trimmed = false;
  TrimResult own;  // its sizes only when trimmed
  const SizeMap* row_h = nullptr;
  const SizeMap* col_w = nullptr;
  GridExtent extent;
  MergeMap merged;
};

// The sheet's dataset and parameter names, which its formulas may write like
// lower-case cell names.
NotCellNames dataset_and_parameter_names(const SheetModel& sm) {
  NotCellNames names;
  for (const auto& [name, ds] : *sm.datasets) names.insert(utf8::ascii_lower(name));
  for (const auto& [name, dflt] : sm.params) names.insert(utf8::ascii_lower(name));
  return names;
}

// spent_cells: the sheet's cells when nobody reads them afterwards, taken over
// instead of copied, so that a large sheet is held once; null otherwise.
DocumentGrid prepare_grid(const SheetModel& sm, CellMap* spent_cells, const Settings& settings, IssueList& issues,
                          WrittenGrid* written) {
  const NotCellNames not_cells = dataset_and_parameter_names(sm);
  DocumentGrid grid;
  grid.trimmed = settings.trim_empty;
  CellMap cells = spent_cells ? std::move(*spent_cells) : sm.cells;
  if (written) written->layout.reset();
  // What the trim did is kept even when nobody asked for it: a finding about
  // a hidden cell names it where the template has it.
  LayoutChanges trim_changes;
  LayoutChanges* changes = nullptr;
  if (grid.trimmed) {
    changes = written ? &written->layout.emplace() : &trim_changes;
    grid.own = trim_sheet_grid(std::move(cells), sm.row_h, sm.col_w, issues, changes, &not_cells);
    grid.row_h = &grid.own.row_h;
    grid.col_w = &grid.own.col_w;
  } else {
    grid.own.cells = std::move(cells);
    grid.row_h = &sm.row_h;
    grid.col_w = &sm.col_w;
  }
  CellMap& prepared = grid.own.cells;
  // Trimming and the extent work on runs of rows and columns; from the merged
  // areas on, the steps walk positions.
  grid.extent = grid_extent(prepared, &not_cells);
  check_grid_size(grid.extent, settings.max_grid_positions);
  grid.merged = merged_area_map(prepared);
  report_covered_cells(
      prepared, grid.merged, [changes](Pos p) { return changes ? position_as_read(*changes, p) : p; }, issues);
  redirect_absorbed_refs(prepared, grid.merged, &not_cells);
  infer_parents(prepared, grid.merged);
  mark_title_stretch(prepared);
  wrap_date_params(prepared, date_param_map(sm.query.get()));
  return grid;
}

void write_header(std::string& out, const SheetModel& sm, const Settings& settings) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<report xmlns=\"http://";
  out += LORVEX_SCHEMA_HOST;
  out += "/schema/report-template\" xmlns:xsi=\"";
  out += kXsiNamespace;
  out += "\" fileType=\"grid\"";
  append_attr(out, "reportName", sm.report_name.value_or(sm.name), IfEmpty::write);
  out += " version=\"20260301.1\">\n    <fonts xmlns=\"\"";
  append_attr(out, "name", settings.default_font_family, IfEmpty::write);
  out += " />";
}

void write_page_settings(std::string& out, const QueryPanel* query) {
  bool delay = query && query->delay;
  out += "\n    <pageSetting xmlns=\"\" paper=\"A4\" paperWidth=\"210\" paperHeight=\"297\" marginTop=\"20\" "
         "marginBottom=\"20\" marginLeft=\"20\" marginRight=\"20\" orientation=\"portrait\" />"
         "\n    <setting xmlns=\"\" rowLimit=\"0\" splitRowForPaging=\"false\" contentPosition=\"left\" "
         "fetchDataWhenOpen=\"";
  out += delay ? "false" : "true";
  out += "\">\n        <watermark enabled=\"false\" layout=\"diagonal\" opacity=\"0.3\" fontFamily=\"\" fontSize=\"\" "
         "fontColor=\"\"><![CDATA[]]></watermark>\n        <background type=\"none\" />\n    </setting>";
}

// Hands the grid the document holds to the caller that asked for it.
void keep_written_grid(WrittenGrid& written, DocumentGrid& grid, const SheetModel& sm) {
  written.extent = grid.extent;
  written.row_default = sm.row_default;
  written.col_default = sm.col_default;
  written.cells = std::move(grid.own.cells);
  if (grid.trimmed) {
    written.row_h = std::move(grid.own.row_h);
    written.col_w = std::move(grid.own.col_w);
  } else {
    written.row_h = *grid.row_h;
    written.col_w = *grid.col_w;
  }
}

}  // namespace

namespace {

// A JSON list of records, each written by its append_json.
template <class Record>
void append_json_list(std::string& out, const std::vector<Record>& records) {
  out += '[';
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) out += ", ";
    append_json(out, records[i]);
  }
  out += ']';
}

}  // namespace

std::string query_form_json(const QueryPanel* query) {
  static const std::vector<QueryComponent> kNoComponents;
  std::string out = "{\"components\": ";
  append_json_list(out, query ? query->components : kNoComponents);
  if (query && !query->validations.empty()) {
    out += ", \"validations\": ";
    append_json_list(out, query->validations);
  }
  out += '}';
  return out;
}

namespace {

void write_query_form(std::string& out, const QueryPanel* query) {
  out += "\n    <queryFormSetting xmlns=\"\">";
  append_cdata(out, query_form_json(query));
  out += "</queryFormSetting>";
}

}  // namespace

std::string map_to_xml(const SheetModel& sm, const Settings& settings, IssueList& issues, WrittenGrid* written) {
  std::string doc;
  write_document(sm, settings, issues, [&doc](std::string_view piece) { doc.append(piece); }, written);
  return doc;
}

namespace {

void write_sheet_document(const SheetModel& sm, CellMap* spent_cells, const Settings& settings, IssueList& issues,
                          const DocumentSink& sink, WrittenGrid* written) {
  // An empty sheet is still written, with one placeholder.
  if (sm.cells.empty()) issues.push_back(manual_issue("-", "未解析到单元格"));
  DocumentGrid grid = prepare_grid(sm, spent_cells, settings, issues, written);

  ChunkedText chunks(sink);
  std::string& out = chunks.text();
  write_header(out, sm, settings);
  write_datasets(out, sm.written_datasets);
  write_page_settings(out, sm.query.get());
  write_parameters(out, sm);
  write_query_form(out, sm.query.get());
  write_rows_and_cols(chunks, grid.extent, sm, *grid.row_h, *grid.col_w, settings.length_divisor);
  write_cells(chunks, grid.own.cells, grid.merged, grid.extent, settings);
  out += "\n</report>";
  chunks.pass_on();
  if (written) keep_written_grid(*written, grid, sm);
}

}  // namespace

void write_document(const SheetModel& sm, const Settings& settings, IssueList& issues, const DocumentSink& sink,
                    WrittenGrid* written) {
  write_sheet_document(sm, nullptr, settings, issues, sink, written);
}

void write_document(SheetModel&& sm, const Settings& settings, IssueList& issues, const DocumentSink& sink,
                    WrittenGrid* written) {
  write_sheet_document(sm, &sm.cells, settings, issues, sink, written);
}

}  // namespace lorvex
