// The command line lorvex-import.

#include "convert/driver/cli.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "convert/driver/archive.h"
#include "convert/driver/atomic_file.h"
#include "convert/driver/config.h"
#include "convert/driver/convert_one.h"
#include "convert/driver/template_failure.h"
#include "convert/driver/digest.h"
#include "convert/driver/folder_lock.h"
#include "convert/driver/folder_walk.h"
#include "convert/driver/manifest.h"
#include "convert/driver/preview_files.h"
#include "convert/driver/progress_line.h"
#include "convert/driver/template_pipeline.h"
#include "convert/driver/report.h"
#include "convert/driver/run_changes.h"
#include "convert/driver/run_documents.h"
#include "convert/driver/run_targets.h"
#include "convert/driver/shown_name.h"
#include "convert/driver/start_on_another_core.h"
#include "convert/driver/stop_signal.h"
#include "convert/text/utf8.h"
#include "version/version.h"

namespace fs = std::filesystem;

namespace lorvex {

namespace {

// The full version text, or "unknown" when it cannot be had; never fails.
std::string tool_version() {
  try {
    return full_version();
  } catch (...) {
    return "unknown";
  }
}

constexpr const char* kProg = "lorvex-import";
constexpr const char* kUsage =
    "usage: lorvex-import [-h] [-o OUT] [-c CONFIG] [--zip ZIP] [-k] [--preview] [-j JOBS] [--json JSON] [-q] "
    "[--since SINCE] [--zip-all] [--version] input";

void print_help() {
  std::cout << kUsage << "\n\n"
            << "帆软 .cpt → velmo-report 网格报表转换器\n\n"
            << "positional arguments:\n"
            << "  input                 单个 .cpt 文件或目录\n\n"
            << "options:\n"
            << "  -h, --help            show this help message and exit\n"
            << "  -o OUT, --out OUT     输出目录(默认 ./out)\n"
            << "  -c CONFIG, --config CONFIG\n"
            << "                        配置 JSON(连接映射等)\n"
            << "  --zip ZIP             把转出的 .vrg 按目录树打包到此 zip,供报表系统 /import 一次性批量导入\n"
            << "  -k, --keep-going      某个模板转换出错时记为失败行并继续(默认在第一处出错时停止)\n"
            << "  --preview             每张报表旁另写 NAME.preview.html(源模板与转换结果并排对照),\n"
            << "                        输出目录另写批量索引 _preview.html\n"
            << "  -j JOBS, --jobs JOBS  同时转换的模板数(默认为处理器核数;结果与 1 完全相同)\n"
            << "  --json JSON           把本次运行的结果写成 JSON 文件,供脚本和流水线读取\n"
            << "  -q, --quiet           不在终端上显示进度\n"
            << "  --since SINCE         与上次运行的 JSON 记录(--json 或输出目录里的 _run.json)比较:\n"
            << "                        每张报表标出新增/已变更,列出已移除的模板,--zip 只打包新增和已变更的报表\n"
            << "  --zip-all             与 --since 同用时 --zip 仍打包全部报表\n"
            << "  --version             show program's version number and exit\n";
}

std::string cancelled_line(int64_t left) { return "已取消:还有 " + std::to_string(left) + " 个文件未转换"; }

int usage_error(const std::string& msg) {
  std::cerr << kUsage << "\n" << kProg << ": error: " << msg << "\n";
  return 2;
}

// A document of the output folder that this run did not write: left by an
// earlier run, perhaps by a template that failed this time. The archive holds
// it unless the run wrote a document of the same name but for letter case or
// Unicode normalisation.
struct OlderDocument {
  std::string rel;            // below the output folder
  std::string failed_source;  // the template of this run that failed and would have written it, or ""
  std::string same_name_as;   // that document of the run, below the output folder, or ""
};

struct ArchiveContents {
  std::vector<std::string> to_pack;  // below the output folder, in walk order
  std::vector<OlderDocument> older;
};

ArchiveContents archive_contents(const std::string& outdir, const RunOutputs& written,
                                 const std::vector<std::pair<std::string, std::string>>& pairs, const ResultRows& rows,
                                 const std::vector<std::string>& sources) {
  // Where a failed template's single document would have gone: its folder and file name without ".cpt".
  std::unordered_map<std::string, std::string> failed_by_document;
  std::unordered_map<std::string, std::string> subdir_of;
  for (const auto& [path, subdir] : pairs) subdir_of.emplace(path, subdir);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].ok()) continue;
    std::string name = fs::path(sources[i]).filename().string();
    if (is_template_name(name)) name.resize(name.size() - 4);
    failed_by_document.emplace(join_folder(subdir_of[sources[i]], controls_to_underscore(name) + ".vrg"), sources[i]);
  }
  OutputDocuments documents = output_documents(outdir, written);
  ArchiveContents out{std::move(documents.to_pack), {}};
  for (EarlierDocument& doc : documents.earlier) {
    auto failed = failed_by_document.find(doc.rel);
    out.older.push_back({std::move(doc.rel), failed == failed_by_document.end() ? "" : failed->second,
                         std::move(doc.same_name_as)});
  }
  return out;
}

