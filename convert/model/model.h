// The records every part of the converter shares: the template model the reader
// builds, the per-sheet model the writer receives, and the rows a conversion
// returns. Plain values; the few records that are shared on purpose (styles, the
// dataset map, the query panel) are held by shared_ptr.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/model/ordered_map.h"

namespace lorvex {

using OptText = std::optional<std::string>;
using Json = nlohmann::ordered_json;

// ---- findings -------------------------------------------------------------

// What a finding asks of a person: work by hand, a look at a result that is
// less than the source's, or nothing (it only informs).
enum class FindingLevel { manual, degraded, info };

// The level as every output writes it: "manual", "degraded" or "info".
inline const char* level_text(FindingLevel level) {
  switch (level) {
    case FindingLevel::manual:
      return "manual";
    case FindingLevel::degraded:
      return "degraded";
    case FindingLevel::info:
      break;
  }
  return "info";
}

// One finding.
struct Issue {
  FindingLevel level = FindingLevel::info;
  std::string where;
  std::string msg;
  bool operator==(const Issue&) const = default;
};
using IssueList = std::vector<Issue>;

// Findings are made and told apart only through these, so no level is ever misspelt.
inline Issue manual_issue(std::string where, std::string msg) {
  return {FindingLevel::manual, std::move(where), std::move(msg)};
}
inline Issue degraded_issue(std::string where, std::string msg) {
  return {FindingLevel::degraded, std::move(where), std::move(msg)};
}
inline Issue info_issue(std::string where, std::string msg) {
  return {FindingLevel::info, std::move(where), std::move(msg)};
}
inline bool is_manual(const Issue& issue) { return issue.level == FindingLevel::manual; }
inline bool is_degraded(const Issue& issue) { return issue.level == FindingLevel::degraded; }
inline bool is_info(const Issue& issue) { return issue.level == FindingLevel::info; }

// ---- cells and styles -----------------------------------------------------

// A 0-based (row, column) grid position.
struct Pos {
  int64_t r = 0;
  int64_t c = 0;
  bool operator==(const Pos&) const = default;
};
struct PosHash {
  std::size_t operator()(const Pos& p) const noexcept {
    return std::hash<uint64_t>()(static_cast<uint64_t>(p.r) * 1000003u ^ static_cast<uint64_t>(p.c));
  }
};

struct BorderSide {
  std::string style = "0";
  OptText color;  // raw source colour text
  bool operator==(const BorderSide&) const = default;
};

// A style's horizontal alignment.
enum class HAlign { center, left, right };

// The alignment of a designer's code: "0" centre, "2" left, "4" right; none
// for any other code (those leave a cell's alignment to the fixed rule).
inline std::optional<HAlign> halign_of_code(std::string_view code) {
  if (code == "0") return HAlign::center;
  if (code == "2") return HAlign::left;
  if (code == "4") return HAlign::right;
  return std::nullopt;
}

// A cell style as read; colours stay raw (signed ARGB decimal text).
struct Style {
  OptText foreColor;
  OptText backgroundColor;
  OptText fontFamily;
  std::optional<int64_t> fontSize;
  bool bold = false;
  bool italic = false;
  OrderedMap<std::string, BorderSide> borders;  // "top", "bottom", "left", "right"
  OptText fmt_type;                             // "date", "percent" or "number"
  OptText fmt_pattern;
  std::optional<HAlign> halign;
};
using StylePtr = std::shared_ptr<const Style>;

// One restyling applied by a render item.
struct RenderContent {
  std::string type;   // "background", "font" or "color"
  std::string scope;  // "cell", "row" or "column"
  OptText backgroundColor;
  OptText bold;    // the text "true" when set
  OptText italic;  // the text "true" when set
  OptText color;
  bool operator==(const RenderContent&) const = default;
};

// A conditional highlight converted to the target's render item.
struct RenderItem {
  std::string name;
  std::string expr;
  std::vector<RenderContent> contents;
  bool operator==(const RenderItem&) const = default;
};

enum class CellKind { empty, text, dataset, expression };

// Optional text held out of line: eight bytes in the record where an OptText
// takes forty. For what only some cells carry (a dataset binding), so that a
// sheet of a few hundred thousand cells stays small in memory.
class SparseText {
 public:
  SparseText() = default;
  SparseText(std::nullopt_t) {}
  SparseText(const char* v) : text_(std::make_unique<std::string>(v)) {}
  SparseText(std::string v) : text_(std::make_unique<std::string>(std::move(v))) {}
  SparseText(const OptText& v) : text_(v ? std::make_unique<std::string>(*v) : nullptr) {}
  SparseText(const SparseText& o) : text_(o ? std::make_unique<std::string>(*o) : nullptr) {}
  SparseText(SparseText&&) noexcept = default;
  SparseText& operator=(const SparseText& o) {
    if (this != &o) text_ = o ? std::make_unique<std::string>(*o) : nullptr;
    return *this;
  }
  SparseText& operator=(SparseText&&) noexcept = default;

  explicit operator bool() const { return text_ != nullptr; }
  bool has_value() const { return text_ != nullptr; }
  const std::string& operator*() const { return *text_; }
  std::string& operator*() { return *text_; }
  const std::string* operator->() const { return text_.get(); }
  std::string value_or(std::string_view fallback) const { return text_ ? *text_ : std::string(fallback); }
  void reset() { text_.reset(); }

  bool operator==(const SparseText& o) const { return text_ ? o && *text_ == *o : !o; }
  bool operator==(std::string_view v) const { return text_ && *text_ == v; }
  bool operator==(const char* v) const { return *this == std::string_view(v); }

