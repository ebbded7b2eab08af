// What a conversion costs beside the cost of its bytes, and how it scales.
//
// - One thread on a folder of templates (default ../shared/corpus): the whole
//    command-line run, in process, against a floor that only reads and parses
//    the same templates with pugixml and writes the same output files from
//    memory, and the same run with preview pages. Rounds alternate between the
//    three; medians (and best rounds, which other work on a shared machine
//    disturbs least) are printed with the ratios. Beside them, the cost of the
//    templates' hashes that every run records in its manifest (XXH3-128 of
//    each template's bytes, which the conversion has read anyway), as a share
//    of the conversion, and what reading the templates again to hash them
//    would cost.
// - Generated templates of 10,000, 100,000 and 300,000 cells, each converted by
//    its own lorvex-import process: time, peak memory and the memory bound
//    (ten times the template's size plus 50 MB); and a template of one 10 MB
//    formula that is a single chain of operators, with the same bound.
// - The folder itself and 10, 100 and 1,000 templates (copies of the folder's),
//    converted by a lorvex-import process with --jobs 1 and with the default
//    (one thread per core): time, processor time, time per template, peak
//    memory and the speed-up over one thread, into a fresh output folder and
//    then again into the folder the first run filled.
//
// The process keeps its heap between templates as lorvex-import does. Without
// that, whether the floor's rounds fault their pages in again depends on what
// the conversion rounds left in the shared heap, and the floor moves by a
// third with changes to the conversion's code alone.
//
//   convert_bench [FOLDER] [ROUNDS]      (default ../shared/corpus, 9 rounds)
//   LORVEX_BENCH_ONLY_CORPUS=1 convert_bench ...   (the first table only)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "convert/driver/cli.h"
#include "convert/driver/heap_settings.h"
#include "convert/driver/manifest.h"
#include "convert/driver/template_pipeline.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Runs the command line in this process with standard output thrown away.
double run_cli_in_process(const std::vector<std::string>& args) {
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  auto t0 = Clock::now();
  int status = lorvex::cli_main(static_cast<int>(argv.size()) - 1, argv.data());
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(null);
  if (status != 0) std::fprintf(stderr, "conversion ended with status %d\n", status);
  return s;
}

// What the manifest's template hashes cost: every template's bytes hashed
// (held in memory, as the conversion holds them), each hashed 20 times so that
// the clock can tell; one round's time.
double run_hashes(const std::vector<std::string>& bytes) {
  constexpr int kRepeats = 20;
  std::size_t sink = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < kRepeats; ++i) {
    for (const std::string& b : bytes) sink += lorvex::content_hash(b)[0];
  }
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (sink == 0) std::fprintf(stderr, " ");
  return s / kRepeats;
}

// The same with every template read from its file again.
double run_file_hashes(const std::vector<fs::path>& templates) {
  auto t0 = Clock::now();
  std::size_t got = 0;
  for (const fs::path& path : templates) got += lorvex::file_hash(path.string()).has_value();
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (got != templates.size()) std::fprintf(stderr, "%zu templates could not be hashed\n", templates.size() - got);
  return s;
}

struct OutputFile {
  fs::path rel;
  std::string bytes;
};

