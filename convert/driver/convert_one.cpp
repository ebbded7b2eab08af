#include "convert/driver/convert_one.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "convert/driver/report.h"
#include "convert/driver/safe_name.h"
#include "convert/reader/errors.h"
#include "convert/reader/workbook.h"
#include "convert/text/utf8.h"
#include "convert/translate/sql.h"
#include "convert/writer/document.h"

namespace fs = std::filesystem;

namespace lorvex {

namespace {

std::string base_name(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join_path(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return (fs::path(dir) / name).string();
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void make_dirs(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error("无法创建目录 " + dir + ":" + ec.message());
}

ResultRow failed(std::string name, std::string error) {
  ResultRow row;
  row.kind = ResultRow::Kind::failed;
  row.name = std::move(name);
  row.error = std::move(error);
  return row;
}

}  // namespace

void write_text_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("无法写入文件 " + path + ":" + std::strerror(errno));
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int err = errno;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) throw std::runtime_error("无法写入文件 " + path + ":" + std::strerror(err ? err : errno));
}

ParamMap compute_params(const DatasetMap& datasets, const std::set<std::string>& used_ds) {
  ParamMap params;
  for (const std::string& name : used_ds) {
    const Dataset* ds = datasets.find(name);
    if (!ds) continue;
    for (const auto& [param, dflt] : ds->defaults) params.insert_new(param, dflt);
    for (const std::string& param : extract_sql_params(ds->sql.value_or(""))) params.insert_new(param, std::nullopt);
  }
  return params;
}

SheetModel make_sheet_model(const TemplateModel& model, Sheet& sheet, const std::string& report_name) {
  std::set<std::string> used;
  for (const auto& [pos, cell] : sheet.cells) {
    if (cell.dsName && !cell.dsName->empty()) used.insert(*cell.dsName);
  }
  SheetModel sm;
  sm.name = model.name;
  sm.params = compute_params(*model.datasets, used);
  if (model.query) {
    for (const auto& [name, meta] : model.query->meta) sm.params.insert_new(name, std::nullopt);
  }
  sm.cells = std::move(sheet.cells);
  sm.row_h = std::move(sheet.row_h);
  sm.col_w = std::move(sheet.col_w);
  sm.datasets = model.datasets;
  sm.query = model.query;
  sm.report_name = report_name;
  return sm;
}

SheetNames sheet_names(const std::string& template_name, const std::string& sheet_name, bool multi_sheet) {
  const std::string& T = template_name;
  const std::string& S = sheet_name;
  if (!multi_sheet) return {T, T, T};
  if (utf8::starts_with(S, T)) return {safe_name(S), S, S};
  return {T + "__" + safe_name(S), T + "_" + S, T + " / " + S};
}

std::vector<std::string> planned_documents(const std::string& path, const std::string& subdir) {
  TemplateModel model;
  try {
    model = parse_cpt(path);
  } catch (const XmlParseError&) {
    return {};
  }
  std::vector<const Sheet*> sheets;
  for (const Sheet& s : model.sheets) {
    if (s.n_content > 0) sheets.push_back(&s);
  }
  std::vector<std::string> out;
  for (const Sheet* sheet : sheets) {
    out.push_back(join_path(subdir, sheet_names(model.name, sheet->sheet, sheets.size() > 1).base + ".vrg"));
  }
  return out;
}

ResultRows convert_one(const std::string& path, const std::string& outdir, const Config& cfg,
                       const std::string& subdir, const std::string& overwrite) {
  TemplateModel model;
  try {
    model = parse_cpt(path);
  } catch (const XmlParseError& e) {
    return {failed(base_name(path), std::string("XML 解析失败:") + e.what())};
  }

  std::vector<Sheet*> sheets;
  for (Sheet& s : model.sheets) {
    if (s.n_content > 0) sheets.push_back(&s);
  }
  if (sheets.empty()) return {failed(model.name, "无内容 sheet")};
  bool multi = sheets.size() > 1;
  const std::string& T = model.name;

  std::string dest = subdir.empty() ? outdir : join_path(outdir, subdir);
  make_dirs(dest);

  ResultRows rows;
  for (Sheet* sheet : sheets) {
    auto [base, report_name, title] = sheet_names(T, sheet->sheet, multi);
    std::string target = join_path(dest, base + ".vrg");
    if (exists(target)) {
      if (overwrite == "skip") {
        ResultRow row;
        row.kind = ResultRow::Kind::skipped;
        row.name = join_path(subdir, base);
        rows.push_back(std::move(row));
        continue;
      }
      if (overwrite == "rename") {
        int k = 1;
        while (exists(join_path(dest, base + "_" + std::to_string(k) + ".vrg"))) ++k;
        base += "_" + std::to_string(k);
        target = join_path(dest, base + ".vrg");
      }
    }

    IssueList issues = sheet->issues;
    if (model.query) issues.insert(issues.end(), model.query->issues.begin(), model.query->issues.end());

    SheetModel sm = make_sheet_model(model, *sheet, report_name);
    std::string doc = map_to_xml(sm, cfg, issues);
    ReportText report = write_report(title, sm, issues);
    write_text_file(target, doc);
    write_text_file(join_path(dest, base + ".report.md"), report.text);

    ResultRow row;
    row.name = join_path(subdir, base);
    row.cells = report.cells;
    row.manual = report.manual;
    row.degraded = report.degraded;
    for (const Issue& i : distinct_issues(issues)) {
      if (i.level == "manual" || i.level == "degraded") row.issues.push_back(i);
    }
    for (const Issue& i : issues) {
      if (i.level == "info" && utf8::contains(i.msg, "按推定运算符语义")) ++row.assumed_hl;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace lorvex