 private:
  std::unique_ptr<std::string> text_;
};

// Which way a dataset cell repeats for the rows of its data.
enum class Expansion { none, down, right };

// The direction as the document writes it: "none", "down" or "right".
inline const char* expansion_text(Expansion expand) {
  switch (expand) {
    case Expansion::down:
      return "down";
    case Expansion::right:
      return "right";
    case Expansion::none:
      break;
  }
  return "none";
}

struct Cell {
  int64_t r = 0;
  int64_t c = 0;
  int64_t cs = 1;
  int64_t rs = 1;
  StylePtr style;
  CellKind kind = CellKind::empty;
  std::string text;
  SparseText dsName;
  SparseText field;
  SparseText agg;  // "group", "sum", "count", "avg", "max", "min", "none"
  Expansion expand = Expansion::none;
  std::string left = "default";
  std::string top = "default";
  std::vector<RenderItem> highlights;
  bool col_stretch = false;  // set only by grid preparation on title cells
  // Expression cells: the formula as the template writes it, without the
  // leading "=" (text holds its translation). Only the preview shows it.
  std::string formula;
};
using CellMap = OrderedMap<Pos, Cell, PosHash>;
using SizeMap = std::map<int64_t, double>;

// ---- datasets and the workbook --------------------------------------------

struct Dataset {
  std::string name;
  OptText sql;
  OptText conn;
  OrderedMap<std::string, std::string> fields;  // name to "String" or "Number"
  OrderedMap<std::string, OptText> defaults;    // parameter defaults
  bool synthesised = false;                          // synthesised by the query panel reader
  OrderedMap<std::string, std::string> formula_defaults;  // parameters whose default is a formula: the formula
};
using DatasetMap = OrderedMap<std::string, Dataset>;
using DatasetMapPtr = std::shared_ptr<DatasetMap>;

// A dataset as a sheet's document holds it, prepared by the translation stage
// before the document is written: the SQL translated, the fields listed and
// the data source the connection maps to ("" for none).
struct PreparedDataset {
  std::string name;
  std::string data_source;
  std::string sql;
  OrderedMap<std::string, std::string> fields;
};

struct Sheet {
  std::string sheet;
  CellMap cells;
  SizeMap row_h;
  SizeMap col_w;
  IssueList issues;
  int64_t n_content = 0;
  // The size of rows and columns without an entry, when the template gives one.
  std::optional<double> row_default;
  std::optional<double> col_default;
};

// ---- query panel -----------------------------------------------------------

struct Position {
  int64_t x = 0;
  int64_t y = 0;
  int64_t width = 120;
  int64_t height = 28;
  bool operator==(const Position&) const = default;
};

struct QueryComponent {
  std::string id;
  std::string type;
  std::string label;
  std::string parameterName;
  Position position;
  Json props = Json::object();
  bool style = false;  // true: {"showLabel": true, "labelPosition": "left"}
};

struct ParamMeta {
  std::string datatype;  // "String", "Number", "Date" or "DateTime"
  OptText default_;      // the widget's default value (the record key is "default")
  bool default_expr = false;
  bool required = false;
};

struct DateOrderRule {
  std::string type = "dateOrder";
  std::string start;
  std::string end;
  std::string message;
};

struct QueryPanel {
  std::vector<QueryComponent> components;
  OrderedMap<std::string, ParamMeta> meta;
  bool delay = false;
  IssueList issues;
  std::set<std::string> ds_used;
  std::vector<DateOrderRule> validations;
};
using QueryPanelPtr = std::shared_ptr<const QueryPanel>;

struct TemplateModel {
  std::string name;
  DatasetMapPtr datasets = std::make_shared<DatasetMap>();
  std::vector<StylePtr> styles;
  std::vector<Sheet> sheets;
  QueryPanelPtr query;  // null when the workbook has no panel
};

// ---- conversion ------------------------------------------------------------

// The conversion settings: a JSON object (see default_config() in the driver).
using Config = Json;

using ParamMap = OrderedMap<std::string, OptText>;

// What the writer receives for one sheet, its datasets prepared by the
// translation stage. It owns the sheet's cell map (moved out of the
// template); the writer reads it and changes nothing in it.
struct SheetModel {
  std::string name;
  CellMap cells;
  SizeMap row_h;
  SizeMap col_w;
  DatasetMapPtr datasets = std::make_shared<DatasetMap>();
  std::vector<PreparedDataset> written_datasets;  // the translation stage's, in the order written
  ParamMap params;
  QueryPanelPtr query;
  OptText report_name;  // falls back to name when absent
  std::optional<double> row_default;  // the size of rows without an entry, when the template gives one
  std::optional<double> col_default;
};

// One row per sheet handled, or one per failed file.
struct ResultRow {
  enum class Kind { converted, skipped, failed };
  Kind kind = Kind::converted;
  std::string name;
  int64_t cells = 0;
  int64_t manual = 0;
  int64_t degraded = 0;
  IssueList issues;  // converted rows: manual and degraded findings, without repeats
  int64_t assumed_hl = 0;
  std::string error;  // failed rows
  OptText preview;    // converted rows: the path of the preview page, when one was written
  OptText source;     // added by the batch service
  OptText source_hash;  // added by the front ends: XXH3-128 of the template's bytes as converted

  bool ok() const { return kind != Kind::failed; }
  bool skipped() const { return kind == Kind::skipped; }
};
using ResultRows = std::vector<ResultRow>;

Json to_json(const Issue& issue);
Json to_json(const ResultRow& row);
// The query form's records as one-line JSON text, added to out: written
// straight from the record, since a page's form is written for every sheet.
void append_json(std::string& out, const QueryComponent& comp);
void append_json(std::string& out, const DateOrderRule& rule);

}  // namespace lorvex