std::size_t packed_count(const std::vector<OlderDocument>& older) {
  return std::count_if(older.begin(), older.end(), [](const OlderDocument& doc) { return doc.same_name_as.empty(); });
}

std::string older_line(const OlderDocument& doc) {
  std::string line = escape_controls(doc.rel);
  if (!doc.failed_source.empty()) line += "(模板 " + escape_controls(doc.failed_source) + " 本次转换失败)";
  return line;
}

void print_older(const std::vector<OlderDocument>& older) {
  if (const std::size_t packed = packed_count(older)) {
    std::cout << "  其中 " << packed << " 个 .vrg 不是本次运行写出的(较早运行留下,已一并打包):\n";
    for (const OlderDocument& doc : older) {
      if (doc.same_name_as.empty()) std::cout << "    " << older_line(doc) << "\n";
    }
  }
  for (const OlderDocument& doc : older) {
    if (doc.same_name_as.empty()) continue;
    std::cerr << kProg << ": 警告:未打包较早运行留下的 " << escape_controls(doc.rel) << ":本次写出的 "
              << escape_controls(doc.same_name_as) << " 与它只差字母大小写或 Unicode 规范化\n";
  }
}

// A cancelled run (left > 0) ends the summary with how many templates it left;
// documents the archive holds that this run did not write are listed.
void write_summary(const std::string& outdir, const ResultRows& rows, int64_t ok, int64_t failed, int64_t left,
                   const std::vector<OlderDocument>& older, std::size_t skipped, const std::string& changes) {
  std::string t = "# 批量转换汇总\n\n成功 " + std::to_string(ok) + " / 失败 " + std::to_string(failed) +
                  "\n\n| 报表 | 单元格 | 待人工 | 降级 | 状态 |\n|---|---|---|---|---|\n";
  for (const ResultRow& r : rows) {
    const std::string name = escape_controls(r.name);
    if (r.ok()) {
      t += "| " + name + " | " + std::to_string(r.cells) + " | " + std::to_string(r.manual) + " | " +
           std::to_string(r.degraded) + " | ✓ |\n";
    } else {
      t += "| " + name + " | - | - | - | ✗ " + escape_controls(r.error) + " |\n";
    }
  }
  if (left > 0) t += "\n" + cancelled_line(left) + "\n";
  if (skipped > 0) t += "\n跳过 " + std::to_string(skipped) + " 个无法进入的目录或指向目录的链接(见标准错误上的警告)\n";
  if (const std::size_t packed = packed_count(older)) {
    t += "\nzip 中另有 " + std::to_string(packed) + " 个 .vrg 不是本次运行写出的(较早运行留下):\n\n";
    for (const OlderDocument& doc : older) {
      if (doc.same_name_as.empty()) t += "- " + older_line(doc) + "\n";
    }
  }
  if (const std::size_t left_out = older.size() - packed_count(older)) {
    t += "\nzip 未收入 " + std::to_string(left_out) +
         " 个较早运行留下的 .vrg(本次写出的报表与它只差字母大小写或 Unicode 规范化):\n\n";
    for (const OlderDocument& doc : older) {
      if (doc.same_name_as.empty()) continue;
      t += "- " + older_line(doc) + "(本次写出 " + escape_controls(doc.same_name_as) + ")\n";
    }
  }
  t += changes;
  // Row names come from file names, which need not be UTF-8.
  write_file_atomically((fs::path(outdir) / "_summary.md").string(), utf8::sanitize(std::move(t)));
}

