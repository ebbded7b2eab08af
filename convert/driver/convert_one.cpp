// Converting one template into its documents and conversion reports.

#include "convert/driver/convert_one.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "convert/driver/atomic_file.h"
#include "convert/driver/folder_walk.h"
#include "convert/driver/manifest.h"
#include "convert/driver/preview_files.h"
#include "convert/driver/report.h"
#include "convert/driver/safe_name.h"
#include "convert/driver/shown_name.h"
#include "convert/driver/template_failure.h"
#include "convert/model/cell_datasets.h"
#include "convert/reader/workbook.h"
#include "convert/text/segments.h"
#include "convert/text/utf8.h"
#include "convert/translate/datasets.h"
#include "convert/translate/sql.h"
#include "convert/writer/document.h"

namespace fs = std::filesystem;

namespace lorvex {

namespace {

// No file name may be longer; every file named after a base name ends in
// ".vrg", ".report.md" or, the longest, ".preview.html". Names leave room for
// a preview whether or not the run writes one, so that runs with and without
// previews give a document the same name.
constexpr std::size_t kNameMax = 255;
constexpr std::string_view kLongestSuffix = kPreviewSuffix;

std::string base_name(const std::string& path) { return last_segment(path, '/'); }

// The sheets a template writes, in order: those that hold content. Model is
// the template's model, const or not, and the pointers follow suit.
template <class Model>
auto content_sheets(Model& model) {
  std::vector<decltype(&model.sheets.front())> out;
  for (auto& sheet : model.sheets) {
    if (sheet.n_content > 0) out.push_back(&sheet);
  }
  return out;
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Makes dir and any missing parents by trying mkdir first: an output folder
// usually does not exist yet and its parent does, so this costs one call where
// looking before each step cost three. False on anything unusual, which
// make_dirs leaves to the library to make or to explain.
bool make_missing_dirs(const std::string& dir) {
  auto made_or_there = [&dir] {
    if (::mkdir(dir.c_str(), 0777) == 0) return true;
    struct stat st;
    return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  };
  if (dir.empty()) return false;
  if (made_or_there()) return true;
  if (errno != ENOENT) return false;
  const std::size_t slash = dir.find_last_of('/', dir.size() - 2);
  if (slash == std::string::npos || slash == 0) return false;
  return make_missing_dirs(dir.substr(0, slash)) && made_or_there();
}

void make_dirs(const std::string& dir) {
  if (make_missing_dirs(dir)) return;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw WriteError("无法创建目录 " + dir + ":" + ec.message());
}

void make_dirs(const std::string& dir, OutputFolders* folders) {
  if (folders) {
    folders->make(dir);
  } else {
    make_dirs(dir);
  }
}

// Why the file at path is not read as a template, or nullopt when it is a
// regular file (through symbolic links) or cannot be looked at: reading then
// fails with the system's own reason. A FIFO would block the run for good.
std::optional<std::string> not_a_regular_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    struct stat link;
    if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      return "符号链接指向的文件不存在";
    }
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISFIFO(st.st_mode)) return "不是普通文件(命名管道)";
  if (S_ISDIR(st.st_mode)) return "不是普通文件(目录)";
  if (S_ISSOCK(st.st_mode)) return "不是普通文件(套接字)";
  return "不是普通文件(设备)";
}

// The base name followed by suffix, the base cut back on a character boundary
// so that the name with the longest suffix fits the file system.
std::string fitted(const std::string& base, const std::string& suffix) {
  const std::size_t budget = kNameMax - kLongestSuffix.size() - suffix.size();
  if (base.size() <= budget) return base + suffix;
  std::size_t end = 0;
  for (std::size_t next = 0; next < base.size();) {
    utf8::decode(base, next);
    if (next > budget) break;
    end = next;
  }
  return base.substr(0, end) + suffix;
}

struct Choice {
  std::string base;
  bool skip = false;
  bool operator==(const Choice&) const = default;
};

// The base name a sheet's files get. A name is taken when this run has written
// it, and, under "skip" and "rename", also when a document of that name
// exists; "overwrite" replaces the documents of earlier runs. A taken name is
// skipped under "skip" and otherwise gives way to the first untaken BASE_k.
template <class WrittenByRun>
Choice choose_base(const std::string& dest, const std::string& base, OverwritePolicy policy,
                   const WrittenByRun& written_by_run) {
  const bool keep_existing = policy != OverwritePolicy::overwrite;
  auto taken = [&](const std::string& name) {
    std::string target = join_folder(dest, name + ".vrg");
    return written_by_run(target) || (keep_existing && exists(target));
  };
  std::string name = fitted(base, "");
  if (!taken(name)) return {name};
  if (policy == OverwritePolicy::skip) return {name, true};
  for (int64_t k = 1;; ++k) {
    name = fitted(base, "_" + std::to_string(k));
    if (!taken(name)) return {name};
  }
}