// The floor: read and parse every template, then write every output file.
double run_floor(const std::vector<fs::path>& templates, const std::vector<OutputFile>& outputs,
                 const fs::path& out) {
  auto t0 = Clock::now();
  for (const fs::path& path : templates) {
    std::string bytes = slurp(path);
    pugi::xml_document doc;
    doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  }
  for (const OutputFile& f : outputs) {
    fs::path target = out / f.rel;
    fs::create_directories(target.parent_path());
    std::FILE* fp = std::fopen(target.c_str(), "wb");
    if (!fp) continue;
    std::fwrite(f.bytes.data(), 1, f.bytes.size(), fp);
    std::fclose(fp);
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct ProcessRun {
  double seconds = 0;
  double cpu_seconds = 0;  // user and system time of the whole process
  double peak_mb = 0;
  int status = -1;
};

ProcessRun run_process(const std::vector<std::string>& args) {
  ProcessRun run;
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  run.cpu_seconds = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  run.peak_mb = ru.ru_maxrss / 1024.0;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A dense sheet: a title, a header row, then rows of a dataset column, text,
// numbers and formulas over ten columns. A plain one holds only one-character
// text cells, the smallest a cell is written: the most cells for its bytes.
void write_plain_template(const fs::path& path, int64_t cells) {
  std::ofstream f(path, std::ios::binary);
  f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WorkBook>\n"
       "<Report class=\"com.fr.report.worksheet.WorkSheet\" name=\"sheet1\">\n<CellElementList>\n";
  for (int64_t i = 0; i < cells; ++i) {
    f << "<C c=\"" << i % 10 << "\" r=\"" << i / 10 << "\"><O>" << (i / 10) % 10 << "</O></C>\n";
  }
  f << "</CellElementList>\n</Report>\n</WorkBook>\n";
}

void write_generated_template(const fs::path& path, int64_t cells) {
  const int64_t cols = 10;
  const int64_t rows = std::max<int64_t>(3, cells / cols);
  std::ofstream f(path, std::ios::binary);
  f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WorkBook>\n<TableDataMap>\n"
       "<TableData name=\"ds1\" class=\"com.fr.data.impl.DBTableData\"><Connection>"
       "<DatabaseName><![CDATA[DW]]></DatabaseName></Connection>"
       "<Query><![CDATA[SELECT a, b FROM t WHERE d = '${day}']]></Query></TableData>\n</TableDataMap>\n"
       "<Report class=\"com.fr.report.worksheet.WorkSheet\" name=\"sheet1\">\n<CellElementList>\n";
  f << "<C c=\"0\" r=\"0\" cs=\"" << cols << "\"><O><![CDATA[生成的报表]]></O></C>\n";
  for (int64_t c = 0; c < cols; ++c) f << "<C c=\"" << c << "\" r=\"1\" s=\"0\"><O><![CDATA[列" << c << "]]></O></C>\n";
  int64_t written = cols + 1;
  for (int64_t r = 2; r < rows && written < cells; ++r) {
    for (int64_t c = 0; c < cols && written < cells; ++c, ++written) {
      f << "<C c=\"" << c << "\" r=\"" << r << "\">";
      switch (c % 4) {
        case 0: f << "<O t=\"DSColumn\"><Attributes dsName=\"ds1\" columnName=\"a\"/></O><Expand dir=\"0\"/>"; break;
        case 1: f << "<O><![CDATA[文本" << r << "]]></O>"; break;
        case 2: f << "<O t=\"I\"><![CDATA[" << r * c << "]]></O>"; break;
        default: f << "<O t=\"XMLable\" class=\"com.fr.base.Formula\"><Attributes><![CDATA[=SUM(B" << r + 1 << ")]]></Attributes></O>";
      }
      f << "</C>\n";
    }
  }
  f << "</CellElementList>\n</Report>\n<StyleList><Style><FRFont name=\"SimSun\" style=\"1\" size=\"72\"/></Style>"
       "</StyleList>\n</WorkBook>\n";
}

// One formula cell whose formula is a single chain of operators (=A1+A1+...)
// of about the given size: every step of the translation sees one long text of
// millions of references.
void write_chain_template(const fs::path& path, int64_t bytes) {
  std::ofstream f(path, std::ios::binary);
  f << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<WorkBook>\n"
       "<Report class=\"com.fr.report.worksheet.WorkSheet\" name=\"sheet1\">\n<CellElementList>\n"
       "<C c=\"0\" r=\"0\"><O t=\"XMLable\" class=\"com.fr.base.Formula\"><Attributes><![CDATA[=A1";
  for (int64_t written = 3; written < bytes; written += 3) f << "+A1";
  f << "]]></Attributes></O></C>\n</CellElementList>\n</Report>\n</WorkBook>\n";
}

// count templates taken in turn from the folder's, each in a folder of its own.
void copy_templates(const std::vector<fs::path>& from, const fs::path& to, std::size_t count) {
  fs::remove_all(to);
  for (std::size_t i = 0; i < count; ++i) {
    fs::path dir = to / ("copy" + std::to_string(i / from.size()));
    fs::create_directories(dir);
    const fs::path& src = from[i % from.size()];
    fs::copy_file(src, dir / (std::to_string(i % from.size()) + "_" + src.filename().string()),
                  fs::copy_options::overwrite_existing);
  }
}

}  // namespace

int main(int argc, char** argv) {
  lorvex::keep_heap_between_templates();
  const fs::path folder = argc > 1 ? argv[1] : "../shared/corpus";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const bool only_corpus = std::getenv("LORVEX_BENCH_ONLY_CORPUS") != nullptr;
  const std::string import_bin = LORVEX_IMPORT_BIN;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  std::vector<fs::path> templates;
  for (const auto& [path, subdir] : lorvex::expand_input(folder.string())) templates.emplace_back(path);
  if (templates.empty()) {
    std::fprintf(stderr, "no templates under %s\n", folder.c_str());
    return 1;
  }
  std::size_t in_bytes = 0;
  for (const fs::path& t : templates) in_bytes += fs::file_size(t);
  const fs::path work = fs::temp_directory_path() / ("lorvex-bench-" + std::to_string(getpid()));
  fs::create_directories(work);

  // The output files of one run, held in memory for the floor.
  const fs::path ref = work / "ref";
  const std::vector<std::string> one_thread = {import_bin, folder.string(), "-o", ref.string(), "--jobs", "1"};
  run_cli_in_process(one_thread);
  std::vector<OutputFile> outputs;
  std::size_t out_bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(ref)) {
    if (!entry.is_regular_file()) continue;
    outputs.push_back({fs::relative(entry.path(), ref), slurp(entry.path())});
    out_bytes += outputs.back().bytes.size();
  }

  std::vector<std::string> template_bytes;
  for (const fs::path& t : templates) template_bytes.push_back(slurp(t));
  std::vector<double> convert_s, preview_s, floor_s, hash_s, file_hash_s;
  for (int r = 0; r < rounds; ++r) {
    fs::path out = work / "out";
    fs::remove_all(out);
    convert_s.push_back(run_cli_in_process({import_bin, folder.string(), "-o", out.string(), "--jobs", "1"}));
    fs::remove_all(out);
    preview_s.push_back(
        run_cli_in_process({import_bin, folder.string(), "-o", out.string(), "--jobs", "1", "--preview"}));
    fs::remove_all(out);
    floor_s.push_back(run_floor(templates, outputs, out));
    hash_s.push_back(run_hashes(template_bytes));
    file_hash_s.push_back(run_file_hashes(templates));
  }
  auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  const double conv = median(convert_s), floor = median(floor_s), prev = median(preview_s);
  std::printf("one thread, %zu templates (%.2f MB in, %zu files and %.2f MB out), %d rounds:\n", templates.size(),
              in_bytes / 1048576.0, outputs.size(), out_bytes / 1048576.0, rounds);
  std::printf("  %-12s %10s %10s\n", "", "median ms", "best ms");
  std::printf("  %-12s %10.1f %10.1f\n", "conversion", conv * 1000, best(convert_s) * 1000);
  std::printf("  %-12s %10.1f %10.1f   (read + parse with pugixml + write the same output files)\n", "floor",
              floor * 1000, best(floor_s) * 1000);
  std::printf("  %-12s %10.1f %10.1f\n", "--preview", prev * 1000, best(preview_s) * 1000);
  std::printf("  conversion / floor:      %.2f (median)  %.2f (best)\n", conv / floor, best(convert_s) / best(floor_s));
  std::printf("  --preview / conversion:  %.2f (median)  %.2f (best)\n", prev / conv, best(preview_s) / best(convert_s));
  const double hashes = median(hash_s), file_hashes = median(file_hash_s);
  std::printf("  template hashes (XXH3-128 of the bytes read, part of every run): %.3f ms median, %.2f%% of the conversion\n",
              hashes * 1000, 100 * hashes / conv);
  std::printf("  (reading every template again to hash it would cost %.2f ms, %.2f%%)\n\n", file_hashes * 1000,
              100 * file_hashes / conv);

  if (only_corpus) return 0;
  std::printf("generated templates, one lorvex-import process each:\n");
  std::printf("  %9s %9s %9s %11s %11s\n", "cells", "size MB", "seconds", "peak MB", "bound MB");
  double last_per_cell = 0;
  enum class Shape { dense, plain, chain };
  struct Generated {
    int64_t cells;
    Shape shape;
  };
  for (Generated g : {Generated{10000, Shape::dense}, Generated{100000, Shape::dense},
                      Generated{300000, Shape::dense}, Generated{300000, Shape::plain}, Generated{1, Shape::chain}}) {
    fs::path tpl = work / ("gen" + std::to_string(g.cells) + std::to_string(static_cast<int>(g.shape)) + ".cpt");
    switch (g.shape) {
      case Shape::dense: write_generated_template(tpl, g.cells); break;
      case Shape::plain: write_plain_template(tpl, g.cells); break;
      case Shape::chain: write_chain_template(tpl, 10 << 20); break;
    }
    double mb = fs::file_size(tpl) / 1048576.0;
    ProcessRun run = run_process({import_bin, tpl.string(), "-o", (work / "gen-out").string()});
    if (g.shape == Shape::dense) last_per_cell = run.seconds / g.cells;
    const char* note = g.shape == Shape::plain   ? "  plain text cells"
                       : g.shape == Shape::chain ? "  one formula: a chain of operators"
                                                 : "";
    std::printf("  %9lld %9.2f %9.2f %11.1f %11.1f%s%s\n", static_cast<long long>(g.cells), mb, run.seconds,
                run.peak_mb, 10 * mb + 50, note, run.status == 0 ? "" : "  (failed)");
    fs::remove(tpl);
    fs::remove_all(work / "gen-out");
  }
  std::printf("  (%.1f µs per cell at the largest dense one)\n\n", last_per_cell * 1e6);

  // Whole processes, the median of several runs (runs of a fraction of a
  // second move with whatever else the machine does). The runs with one
  // thread and with the default take turns, so that a slow spell of the
  // machine falls on both, and the speed-up is the median of each pair's
  // ratio. Each run starts with the files of the runs before it on disk: a
  // batch writes some 70 MB, which the kernel would otherwise write out on
  // both cores while a later run is timed, charging it for work not its own.
  const int batch_runs = std::max(3, rounds / 2 * 2 + 1);
  const std::vector<unsigned> job_counts = cores == 1 ? std::vector<unsigned>{1u} : std::vector<unsigned>{1u, 0u};
  struct Series {
    std::vector<ProcessRun> fresh, again;
    std::vector<double> vs_one;  // this run's time over the paired one-thread run's
  };
  // The run of median time; the ratios take median() as every other figure.
  auto median_run = [](std::vector<ProcessRun> runs) {
    std::sort(runs.begin(), runs.end(), [](const ProcessRun& a, const ProcessRun& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
  };
  std::printf("batches, one lorvex-import process each (%u cores), median of %d runs, the two thread counts in turn:\n",
              cores, batch_runs);
  std::printf("  %-16s %5s %9s %9s %12s %9s %10s\n", "templates", "jobs", "seconds", "cpu s", "ms/template", "peak MB",
              "vs jobs 1");
  for (std::size_t copies : {std::size_t{0}, std::size_t{10}, std::size_t{100}, std::size_t{1000}}) {
    fs::path in = folder;
    std::size_t count = templates.size();
    if (copies) {
      in = work / "batch-in";
      copy_templates(templates, in, copies);
      count = copies;
    }
    std::vector<std::vector<std::string>> args;
    std::vector<fs::path> outs;
    for (unsigned jobs : job_counts) {
      outs.push_back(work / ("batch-out-" + std::to_string(jobs)));
      args.push_back({import_bin, in.string(), "-o", outs.back().string()});
      if (jobs) args.back().insert(args.back().end(), {"--jobs", std::to_string(jobs)});
    }
    std::vector<Series> series(job_counts.size());
    // Fresh output folders, then the everyday case: the same batch again into
    // the folder it filled.
    for (bool fresh : {true, false}) {
      for (int r = 0; r < batch_runs; ++r) {
        for (std::size_t k = 0; k < job_counts.size(); ++k) {
          if (fresh) fs::remove_all(outs[k]);
          ::sync();
          ProcessRun run = run_process(args[k]);
          (fresh ? series[k].fresh : series[k].again).push_back(run);
          if (fresh) series[k].vs_one.push_back(series[0].fresh.back().seconds / run.seconds);
        }
      }
    }
    const std::string label = copies ? std::to_string(count) + " copies" : std::to_string(count) + " (the folder)";
    for (std::size_t k = 0; k < job_counts.size(); ++k) {
      const ProcessRun run = median_run(series[k].fresh);
      const ProcessRun again = median_run(series[k].again);
      // A batch too small to gain from threads runs on one whatever --jobs
      // says: its ratio only shows how much two runs of the same work differ.
      const bool one_thread = job_counts[k] == 0 && lorvex::batch_threads(count, lorvex::default_jobs()) == 1;
      std::printf("  %-16s %5s %9.3f %9.3f %12.3f %9.1f %9.2fx%s%s\n", label.c_str(),
                  job_counts[k] ? std::to_string(job_counts[k]).c_str() : "all", run.seconds, run.cpu_seconds,
                  run.seconds * 1000 / count, run.peak_mb, median(series[k].vs_one),
                  one_thread ? "  (runs on one thread: too few templates to gain)" : "",
                  run.status == 0 ? "" : "  (failed)");
      std::printf("  %-16s %5s %9.3f %9.3f %12.3f %9.1f   re-run into the same folder: %.2f x the fresh run%s\n", "",
                  "", again.seconds, again.cpu_seconds, again.seconds * 1000 / count, again.peak_mb,
                  again.seconds / run.seconds, again.status == 0 ? "" : "  (failed)");
    }
  }
  fs::remove_all(work);
  return 0;
}