std::string left_number(int64_t n, std::size_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

struct Args {
  std::string input;
  std::string out = "./out";
  std::optional<std::string> config;
  std::optional<std::string> zip;
  bool keep_going = false;
  bool preview = false;
  unsigned jobs = 0;  // 0: one per core
  std::optional<std::string> json;
  bool quiet = false;
  std::optional<std::string> since;  // the earlier run's record, as typed
  std::optional<Manifest> before;    // read from it before anything is converted
  bool zip_all = false;              // with since: --zip still packs every document
};

// A positive whole number of threads, or nullopt.
std::optional<unsigned> parse_jobs(const char* text) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text, &end, 10);
  if (errno || end == text || *end || n < 1 || n > 1024) return std::nullopt;
  return static_cast<unsigned>(n);
}

// Whether the path library would keep path as it is when normalising it: no
// empty, "." or ".." component and no trailing separator.
bool is_normal(std::string_view path) {
  if (path.empty() || path.back() == '/') return false;
  std::size_t start = path[0] == '/' ? 1 : 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

// The record names every path absolute and normal. The walk's paths are
// normal already, so they are joined to the working folder directly rather
// than split and rebuilt, and the working folder is asked for once: the
// record is written on the one thread that ends the run, for every row.
class AbsolutePaths {
 public:
  AbsolutePaths() {
    std::error_code ec;
    std::string cwd = fs::current_path(ec).string();
    if (!ec && !cwd.empty() && cwd[0] == '/' && (cwd == "/" || is_normal(cwd))) cwd_ = std::move(cwd);
  }

  std::string operator()(const std::string& path) const {
    if (is_normal(path)) {
      if (path[0] == '/') return path;
      if (cwd_ == "/") return cwd_ + path;
      if (!cwd_.empty()) return cwd_ + "/" + path;
    }
    return fs::absolute(path).lexically_normal().string();
  }

  Json optional(const std::optional<std::string>& path) const { return path ? Json((*this)(*path)) : Json(nullptr); }

 private:
  std::string cwd_;  // empty when it is unknown or not normal
};

// What makes a run's record its manifest besides its rows' template hashes,
// and what it says against an earlier one: the settings and converter it ran
// with; with --since the change of every row and, with --zip, how many
// reports the delta package holds.
struct RunFacts {
  std::string version;
  std::string settings_hash;
  std::optional<RunChanges> changes;
  std::optional<int64_t> delta_package;
};

// One row of the run's JSON record; every row has the same keys. change is
// null when the run compares with no earlier one.
Json row_record(const ResultRow& r, const std::string& source, const std::string& outdir,
                const Change* change, bool with_findings, const AbsolutePaths& absolute) {
  Json j = Json::object();
  j["source"] = absolute(source);
  j["source_hash"] = r.source_hash ? Json(*r.source_hash) : Json(nullptr);
  j["name"] = r.name;
  j["status"] = r.ok() ? "converted" : "failed";
  if (change) j["change"] = change_name(*change);
  std::optional<std::string> doc, report;
  if (r.ok()) {
    doc = (fs::path(outdir) / (r.name + ".vrg")).string();
    report = (fs::path(outdir) / (r.name + ".report.md")).string();
  }
  j["document"] = absolute.optional(doc);
  j["report"] = absolute.optional(report);
  j["cells"] = r.ok() ? Json(r.cells) : Json(nullptr);
  j["manual"] = r.ok() ? Json(r.manual) : Json(nullptr);
  j["degraded"] = r.ok() ? Json(r.degraded) : Json(nullptr);
  j["rating"] = r.ok() ? Json(report_rating(r.manual)) : Json(nullptr);
  if (with_findings) {
    Json findings = Json::array();
    for (const Issue& i : r.issues) {
      Json f = Json::object();
      f["level"] = level_text(i.level);
      f["place"] = i.where;
      f["message"] = i.msg;
      f["type"] = issue_type(i.msg);
      findings.push_back(std::move(f));
    }
    j["findings"] = std::move(findings);
  }
  j["error"] = r.ok() ? Json(nullptr) : Json(r.error);
  return j;
}

// The whole run for a pipeline: what went in, every row, the totals and the
// files written beside the documents, up to the summary; the digest's entry
// (digest_record) comes next.
Json run_record(const Args& args, const ResultRows& rows, const std::vector<std::string>& sources, std::size_t files,
                const std::optional<std::string>& summary, std::optional<int64_t> left, const RunFacts& facts,
                bool with_findings, const AbsolutePaths& absolute) {
  const bool zipped = args.zip && !args.zip->empty() && !left;
  Json j = Json::object();
  j["tool"] = kProg;
  j["version"] = facts.version;
  j["settings_hash"] = facts.settings_hash;
  j["input"] = absolute(args.input);
  j["output"] = absolute(args.out);
  Json list = Json::array();
  int64_t ok = 0, manual = 0, degraded = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Change* change = facts.changes ? &facts.changes->rows[i] : nullptr;
    list.push_back(row_record(rows[i], sources[i], args.out, change, with_findings, absolute));
    if (rows[i].ok()) {
      ++ok;
      manual += rows[i].manual;
      degraded += rows[i].degraded;
    }
  }
  j["rows"] = std::move(list);
  Json totals = Json::object();
  totals["files"] = files;
  totals["reports"] = rows.size();
  totals["ok"] = ok;
  totals["failed"] = static_cast<int64_t>(rows.size()) - ok;
  totals["manual"] = manual;
  totals["degraded"] = degraded;
  // Only a run stopped by a signal says how many templates it left.
  if (left) totals["left"] = *left;
  j["totals"] = std::move(totals);
  if (facts.changes) {
    j["since"] = absolute(*args.since);
    Json counts = Json::object();
    counts["new"] = facts.changes->count(Change::fresh);
    counts["changed"] = facts.changes->count(Change::changed);
    counts["unchanged"] = facts.changes->count(Change::unchanged);
    counts["removed"] = facts.changes->removed.size();
    j["changes"] = std::move(counts);
    Json removed = Json::array();
    for (const RemovedSource& r : facts.changes->removed) {
      Json entry = Json::object();
      entry["source"] = r.source;
      entry["documents"] = r.documents;
      removed.push_back(std::move(entry));
    }
    j["removed"] = std::move(removed);
  }
  j["zip"] = zipped ? absolute.optional(args.zip) : Json(nullptr);
  if (zipped && facts.delta_package) j["zip_delta"] = *facts.delta_package;
  j["summary"] = absolute.optional(summary);
  return j;
}