ResultRow converted_row(const std::string& subdir, const std::string& base, const ReportText& report,
                        const IssueList& issues) {
  ResultRow row;
  row.name = join_folder(subdir, base);
  row.cells = report.cells;
  row.manual = report.manual;
  row.degraded = report.degraded;
  for (const Issue& i : distinct_issues(issues)) {
    if (is_manual(i) || is_degraded(i)) row.issues.push_back(i);
  }
  for (const Issue& i : issues) {
    if (is_info(i) && utf8::contains(i.msg, "按推定运算符语义")) ++row.assumed_hl;
  }
  return row;
}

// Converts one sheet into its prepared record, the document streamed into a
// temporary file beside its target.
PreparedSheet prepare_sheet(const ConversionJob& job, const TemplateModel& model, Sheet& sheet,
                            const SheetNames& names, const std::string& dest, Choice choice) {
  PreparedSheet out;
  out.wanted = names.base;
  out.base = std::move(choice.base);
  out.skip = choice.skip;
  if (out.skip) {
    out.row.kind = ResultRow::Kind::skipped;
    out.row.name = join_folder(job.subdir, out.base);
    return out;
  }
  IssueList issues = sheet.issues;
  if (model.query) issues.insert(issues.end(), model.query->issues.begin(), model.query->issues.end());
  SheetModel sm = make_sheet_model(model, sheet, names.report_name);
  const IssueList dataset_findings = prepare_datasets(sm, *job.settings);
  WrittenGrid written;
  // The document waits beside its target, in a folder made before the batch
  // began (or by prepare_template), under a hidden name.
  AtomicFile& document = out.document.emplace(join_folder(dest, out.base + ".vrg"));
  // The report counts the sheet as read, so it is tallied before the document
  // may take the sheet's cells over.
  const SheetTally tally = tally_sheet(sm);
  auto to_document = [&document](std::string_view piece) { document.write(piece); };
  if (job.preview) {
    write_document(sm, *job.settings, issues, to_document, &written);
  } else {
    write_document(std::move(sm), *job.settings, issues, to_document);
  }
  // Prepared first, the datasets' findings still follow the document's own,
  // where the reports have always listed them.
  issues.insert(issues.end(), dataset_findings.begin(), dataset_findings.end());
  ReportText report = write_report(names.title, tally, issues);
  // A template's name comes from its file name, which need not be UTF-8.
  out.report = utf8::sanitize(report.text);
  if (job.preview) {
    out.page = render_preview_page(sheet_preview({names.title, sheet.sheet, out.base, preview_index_href(job.subdir)},
                                                 report, sm, written, issues, *job.settings));
  }
  out.row = converted_row(job.subdir, out.base, report, issues);
  return out;
}

// Whether every planned name and skip decision holds now that the run's
// earlier templates have their files.
bool plans_hold(const ConversionJob& job, const PreparedTemplate& prepared, const RunOutputs& run) {
  std::unordered_set<std::string> planned;
  auto written = [&](const std::string& target) { return run.has(target) || planned.count(name_key(target)) != 0; };
  for (const PreparedSheet& sheet : prepared.sheets) {
    Choice now = choose_base(prepared.dest, sheet.wanted, job.overwrite, written);
    if (now != Choice{sheet.base, sheet.skip}) return false;
    if (!now.skip) planned.insert(name_key(join_folder(prepared.dest, now.base + ".vrg")));
  }
  return true;
}

}  // namespace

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
  SheetModel sm;
  sm.name = model.name;
  sm.params = compute_params(*model.datasets, cell_datasets(sheet.cells));
  if (model.query) {
    for (const auto& [name, meta] : model.query->meta) sm.params.insert_new(name, std::nullopt);
  }
  sm.cells = std::move(sheet.cells);
  sm.row_h = std::move(sheet.row_h);
  sm.col_w = std::move(sheet.col_w);
  sm.row_default = sheet.row_default;
  sm.col_default = sheet.col_default;
  sm.datasets = model.datasets;
  sm.query = model.query;
  sm.report_name = report_name;
  return sm;
}

SheetNames sheet_names(const std::string& template_name, const std::string& sheet_name, bool multi_sheet) {
  const std::string& tpl = template_name;
  const std::string& sheet = sheet_name;
  // A file name may hold a newline; the files named after it may not, and
  // the report's title keeps to its line.
  const std::string file_tpl = controls_to_underscore(tpl);
  if (!multi_sheet) return {file_tpl, tpl, escape_controls(tpl)};
  if (utf8::starts_with(sheet, tpl)) return {safe_name(sheet), sheet, escape_controls(sheet)};
  return {file_tpl + "__" + safe_name(sheet), tpl + "_" + sheet, escape_controls(tpl + " / " + sheet)};
}

std::vector<std::string> planned_documents(const std::string& path, const std::string& subdir) {
  TemplateModel model;
  try {
    model = parse_cpt(path);
  } catch (...) {
    // A template that is its own failed row whatever the run writes nothing.
    if (failed_row(path, std::current_exception(), false)) return {};
    throw;
  }
  const auto sheets = content_sheets(std::as_const(model));
  std::vector<std::string> out;
  for (const Sheet* sheet : sheets) {
    out.push_back(join_folder(subdir, fitted(sheet_names(model.name, sheet->sheet, sheets.size() > 1).base, "") + ".vrg"));
  }
  return out;
}

