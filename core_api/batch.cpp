// The batch conversion service behind the desktop window.

#include "core_api/batch.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "convert/driver/archive.h"
#include "convert/driver/atomic_file.h"
#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "convert/driver/folder_lock.h"
#include "convert/driver/template_failure.h"
#include "convert/driver/folder_walk.h"
#include "convert/driver/manifest.h"
#include "convert/driver/preview_files.h"
#include "convert/driver/run_documents.h"
#include "convert/driver/template_pipeline.h"
#include "convert/model/settings_table.h"
#include "convert/reader/workbook.h"
#include "convert/text/json_text.h"
#include "convert/text/regex.h"
#include "convert/text/segments.h"
#include "convert/text/utf8.h"
#include "version/version.h"

namespace fs = std::filesystem;

namespace lorvex {

namespace {

constexpr const char* kZipName = "orvane-reports.zip";

// The templates of an input folder, each under mirror and its folder below top.
void walk_folder(const std::string& top, const std::string& mirror, std::set<InputPair>& out) {
  walk_files(top, [&](const WalkedFile& file) {
    if (!is_template_name(file.name)) return;
    out.emplace(join_folder(file.dir, file.name), file.rel.empty() ? mirror : mirror + "/" + file.rel);
  });
}

// The whole file as text with undecodable bytes replaced; nullopt when it
// cannot be opened or read.
std::optional<std::string> read_text(const std::string& path) {
  try {
    return utf8::sanitize(read_template_file(path));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void scan_text(std::string_view text, std::set<std::string>& names) {
  static const Regex kDatabaseNamePattern(R"(<DatabaseName>\s*(?:<!\[CDATA\[)?(.*?)(?:\]\]>)?\s*</DatabaseName>)",
                                Regex::dotall);
  static constexpr std::string_view kOpen = "<DatabaseName>";
  static constexpr std::string_view kClose = "</DatabaseName>";
  // A match always ends at the first closing tag after its opening tag, so the
  // pattern is run on that window only: a file full of unclosed tags then costs
  // one pass instead of one pass per tag.
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t open = text.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    std::size_t close = text.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    std::string_view window = text.substr(open, close + kClose.size() - open);
    std::optional<Match> m = kDatabaseNamePattern.match_at(window, 0);
    if (!m) {
      pos = open + 1;
      continue;
    }
    std::string name = utf8::trim(m->str(1));
    if (!name.empty()) names.insert(std::move(name));
    pos = open + m->end();
  }
}

std::set<std::string> scan_pairs(const std::vector<InputPair>& pairs) {
  std::set<std::string> names;
  std::set<std::string> seen;
  for (const auto& [path, subdir] : pairs) {
    if (!seen.insert(path).second) continue;
    std::optional<std::string> text = read_text(path);
    if (text) scan_text(*text, names);
  }
  return names;
}

Json changes_json(const RunChanges& changes) {
  Json j = Json::object();
  j["new"] = changes.count(Change::fresh);
  j["changed"] = changes.count(Change::changed);
  j["unchanged"] = changes.count(Change::unchanged);
  Json removed = Json::array();
  for (const RemovedSource& r : changes.removed) {
    Json entry = Json::object();
    entry["source"] = r.source;
    entry["documents"] = r.documents;
    removed.push_back(std::move(entry));
  }
  j["removed"] = std::move(removed);
  return j;
}

std::string shown(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

void make_output_folder(const std::string& outdir) {
  std::error_code ec;
  fs::create_directories(outdir, ec);
  if (!ec && !fs::is_directory(outdir, ec)) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) throw std::runtime_error("无法创建目录 " + outdir + ":" + ec.message());
}

}  // namespace

Json to_json(const BatchResult& r) {
  Json j = Json::object();
  j["files"] = r.files;
  j["reports"] = r.reports;
  j["ok"] = r.ok;
  j["failed"] = r.failed;
  j["skipped"] = r.skipped;
  j["unmapped"] = r.unmapped;
  j["zip"] = r.zip ? Json(*r.zip) : Json(nullptr);
  Json rows = Json::array();
  for (std::size_t i = 0; i < r.results.size(); ++i) {
    rows.push_back(to_json(r.results[i]));
    if (r.changes) rows.back()["change"] = change_name(r.changes->rows[i]);
  }
  j["results"] = std::move(rows);
  if (r.has_issues_member) j["issues"] = r.issues ? to_json(*r.issues) : Json(nullptr);
  if (r.preview) j["preview"] = *r.preview;
  if (r.left > 0) {
    j["cancelled"] = true;
    j["left"] = r.left;
  }
  if (r.changes) j["changes"] = changes_json(*r.changes);
  if (!r.zip_left_out.empty()) {
    Json left_out = Json::array();
    for (const EarlierDocument& doc : r.zip_left_out) {
      Json entry = Json::object();
      entry["document"] = doc.rel;
      entry["same_name_as"] = doc.same_name_as;
      left_out.push_back(std::move(entry));
    }
    j["zip_left_out"] = std::move(left_out);
  }
  return j;
}

std::string absolute_normal(const std::string& path) {
  std::string full = path;
  if (full.empty() || full[0] != '/') full = join_folder(fs::current_path().string(), full);
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string mirror_name(const std::string& folder) {
  std::string last = last_segment(folder, '/');
  return last.empty() ? "report" : last;
}

std::vector<InputPair> list_cpt(const std::vector<std::string>& inputs) {
  std::set<InputPair> pairs;
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    std::string path = absolute_normal(input);
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      walk_folder(path, mirror_name(path), pairs);
    } else if (is_template_name(path) && fs::is_regular_file(path, ec)) {
      pairs.emplace(path, "");
    }
  }
  return {pairs.begin(), pairs.end()};
}

InputKind input_kind(const std::string& path) {
  if (path.empty()) return InputKind::missing;
  std::string full = absolute_normal(path);
  std::error_code ec;
  if (fs::is_directory(full, ec)) return InputKind::folder;
  if (is_template_name(full) && fs::is_regular_file(full, ec)) return InputKind::cpt;
  return fs::exists(full, ec) ? InputKind::other : InputKind::missing;
}

std::vector<std::string> existing_documents(const std::vector<std::string>& inputs, const std::string& outdir) {
  std::set<std::string> found;
  if (outdir.empty()) return {};
  // Reading a template costs about as much as converting it, so only templates
  // whose destination folder holds any document at all are read.
  std::map<std::string, bool> folder_has_documents;
  auto has_documents = [&](const fs::path& dir) {
    auto [it, fresh] = folder_has_documents.emplace(dir.string(), false);
    if (fresh) {
      std::vector<fs::directory_entry> entries = folder_entries(dir);
      it->second = std::any_of(entries.begin(), entries.end(),
                               [](const fs::directory_entry& e) { return e.path().extension() == ".vrg"; });
    }
    return it->second;
  };
  for (const auto& [path, subdir] : list_cpt(inputs)) {
    if (!has_documents(fs::path(outdir) / subdir)) continue;
    std::vector<std::string> planned;
    try {
      planned = planned_documents(path, subdir);
    } catch (...) {
      continue;  // such a template ends as a failed row and writes nothing
    }
    for (std::string& doc : planned) {
      std::error_code ec;
      if (fs::exists(fs::path(outdir) / doc, ec)) found.insert(std::move(doc));
    }
  }
  return {found.begin(), found.end()};
}

std::vector<std::string> scan_connections(const std::vector<std::string>& inputs) {
  std::set<std::string> names = scan_pairs(list_cpt(inputs));
  return {names.begin(), names.end()};
}

Json normalize_conn_map(const Json& conn_map) {
  Json out = Json::object();
  if (!json_truthy(conn_map)) return out;
  if (!conn_map.is_object()) throw std::invalid_argument("连接映射不是对象:" + shown(conn_map));
  for (auto it = conn_map.begin(); it != conn_map.end(); ++it) {
    const Json& target = connection_target_value(it.value());
    if (!json_truthy(target)) continue;
    if (!target.is_string()) {
      throw std::invalid_argument("连接「" + it.key() + "」的映射不是文本:" + shown(target));
    }
    std::string trimmed = utf8::trim(target.get_ref<const std::string&>());
    if (!trimmed.empty()) out[it.key()] = std::move(trimmed);
  }
  return out;
}

namespace {

// The service's _summary.md (with skipped rows); ok, skipped and failed are the
// sizes of the three classes of rows. A cancelled batch (left > 0) ends it with
// a line that says how many files were left.
void write_service_summary(const std::string& outdir, const ResultRows& results, int64_t ok, int64_t skipped,
                           int64_t failed, int64_t left) {
  std::string t = "# 批量转换汇总\n\n成功 " + std::to_string(ok) + " / 跳过 " + std::to_string(skipped) + " / 失败 " +
                  std::to_string(failed) + "\n\n| 报表 | 单元格 | 待人工 | 降级 | 状态 |\n|---|---|---|---|---|\n";
  for (const ResultRow& r : results) {
    if (!r.ok()) {
      t += "| " + r.name + " | - | - | - | ✗ " + r.error + " |\n";
    } else if (r.skipped()) {
      t += "| " + r.name + " | - | - | - | ⏭ 跳过(已存在) |\n";
    } else {
      t += "| " + r.name + " | " + std::to_string(r.cells) + " | " + std::to_string(r.manual) + " | " +
           std::to_string(r.degraded) + " | ✓ |\n";
    }
  }
  if (left > 0) t += "\n已取消:还有 " + std::to_string(left) + " 个文件未转换\n";
  // Row names come from file names, which need not be UTF-8.
  write_file_atomically((fs::path(outdir) / "_summary.md").string(), utf8::sanitize(std::move(t)));
}

// Tells progress (when given) how far the batch is after done of its pairs.
void report_progress(const ProgressFn& progress, const std::vector<InputPair>& pairs, int64_t done) {
  if (!progress) return;
  const auto total = static_cast<int64_t>(pairs.size());
  BatchProgress p;
  p.done = done;
  p.total = total;
  if (done > 0) p.finished = pairs[done - 1].first;
  if (done < total) p.current = pairs[done].first;
  try {
    progress(p);
  } catch (...) {
    // The page's progress display must never stop a batch.
  }
}

// Tells progress (when given) which finishing step starts.
void report_phase(const ProgressFn& progress, int64_t done, int64_t total, const std::vector<const char*>& steps,
                  std::size_t index) {
  if (!progress) return;
  BatchProgress p;
  p.done = done;
  p.total = total;
  p.phase = steps[index];
  p.step = static_cast<int64_t>(index) + 1;
  p.steps = static_cast<int64_t>(steps.size());
  try {
    progress(p);
  } catch (...) {
    // The page's progress display must never stop a batch.
  }
}

// Converts the pairs in order, each as each with its path and sub-folder, until
// cancel is requested; a failure becomes its template's failed row, and
// written records the documents. Returns how many templates were converted.
int64_t convert_pairs(const std::vector<InputPair>& pairs, const ConversionJob& each, unsigned jobs,
                      const ProgressFn& progress, const CancelToken* cancel, ResultRows& results, RunOutputs& written) {
  std::vector<ConversionJob> work(pairs.size(), each);
  for (std::size_t i = 0; i < pairs.size(); ++i) std::tie(work[i].path, work[i].subdir) = pairs[i];
  report_progress(progress, pairs, 0);
  int64_t done = 0;
  TemplatePipeline pipeline(std::move(work), jobs ? jobs : default_jobs());
  for (const auto& [path, subdir] : pairs) {
    if (cancel && cancel->requested()) break;
    ResultRows rows;
    std::optional<std::string> hash;
    try {
      PreparedTemplate prepared = pipeline.next(written);
      hash = prepared.source_hash;
      rows = commit_template(pipeline.job(static_cast<std::size_t>(done)), std::move(prepared), written);
    } catch (...) {
      // The window's batch always goes on to the next template.
      rows = rows_after_failure(path, std::current_exception(), true);
    }
    for (ResultRow& row : rows) {
      row.source = path;
      row.source_hash = hash;
      results.push_back(std::move(row));
    }
    report_progress(progress, pairs, ++done);
  }
  return done;
}

// The manifest an earlier batch or lorvex-import left in the output folder;
// one that cannot be read is replaced by this batch's without a comparison.
std::optional<Manifest> earlier_manifest(const std::string& outdir) {
  const std::string path = (fs::path(outdir) / kRunManifestName).string();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  try {
    return read_manifest(path);
  } catch (const ManifestError&) {
    return std::nullopt;
  }
}

const char* row_status(const ResultRow& row) {
  if (!row.ok()) return "failed";
  return row.skipped() ? "skipped" : "converted";
}

// Compares the batch with the earlier manifest (when there is one) and writes
// the batch's own: the template hash, status and document of every row, the
// settings and the converter it ran with, and what changed.
void keep_manifest(const std::string& outdir, const std::vector<InputPair>& pairs, const Settings& settings,
                   const std::optional<Manifest>& before, BatchResult& result) {
  std::string version = "unknown";
  try {
    version = full_version();
  } catch (...) {
    // Without a version the next batch finds every template changed.
  }
  const std::string settings_digest = settings_hash(settings);
  std::vector<RunRow> now;
  for (const ResultRow& row : result.results) now.push_back({row.source.value_or(""), row.source_hash, row.name, row_status(row)});
  std::vector<std::string> listed;
  for (const auto& pair : pairs) listed.push_back(pair.first);
  if (before) result.changes = compare_runs(*before, now, listed, version, settings_digest);

  Json record = Json::object();
  record["tool"] = "lorvex-converter";
  record["version"] = version;
  record["settings_hash"] = settings_digest;
  record["output"] = absolute_normal(outdir);
  Json rows = Json::array();
  for (std::size_t i = 0; i < now.size(); ++i) {
    const ResultRow& row = result.results[i];
    Json j = Json::object();
    j["source"] = now[i].source;
    j["source_hash"] = now[i].source_hash ? Json(*now[i].source_hash) : Json(nullptr);
    j["name"] = row.name;
    j["status"] = now[i].status;
    if (result.changes) j["change"] = change_name(result.changes->rows[i]);
    j["document"] = row.ok() ? Json(join_folder(absolute_normal(outdir), row.name + ".vrg")) : Json(nullptr);
    rows.push_back(std::move(j));
  }
  record["rows"] = std::move(rows);
  if (result.changes) record["changes"] = changes_json(*result.changes);
  write_file_atomically((fs::path(outdir) / kRunManifestName).string(),
                        record.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

// The converted, skipped and failed rows of the result, counted.
void count_outcomes(BatchResult& result) {
  for (const ResultRow& row : result.results) {
    if (!row.ok()) {
      ++result.failed;
    } else if (row.skipped()) {
      ++result.skipped;
    } else {
      ++result.ok;
    }
  }
}

}  // namespace

BatchResult run_conversion(const std::vector<std::string>& inputs, const std::string& outdir, const Json& conn_map,
                           OverwritePolicy overwrite, bool make_zip, const ProgressFn& progress,
                           const CancelToken* cancel, bool preview, unsigned jobs, bool keep_source_alignment) {
  if (outdir.empty()) throw std::runtime_error("未指定输出目录");
  Config cfg = default_config();
  cfg["connection_map"] = normalize_conn_map(conn_map);
  cfg["keep_source_alignment"] = keep_source_alignment;
  const Settings settings = read_settings(cfg);
  make_output_folder(outdir);
  const OutputFolderLock lock(outdir);

  BatchResult result;
  std::vector<InputPair> pairs = list_cpt(inputs);
  if (pairs.empty()) return result;
  // Read before this batch replaces it.
  std::optional<Manifest> before = earlier_manifest(outdir);

  for (const std::string& name : scan_pairs(pairs)) {
    if (!settings.connection_map.contains(name)) result.unmapped.push_back(name);
  }

  const auto total = static_cast<int64_t>(pairs.size());
  const ConversionJob each{"", outdir, "", &settings, overwrite, preview};
  RunOutputs written;
  const int64_t done = convert_pairs(pairs, each, jobs, progress, cancel, result.results, written);
  result.left = total - done;

  // A cancelled batch always leaves a summary, so an older one cannot pass for it.
  // A batch that skipped every template wrote nothing new: it leaves the
  // summary alone like the digest, whose findings stay those of the run that
  // wrote the documents, so the two never tell of different runs.
  const bool all_skipped = std::all_of(result.results.begin(), result.results.end(),
                                       [](const ResultRow& row) { return row.ok() && row.skipped(); });
  const bool summary = (result.results.size() > 1 && !all_skipped) || result.left > 0;
  std::vector<const char*> steps;
  if (make_zip) steps.push_back("打包");
  if (summary) steps.push_back("写汇总");
  steps.push_back("写问题清单");
  if (preview) steps.push_back("写预览索引");
  std::size_t step = 0;

  if (make_zip) {
    report_phase(progress, done, total, steps, step++);
    std::string zip_path = (fs::path(outdir) / kZipName).string();
    OutputDocuments documents = output_documents(outdir, written);
    write_vrg_archive(outdir, zip_path, documents.to_pack);
    result.zip = zip_path;
    for (EarlierDocument& doc : documents.earlier) {
      if (!doc.same_name_as.empty()) result.zip_left_out.push_back(std::move(doc));
    }
  }

  count_outcomes(result);
  result.files = total;
  result.reports = static_cast<int64_t>(result.results.size());
  if (summary) {
    report_phase(progress, done, total, steps, step++);
    write_service_summary(outdir, result.results, result.ok, result.skipped, result.failed, result.left);
  }
  report_phase(progress, done, total, steps, step++);
  result.issues = write_issues_report(outdir, result.results);
  result.has_issues_member = true;
  if (preview) {
    report_phase(progress, done, total, steps, step++);
    result.preview = write_preview_index(outdir, result.results);
  }
  keep_manifest(outdir, pairs, settings, before, result);
  return result;
}

ReportPackage pack_reports(const std::string& outdir, bool changed_only) {
  if (outdir.empty()) throw std::runtime_error("未指定输出目录");
  const OutputFolderLock lock(outdir);
  ReportPackage package;
  package.zip = (fs::path(outdir) / kZipName).string();
  if (!changed_only) {
    std::vector<std::string> all = list_vrg_documents(outdir);
    write_vrg_archive(outdir, package.zip, all);
    package.reports = static_cast<int64_t>(all.size());
    return package;
  }
  Json record;
  try {
    std::ifstream in(fs::path(outdir) / kRunManifestName, std::ios::binary);
    record = Json::parse(in);
  } catch (const Json::exception&) {
    record = nullptr;
  }
  if (!record.is_object() || !record.contains("changes") || !record["rows"].is_array()) {
    throw std::runtime_error("输出目录中没有与上次比较的记录:" + outdir);
  }
  const fs::path root = absolute_normal(outdir);
  std::vector<std::string> delta;
  for (const Json& row : record["rows"]) {
    const Json change = row.value("change", Json());
    const Json document = row.value("document", Json());
    if (row.value("status", Json()) != "converted" || !document.is_string()) continue;
    if (change != "new" && change != "changed") continue;
    fs::path rel = fs::path(document.get<std::string>()).lexically_relative(root);
    std::error_code ec;
    if (rel.empty() || *rel.begin() == ".." || !fs::is_regular_file(root / rel, ec)) continue;
    delta.push_back(rel.string());
  }
  write_vrg_archive(outdir, package.zip, delta);
  package.reports = static_cast<int64_t>(delta.size());
  return package;
}

}  // namespace lorvex