Json digest_record(const std::optional<IssueDigest>& digest, const AbsolutePaths& absolute) {
  if (!digest) return nullptr;
  Json d = Json::object();
  d["txt"] = absolute(digest->txt);
  d["csv"] = absolute(digest->csv);
  d["count"] = digest->count;
  return d;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> expand_input(const std::string& input, std::vector<std::string>* skipped) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::error_code ec;
  if (!fs::is_directory(input, ec)) {
    pairs.emplace_back(input, "");
    return pairs;
  }
  auto note = [skipped](const std::string& path, const std::string& why) {
    if (skipped) skipped->push_back(escape_controls(path) + ":" + why);
  };
  walk_files(
      input,
      [&pairs](const WalkedFile& file) {
        if (is_template_name(file.name)) pairs.emplace_back(join_folder(file.dir, file.name), file.rel);
      },
      note);
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

namespace {

// Reads the command line into args; an exit status when the run ends here
// (help, version, or a usage error).
std::optional<int> parse_args(int argc, char** argv, Args& args) {
  const std::string version_line = std::string(kProg) + " " + tool_version();

  static const option kOptions[] = {
      {"out", required_argument, nullptr, 'o'},   {"config", required_argument, nullptr, 'c'},
      {"zip", required_argument, nullptr, 'z'},   {"keep-going", no_argument, nullptr, 'k'},
      {"preview", no_argument, nullptr, 'p'},     {"jobs", required_argument, nullptr, 'j'},
      {"json", required_argument, nullptr, 'J'},  {"quiet", no_argument, nullptr, 'q'},
      {"since", required_argument, nullptr, 'S'}, {"zip-all", no_argument, nullptr, 'A'},
      {"version", no_argument, nullptr, 'V'},     {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  std::vector<std::string> positional;
  opterr = 0;
  optind = 1;
  while (true) {
    int index = 0;
    // The argument getopt reads now, whether it fails on it or on one of its letters.
    const std::string current = optind < argc ? argv[optind] : "";
    int c = getopt_long(argc, argv, "-:o:c:kj:hq", kOptions, &index);
    if (c == -1) {
      // "--" ends the options: what follows is taken as it is.
      for (int i = optind; i < argc; ++i) positional.emplace_back(argv[i]);
      break;
    }
    switch (c) {
      case 1: positional.emplace_back(optarg); break;
      case 'o':
        if (!*optarg) return usage_error("argument -o/--out: expected a folder, not an empty value");
        args.out = optarg;
        break;
      case 'c': args.config = optarg; break;
      case 'z': args.zip = optarg; break;
      case 'k': args.keep_going = true; break;
      case 'j': {
        auto jobs = parse_jobs(optarg);
        if (!jobs) return usage_error(std::string("argument -j/--jobs: not a number of threads from 1 to 1024: '") + optarg + "'");
        args.jobs = *jobs;
        break;
      }
      case 'p': args.preview = true; break;
      case 'J': args.json = optarg; break;
      case 'q': args.quiet = true; break;
      case 'S': args.since = optarg; break;
      case 'A': args.zip_all = true; break;
      case 'V': std::cout << version_line << "\n"; return 0;
      case 'h': print_help(); return 0;
      case ':': return usage_error("argument " + current + ": expected one argument");
      default: return usage_error("unrecognized or ambiguous argument: " + current);
    }
  }
  if (positional.empty()) return usage_error("the following arguments are required: input");
  if (positional.size() > 1) {
    std::string extra;
    for (std::size_t i = 1; i < positional.size(); ++i) extra += (i > 1 ? " " : "") + positional[i];
    return usage_error("unrecognized arguments: " + extra);
  }
  args.input = positional[0];
  if (args.zip_all && (!args.since || !args.zip)) return usage_error("argument --zip-all: only with --since and --zip");
  // The extra files may replace neither a source nor another file of the run.
  const std::optional<RunTarget> zip = args.zip ? std::optional<RunTarget>({"--zip", *args.zip}) : std::nullopt;
  const std::optional<RunTarget> json = args.json ? std::optional<RunTarget>({"--json", *args.json}) : std::nullopt;
  for (const auto& [target, other] : {std::pair{zip, json}, std::pair{json, zip}}) {
    if (!target || target->path.empty()) continue;
    if (auto clash = target_clash(*target, other, args.input, args.out)) return usage_error(*clash);
  }
  // The earlier run is read before anything is converted: a record that cannot
  // serve would otherwise only show after the whole batch.
  if (args.since) {
    try {
      args.before = read_manifest(*args.since);
    } catch (const ManifestError& e) {
      return usage_error(std::string("argument --since: ") + e.what());
    }
  }
  return std::nullopt;
}

void make_output_folder(const std::string& out) {
  std::error_code ec;
  fs::create_directories(out, ec);
  if (ec || !fs::is_directory(out)) {
    throw std::runtime_error("无法创建输出目录 " + out + (ec ? ":" + ec.message() : ""));
  }
}

// The threads --jobs asks for, or one per core.
unsigned jobs_asked(const Args& args) { return args.jobs ? args.jobs : default_jobs(); }

// Converts every template in input order, or those before a signal asked the
// run to stop (left receives how many were not begun); sources receives the
// source of each row.
ResultRows convert_all(const Args& args, const Settings& settings,
                       const std::vector<std::pair<std::string, std::string>>& pairs, std::vector<std::string>& sources,
                       int64_t& left, RunOutputs& written) {
  ResultRows rows;
  std::vector<ConversionJob> jobs;
  jobs.reserve(pairs.size());
  for (const auto& [path, subdir] : pairs) {
    jobs.push_back({path, args.out, subdir, &settings, OverwritePolicy::overwrite, args.preview});
  }
  TemplatePipeline pipeline(std::move(jobs), jobs_asked(args));
  // Erased when the loop ends, and before a failure is reported.
  ProgressLine progress(STDERR_FILENO, !args.quiet);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (stop_signal()) {
      left = static_cast<int64_t>(pairs.size() - i);
      pipeline.stop();
      break;
    }
    const std::string& path = pairs[i].first;
    progress.show(static_cast<int64_t>(i), static_cast<int64_t>(pairs.size()), path);
    ResultRows got;
    std::optional<std::string> hash;
    try {
      PreparedTemplate prepared = pipeline.next(written);
      hash = prepared.source_hash;
      got = commit_template(pipeline.job(i), std::move(prepared), written);
    } catch (...) {
      got = rows_after_failure(path, std::current_exception(), args.keep_going);
    }
    for (ResultRow& row : got) row.source_hash = hash;
    sources.insert(sources.end(), got.size(), path);
    rows.insert(rows.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
  }
  return rows;
}

void print_rows(const ResultRows& rows, int64_t ok, int64_t failed, std::size_t inputs, const RunChanges* changes) {
  std::cout << "转换完成:成功 " << ok << " / 失败 " << failed << "(输入 " << inputs << " 个文件,展开 "
            << rows.size() << " 张报表)\n";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ResultRow& r = rows[i];
    const std::string name = escape_controls(r.name);
    const char* suffix = changes ? change_suffix(changes->rows[i]) : "";
    if (r.ok()) {
      std::cout << "  ✓ " << utf8::pad_right(name, 34) << " 单元格" << left_number(r.cells, 4) << " 待人工"
                << left_number(r.manual, 2) << " 降级" << left_number(r.degraded, 2) << suffix << "\n";
    } else {
      std::cout << "  ✗ " << utf8::pad_right(name, 34) << " " << escape_controls(r.error) << suffix << "\n";
    }
  }
  if (changes) {
    std::cout << "与上次比较:新增 " << changes->count(Change::fresh) << " / 已变更 " << changes->count(Change::changed)
              << " / 未变更 " << changes->count(Change::unchanged) << " / 已移除 " << changes->removed.size() << "\n";
    for (const RemovedSource& removed : changes->removed) std::cout << "  - 已移除 " << escape_controls(removed.source) << "\n";
  }
  std::cout.flush();
}

// The settings and converter the run worked with and, with --since, every row
// against the earlier run.
RunFacts run_facts(const Args& args, const Settings& settings, const ResultRows& rows,
                   const std::vector<std::string>& sources, const std::vector<std::pair<std::string, std::string>>& pairs,
                   const AbsolutePaths& absolute) {
  RunFacts facts;
  facts.version = tool_version();
  facts.settings_hash = settings_hash(settings);
  if (!args.before) return facts;
  std::vector<RunRow> now;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    now.push_back({absolute(sources[i]), rows[i].source_hash, rows[i].name, rows[i].ok() ? "converted" : "failed"});
  }
  std::vector<std::string> listed;
  for (const auto& pair : pairs) listed.push_back(absolute(pair.first));
  facts.changes = compare_runs(*args.before, now, listed, facts.version, facts.settings_hash);
  return facts;
}

// The documents of the new and changed rows, relative to the output folder, in
// row order: the delta package.
std::vector<std::string> changed_documents(const std::string& outdir, const ResultRows& rows, const RunChanges& changes) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].ok() || changes.rows[i] == Change::unchanged) continue;
    std::string rel = rows[i].name + ".vrg";
    std::error_code ec;
    if (fs::is_regular_file(fs::path(outdir) / rel, ec)) out.push_back(std::move(rel));
  }
  return out;
}