ResultRows convert_one(const std::string& path, const std::string& outdir, const Settings& settings,
                       const std::string& subdir, OverwritePolicy overwrite, bool preview) {
  RunOutputs run;
  return convert_one(path, outdir, settings, subdir, overwrite, run, preview);
}

void OutputFolders::make(const std::string& dir, bool tidy) {
  std::lock_guard<std::mutex> lock(mutex_);
  make_locked(dir, tidy);
}

void OutputFolders::try_make(const std::string& dir, bool tidy) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    make_locked(dir, tidy);
  } catch (const std::exception&) {
  }
}

void OutputFolders::make_locked(const std::string& dir, bool tidy) {
  if (made_.count(dir)) return;
  // The folders missing now, outermost last, are the ones this run makes.
  std::vector<std::string> missing;
  for (std::string at = dir; !at.empty() && !exists(at);) {
    missing.push_back(at);
    const std::size_t slash = at.find_last_of('/', at.size() - 2);
    if (slash == std::string::npos || slash == 0) break;
    at.resize(slash);
  }
  make_dirs(dir);
  created_.insert(created_.end(), missing.rbegin(), missing.rend());
  made_.insert(dir);
  // A folder this run has just made holds nothing a killed run left; looking
  // costs every new folder five calls into the system on the ordered thread.
  const bool made_now = !missing.empty();
  if (tidy && !made_now) remove_stale_temporaries(dir);
}

void OutputFolders::remove_empty_made() {
  std::lock_guard<std::mutex> lock(mutex_);
  // rmdir removes only an empty folder; one that holds anything stays.
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) ::rmdir(it->c_str());
  created_.clear();
}

ResultRows convert_one(const std::string& path, const std::string& outdir, const Settings& settings,
                       const std::string& subdir, OverwritePolicy overwrite, RunOutputs& run, bool preview) {
  ConversionJob job{path, outdir, subdir, &settings, overwrite, preview};
  try {
    return commit_template(job, prepare_template(job, &run), run);
  } catch (...) {
    // A run of its own: a failure that is not the template's row ends it.
    if (std::optional<ResultRow> row = failed_row(path, std::current_exception(), false)) return {std::move(*row)};
    throw;
  }
}

PreparedTemplate prepare_template(const ConversionJob& job, const RunOutputs* run) {
  PreparedTemplate out;
  const std::string& path = job.path;
  try {
    if (auto why = not_a_regular_file(path)) throw NothingToConvert(base_name(path), *why);
    // Hashed here, where the bytes are read anyway, and on the worker's thread.
    std::string bytes = read_template_file(path);
    out.source_hash = content_hash(bytes);
    TemplateModel model = parse_cpt_bytes(std::move(bytes), template_name(path));
    const auto sheets = content_sheets(model);
    if (sheets.empty()) throw NothingToConvert(model.name, "无内容 sheet");
    const bool multi = sheets.size() > 1;
    out.dest = job.subdir.empty() ? job.outdir : join_folder(job.outdir, job.subdir);
    make_dirs(out.dest, job.folders);

    // Earlier sheets of this template count as written by the run.
    std::unordered_set<std::string> planned;
    auto written = [&](const std::string& target) {
      return (run && run->has(target)) || planned.count(name_key(target)) != 0;
    };
    for (Sheet* sheet : sheets) {
      SheetNames names = sheet_names(model.name, sheet->sheet, multi);
      Choice choice = choose_base(out.dest, names.base, job.overwrite, written);
      if (!choice.skip) planned.insert(name_key(join_folder(out.dest, choice.base + ".vrg")));
      out.sheets.push_back(prepare_sheet(job, model, *sheet, names, out.dest, std::move(choice)));
    }
  } catch (...) {
    out.failure = std::current_exception();
  }
  return out;
}

ResultRows commit_template(const ConversionJob& job, PreparedTemplate prepared, RunOutputs& run) {
  // Planned while earlier templates were still open: convert again, now that
  // what the run has written is known, when a name no longer holds.
  if (!plans_hold(job, prepared, run)) prepared = prepare_template(job, &run);

  if (!prepared.dest.empty()) {
    if (job.folders) {
      job.folders->make(prepared.dest, true);
    } else {
      make_dirs(prepared.dest);
    }
  }
  ResultRows rows;
  for (PreparedSheet& sheet : prepared.sheets) {
    if (!sheet.skip) {
      const std::string target = join_folder(prepared.dest, sheet.base + ".vrg");
      run.add(target);
      sheet.document->commit(target);
      write_file_atomically(join_folder(prepared.dest, sheet.base + ".report.md"), sheet.report);
      if (job.preview) {
        sheet.row.preview = join_folder(prepared.dest, sheet.base + kPreviewSuffix);
        write_file_atomically(*sheet.row.preview, sheet.page);
      }
    }
    rows.push_back(std::move(sheet.row));
  }
  if (prepared.failure) std::rethrow_exception(prepared.failure);
  return rows;
}

}  // namespace lorvex