// The summary's comparison section, with names and paths shown as the
// summary shows them.
std::string summary_changes(const ResultRows& rows, RunChanges changes, const std::optional<int64_t>& delta) {
  std::vector<std::string> names;
  for (const ResultRow& r : rows) names.push_back(escape_controls(r.name));
  for (RemovedSource& removed : changes.removed) {
    removed.source = escape_controls(removed.source);
    for (std::string& doc : removed.documents) doc = escape_controls(doc);
  }
  return changes_section(changes, names, delta);
}

// The folders a run writes its own files into, cleared of the temporary files
// that a killed run left there. A stream (a device, a FIFO) gets no temporary
// file beside it.
void remove_stale_files(const Args& args) {
  remove_stale_temporaries(args.out);
  for (const auto& target : {args.zip, args.json}) {
    if (!target || target->empty()) continue;
    const OutputTarget file = output_target(*target);
    if (file.kind == OutputTarget::Kind::file) remove_stale_temporaries(fs::path(file.path).parent_path().string());
  }
}

// The run after its arguments are read; failures propagate. A signal stops it
// between two templates: what was converted gets its console rows, summary and
// digest, which say how many templates were left; no archive is written.
int run(const Args& args) {
  std::vector<std::string> notes;
  const Settings settings = read_settings(load_config(args.config, notes));
  for (const std::string& note : notes) std::cerr << kProg << ": 警告:" << note << "\n";
  make_output_folder(args.out);
  const OutputFolderLock lock(args.out);
  remove_stale_files(args);
  std::vector<std::string> skipped;
  auto pairs = expand_input(args.input, &skipped);
  for (const std::string& line : skipped) std::cerr << kProg << ": 警告:跳过 " << line << "\n";
  std::vector<std::string> sources;
  int64_t left = 0;
  RunOutputs written;
  ResultRows rows = convert_all(args, settings, pairs, sources, left, written);
  const bool cancelled = stop_signal() != 0;
  const AbsolutePaths absolute;
  RunFacts facts = run_facts(args, settings, rows, sources, pairs, absolute);
  std::vector<OlderDocument> older;
  if (args.zip && !args.zip->empty() && !cancelled) {
    make_target_folder(*args.zip);
    if (facts.changes && !args.zip_all) {
      std::vector<std::string> delta = changed_documents(args.out, rows, *facts.changes);
      write_vrg_archive(args.out, *args.zip, delta);
      facts.delta_package = static_cast<int64_t>(delta.size());
      std::cout << "已打包可导入 zip:" << *args.zip << "\n" << delta_package_line(*facts.delta_package) << "\n";
    } else {
      ArchiveContents contents = archive_contents(args.out, written, pairs, rows, sources);
      write_vrg_archive(args.out, *args.zip, contents.to_pack);
      std::cout << "已打包可导入 zip:" << *args.zip << "\n";
      older = std::move(contents.older);
      print_older(older);
    }
  }
  // The digest only reads the rows and writes two files of its own, so when
  // the batch ran on several threads it is written on a second one while this
  // one prints the rows, writes the summary and builds the record; on one
  // thread, or where no thread can be had, it is written here before it is
  // reported.
  std::packaged_task<std::optional<IssueDigest>()> digest_task(
      [&args, &rows, left] { return write_issues_report(args.out, rows, left); });
  std::future<std::optional<IssueDigest>> digest_ahead = digest_task.get_future();
  std::jthread digest_thread;
  if (batch_threads(pairs.size(), jobs_asked(args)) > 1) {
    try {
      digest_thread = start_on_another_core([&digest_task] { digest_task(); });
    } catch (const std::system_error&) {
    }
  }
  int64_t ok = std::count_if(rows.begin(), rows.end(), [](const ResultRow& r) { return r.ok(); });
  int64_t failed = static_cast<int64_t>(rows.size()) - ok;
  print_rows(rows, ok, failed, pairs.size(), facts.changes ? &*facts.changes : nullptr);
  if (cancelled) std::cout << cancelled_line(left) << "\n";
  std::optional<std::string> summary;
  // With --since the summary always carries the comparison.
  if (rows.size() > 1 || cancelled || !older.empty() || !skipped.empty() || facts.changes) {
    write_summary(args.out, rows, ok, failed, left, older, skipped.size(),
                  facts.changes ? summary_changes(rows, *facts.changes, facts.delta_package) : "");
    summary = (fs::path(args.out) / "_summary.md").string();
  }
  // The record is the run's manifest: with no --json file to hold it, the
  // output folder keeps it for the next run to compare with, unless the run
  // found no template (an empty record would hide the last real one). That
  // copy leaves out the rows' findings, which the digest already holds: they
  // are most of the record, and building them is a serial tenth of a run.
  const bool json_file = args.json && !args.json->empty();
  std::optional<Json> record;
  if (json_file || (!args.json && !pairs.empty())) {
    record = run_record(args, rows, sources, pairs.size(), summary, cancelled ? std::optional(left) : std::nullopt,
                        facts, json_file, absolute);
  }
  if (!digest_thread.joinable()) digest_task();
  const std::optional<IssueDigest> digest = digest_ahead.get();
  if (digest) {
    std::cout << "待处理问题清单:" << digest->txt << "(共 " << digest->count << " 条;另有 _issues.csv 可 Excel 筛选)\n";
  }
  if (args.preview && !rows.empty()) {
    std::cout << "转换对照预览:" << write_preview_index(args.out, rows) << "\n";
  }
  std::cout.flush();
  if (record) {
    (*record)["digest"] = digest_record(digest, absolute);
    if (!(*record)["zip"].is_null()) {
      Json list = Json::array();
      for (const OlderDocument& doc : older) {
        Json entry = Json::object();
        entry["document"] = absolute(join_folder(args.out, doc.rel));
        entry["failed_source"] = doc.failed_source.empty() ? Json(nullptr) : Json(absolute(doc.failed_source));
        entry["same_name_as"] =
            doc.same_name_as.empty() ? Json(nullptr) : Json(absolute(join_folder(args.out, doc.same_name_as)));
        list.push_back(std::move(entry));
      }
      (*record)["zip_older_documents"] = std::move(list);
    }
    const std::string record_path = json_file ? *args.json : (fs::path(args.out) / kRunManifestName).string();
    make_target_folder(record_path);
    write_file_atomically(record_path, record->dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
  }
  if (int sig = stop_signal()) return 128 + sig;
  return 0;
}

// Standard streams that are not open would be taken by the first files the
// run opens, and the console would be written into them.
bool reserve_standard_streams() {
  bool stdout_missing = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) stdout_missing = true;
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return stdout_missing;
}

}  // namespace

int cli_main(int argc, char** argv) {
  // A reader that goes away (| head) or a full disk behind standard output
  // costs the console lines, never the run's files.
  std::signal(SIGPIPE, SIG_IGN);
  const bool stdout_missing = reserve_standard_streams();
  Args args;
  if (std::optional<int> status = parse_args(argc, argv, args)) return *status;
  stop_on_signals();
  int status = 0;
  try {
    status = run(args);
  } catch (const FolderInUse& e) {
    return usage_error(e.what());
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << kProg << ": 错误:" << e.what() << "\n";
    return 1;
  }
  std::cout.flush();
  if (stdout_missing || !std::cout) {
    std::cerr << kProg << ": 错误:无法写入标准输出(已关闭或已满),控制台行未能全部输出;文件均已写出\n";
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace lorvex
