// The edges of a command-line run, one row each: targets that clash with a
// source or with the run's own files, a console that cannot be written,
// signals, leftovers of killed runs and odd arguments. Every row looks at the
// exit status and at the files on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using test::files_below;
using test::report;
using test::text_cell;
using test::workbook;

// Runs the built lorvex-import program in a fresh folder for each row of a case table and judges
// the exit status, the output and the files left on disk. The *_cases functions build the rows in
// groups, and one test passes them all through setup, run_case and check in that order. run_case
// forks, connects standard output as the row asks, changes into the folder and executes the
// program. Rows with a signal also depend on a FIFO their setup has made. A separate test runs the
// program twice to see which files are rewritten.
const std::string kOneSheet = workbook(report("s", text_cell(0, 0, "v")));
const std::string kLongName(200, 'd');
// The two look alike but differ in bytes, so the rows using both need a file system that keeps
// them as separate files.
const std::string kComposed = "\xC3\xA9", kDecomposed = "e\xCC\x81";  // é, and e with a combining accent

// The archive's entries, sorted.
std::vector<std::string> zip_entries(const std::string& zip) {
  // unzip -Z1 prints one name per line. If unzip cannot list the archive there are no lines, and
  // the empty result fails the caller's comparison.
  const std::string listing = test::run_program({"/usr/bin/unzip", "-Z1", zip}).out;
  std::vector<std::string> entries;
  // n is set in the loop condition, and text after the last line feed is dropped. A name that
  // itself held a line feed would be split in two.
  for (std::size_t p = 0, n; (n = listing.find('\n', p)) != std::string::npos; p = n + 1) {
    entries.push_back(listing.substr(p, n - p));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Where the program's standard output goes.
enum class Console { file, closed_pipe, full_disk, closed };

// Rows are filled in by position, so the order of the fields matters. console and signal come last
// because they have defaults and most rows leave them out.
struct Case {
  const char* name;
  std::function<void(const test::TempDir&)> setup;  // the inputs, in the run's working folder
  std::vector<std::string> args;
  int status;
  std::function<void(const test::TempDir&, const test::RunResult&)> check;
  Console console = Console::file;
  // Sent while the run reads its settings from the FIFO cfg.fifo, so that it
  // arrives before the first template.
  int signal = 0;
};

test::RunResult run_case(const Case& c, const test::TempDir& dir) {
  // The captured output goes to a folder of its own, since some checks list everything below dir
  // and would otherwise find it there.
  test::TempDir io;
  const std::string out_path = io / "out", err_path = io / "err";
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(err, 2);
    switch (c.console) {
      case Console::file: dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1); break;
      case Console::closed_pipe: {
        int ends[2];
        // _exit ends the child without flushing buffers copied from the test process. No row
        // expects status 127, so a child that could not start the program cannot pass for a
        // correct run.
        if (pipe(ends) != 0) _exit(127);
        close(ends[0]);  // nobody reads: like "| head" once head has gone
        dup2(ends[1], 1);
        break;
      }
      // Each write to /dev/full fails as if no space were left, while opening it works.
      case Console::full_disk: dup2(open("/dev/full", O_WRONLY), 1); break;
      // Number 1 is then free, and a new descriptor takes the lowest free number. A file the
      // program opens could land there and be mixed up with the console.
      case Console::closed: close(1); break;
    }
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    // An ignored signal stays ignored across exec. With the default restored, the program has to
    // cope with SIGPIPE by itself, whatever the test runner had set.
    signal(SIGPIPE, SIG_DFL);
    std::vector<std::string> argv = {LORVEX_IMPORT_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The pointers are taken only once argv is complete, because growing the vector could move the
    // strings they point into. execv needs the null pointer at the end.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // A row with a signal must have the program read cfg.fifo as its settings. If nothing opened the
  // FIFO for reading, the open below would wait for ever.
  if (c.signal) {
    // Opening blocks until the run opens the settings to read them.
    int fifo = open((dir / "cfg.fifo").c_str(), O_WRONLY);
    // Nothing has been written yet, so the program cannot have finished reading its settings when
    // the signal is sent. After that it gets an empty JSON object, and the close gives it the end
    // of the file.
    kill(pid, c.signal);
    EXPECT_EQ(write(fifo, "{}", 2), 2);
    close(fifo);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  test::RunResult r;
  // A run killed by a signal gets status -1. The 130 and 143 expected further down thus mean that
  // the program caught the signal and exited by itself.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // For the other consoles nothing is captured and out stays empty, so their checks can look only
  // at err and at the files.
  if (c.console == Console::file) r.out = test::read_file(out_path);
  r.err = test::read_file(err_path);
  return r;
}

// Three templates under src, one of them in a sub-folder.
void three_templates(const test::TempDir& d) {
  test::write_file(d / "src/a.cpt", kOneSheet);
  test::write_file(d / "src/b.cpt", kOneSheet);
  test::write_file(d / "src/sub/c.cpt", kOneSheet);
}

// A usage error that names the clash, before anything is written.
Case refused(const char* name, std::function<void(const test::TempDir&)> setup, std::vector<std::string> args,
             std::string message) {
  // Both the Case and the check keep the bare pointer name, which must therefore be a string
  // literal or live as long as the case. The message is copied into the check.
  return {name, std::move(setup), std::move(args), 2,
          [message, name](const test::TempDir& d, const test::RunResult& r) {
            EXPECT_NE(r.err.find("usage: lorvex-import"), std::string::npos);
            // The line feed after the message pins its end, so a longer message with the same
            // beginning fails.
            EXPECT_NE(r.err.find("lorvex-import: error: " + message + "\n"), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty());
            // Rows that use this helper either name no output folder or are refused for the name
            // they give, so out is the folder to look for.
            EXPECT_FALSE(fs::exists(d / "out")) << name;
          }};
}

// Targets are compared by the file they lead to and not by spelling: ./t.cpt is t.cpt, and
// x/../r.out is r.out even though x does not exist. The messages still repeat the path as it was
// typed.
std::vector<Case> target_cases() {
  auto one = [](const test::TempDir& d) { test::write_file(d / "t.cpt", kOneSheet); };
  return {
      refused("--zip naming the input template", one, {"t.cpt", "--zip", "./t.cpt"},
              "argument --zip: './t.cpt' is the input template"),
      refused("--json naming a .cpt file inside the input folder, even one not there yet", three_templates,
              {"src", "--json", "src/sub/new.CPT"}, "argument --json: 'src/sub/new.CPT' is a .cpt file inside the input folder"),
      refused("--zip naming a document the run writes", three_templates, {"src", "--zip", "out/sub/c.vrg"},
              "argument --zip: 'out/sub/c.vrg' is a file this run writes into the output folder"),
      refused("--json naming the summary", three_templates, {"src", "--json", "out/_summary.md"},
              "argument --json: 'out/_summary.md' is a file this run writes into the output folder"),
      refused("--zip and --json naming one file", one, {"t.cpt", "--json", "r.out", "--zip", "x/../r.out"},
              "argument --zip: 'x/../r.out' is also the --json file"),
      refused("--zip naming an existing folder", three_templates, {"src", "--zip", "src/sub"},
              "argument --zip: 'src/sub' is an existing folder"),
      refused("--json in a folder that cannot be made",
              [one](const test::TempDir& d) {
                // The setups capture one by value because they run after this function has
                // returned.
                one(d);
                test::write_file(d / "blocker", "a file where a folder should be");
              },
              {"t.cpt", "--json", "blocker/deeper/r.json"},
              "argument --json: the folder of 'blocker/deeper/r.json' cannot be made: 'blocker' is not a folder"),
      refused("--json naming a socket",
              [one](const test::TempDir& d) {
                one(d);
                test::make_socket(d / "s.json");
              },
              {"t.cpt", "--json", "s.json"}, "argument --json: 's.json' is a socket"),
      refused("--zip naming a symbolic link that leads round in a circle",
              [one](const test::TempDir& d) {
                one(d);
                // a.zip leads to b.zip and b.zip back to a.zip, so following them never reaches a
                // file.
                fs::create_symlink("b.zip", d / "a.zip");
                fs::create_symlink("a.zip", d / "b.zip");
              },
              {"t.cpt", "--zip", "a.zip"}, "argument --zip: 'a.zip' is a symbolic link that leads round in a circle"),
      {"--json through a link to /dev/null and --zip through a link to a file elsewhere: written where they lead, the "
       "links staying",
       [one](const test::TempDir& d) {
         one(d);
         fs::create_symlink("/dev/null", d / "r.json");
         test::write_file(d / "shared/all.zip", "an earlier archive");
         fs::create_symlink("shared/all.zip", d / "all.zip");
       },
       {"t.cpt", "--json", "r.json", "--zip", "all.zip"}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_EQ(r.err, "");
         EXPECT_TRUE(fs::is_symlink(d / "r.json"));
         EXPECT_TRUE(fs::is_symlink(d / "all.zip"));
         // Putting a finished file in the place of what the link leads to would be wrong for a
         // device, so /dev/null must still be a character device afterwards.
         EXPECT_TRUE(fs::is_character_file("/dev/null"));
         // Zip archives begin with PK, which shows that the earlier text was replaced at the far
         // end of the link.
         EXPECT_EQ(test::read_file(d / "shared/all.zip").substr(0, 2), "PK");
         // Both folders are searched for temporary files, the one holding the links and the one a
         // link leads to. rfind with position 0 matches only at the start of the name.
         for (const std::string& folder : {d.path(), d / "shared"}) {
           for (const auto& entry : fs::directory_iterator(folder)) {
             EXPECT_NE(entry.path().filename().string().rfind(".lorvex-", 0), 0u) << entry.path();
           }
         }
       }},
      {"--zip and --json in folders not there yet are made; an archive inside the output folder is fine",
       three_templates, {"src", "--zip", "out/all.zip", "--json", "new/deep/r.json"}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_TRUE(test::file_exists(d / "out/all.zip")) << r.err;
         EXPECT_TRUE(test::file_exists(d / "new/deep/r.json"));
       }},
  };
}

std::vector<Case> archive_cases() {
  return {
      {"documents the archive holds that the run did not write are counted and listed, a failed template's named",
       [](const test::TempDir& d) {
         three_templates(d);
         // The element is never closed, so this template cannot be read. The run still ends with
         // status 0, as a failed template is reported and does not fail the run.
         test::write_file(d / "src/broken.cpt", "<WorkBook>");
         // This stands where the failed template's document would have gone. Both earlier
         // documents are packed, but only this one can be traced to a source.
         test::write_file(d / "out/broken.vrg", "from an earlier run");
         test::write_file(d / "out/old/earlier.vrg", "from an earlier run");
       },
       {"src", "--zip", "all.zip", "--json", "r.json"}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         const std::string listed = "  其中 2 个 .vrg 不是本次运行写出的(较早运行留下,已一并打包):\n";
         ASSERT_NE(r.out.find(listed), std::string::npos) << r.out;
         EXPECT_NE(r.out.find("    broken.vrg(模板 src/broken.cpt 本次转换失败)\n"), std::string::npos) << r.out;
         EXPECT_NE(r.out.find("    old/earlier.vrg\n"), std::string::npos) << r.out;
         const std::string summary = test::read_file(d / "out/_summary.md");
         EXPECT_NE(summary.find("\nzip 中另有 2 个 .vrg 不是本次运行写出的(较早运行留下):\n\n"), std::string::npos) << summary;
         EXPECT_NE(summary.find("- broken.vrg(模板 src/broken.cpt 本次转换失败)\n"), std::string::npos);
         auto j = nlohmann::json::parse(test::read_file(d / "r.json"));
         ASSERT_EQ(j["zip_older_documents"].size(), 2u);
         for (const auto& doc : j["zip_older_documents"]) {
           // The order of the entries is left open, so each is recognised by its path. The record
           // holds full paths, while the console shows them relative to the output folder.
           const bool broken = doc["document"] == d / "out/broken.vrg";
           EXPECT_EQ(doc["failed_source"], broken ? nlohmann::json(d / "src/broken.cpt") : nlohmann::json(nullptr));
           EXPECT_EQ(doc["same_name_as"], nullptr);
         }
       }},
      {"an earlier document whose name differs from one the run writes only in letter case or normalisation is "
       "listed, warned about and left out of the archive",
       [](const test::TempDir& d) {
         test::write_file(d / "src/report.cpt", kOneSheet);
         test::write_file(d / ("src/" + kComposed + ".cpt"), kOneSheet);
         // Report clashes with report by letter case and the decomposed é with the composed one by
         // normalisation, while old clashes with nothing. The setup needs a file system that keeps
         // such names apart.
         for (const std::string& earlier : {std::string("Report"), kDecomposed, std::string("old")}) {
           test::write_file(d / ("out/" + earlier + ".vrg"), "from an earlier run");
         }
       },
       {"src", "--zip", "all.zip", "--json", "r.json"}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         // Five documents lie in the output folder and three are packed: the two fresh ones and
         // old.vrg. Where two names clash, the fresh document wins.
         EXPECT_EQ(zip_entries(d / "all.zip"), (std::vector<std::string>{"old.vrg", "report.vrg", kComposed + ".vrg"}));
         EXPECT_NE(r.out.find("  其中 1 个 .vrg 不是本次运行写出的(较早运行留下,已一并打包):\n    old.vrg\n"),
                   std::string::npos) << r.out;
         // Each pair is the name left out and the fresh name it clashes with. The warning goes to
         // standard error, and the summary lists the same pair.
         for (const auto& [stale, fresh] : {std::pair{std::string("Report"), std::string("report")},
                                            std::pair{kDecomposed, kComposed}}) {
           EXPECT_NE(r.err.find("lorvex-import: 警告:未打包较早运行留下的 " + stale + ".vrg:本次写出的 " + fresh +
                                ".vrg 与它只差字母大小写或 Unicode 规范化\n"),
                     std::string::npos) << r.err;
           EXPECT_NE(test::read_file(d / "out/_summary.md").find("- " + stale + ".vrg(本次写出 " + fresh + ".vrg)\n"),
                     std::string::npos);
         }
         std::map<std::string, nlohmann::json> same_name_as;
         const auto record = nlohmann::json::parse(test::read_file(d / "r.json"));
         for (const auto& doc : record["zip_older_documents"]) {
           same_name_as[doc["document"]] = doc["same_name_as"];
         }
         EXPECT_EQ(same_name_as, (std::map<std::string, nlohmann::json>{
                                     {d / "out/Report.vrg", d / "out/report.vrg"},
                                     {d / ("out/" + kDecomposed + ".vrg"), d / ("out/" + kComposed + ".vrg")},
                                     {d / "out/old.vrg", nullptr}}));
       }},
  };
}

// Files of the output folder that are no plain file: what a link leads to is
// written and the link stays; what can only be replaced ends the run.
std::vector<Case> output_folder_cases() {
  return {
      {"a document, a report and the summary whose names are links are written where the links lead",
       [](const test::TempDir& d) {
         three_templates(d);
         fs::create_directories(d / "out");
         fs::create_directories(d / "kept");
         // A relative link is resolved from the folder it lies in, hence the ../ in front.
         // kept/a.vrg does not exist yet, so the run has to create the file a dangling link points
         // to.
         fs::create_symlink("../kept/a.vrg", d / "out/a.vrg");
         fs::create_symlink("/dev/null", d / "out/b.report.md");
         fs::create_symlink("../kept/summary.md", d / "out/_summary.md");
       },
       {"src", "-o", "out", "--zip", "all.zip"}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_EQ(r.err, "");
         for (const char* link : {"out/a.vrg", "out/b.report.md", "out/_summary.md"}) {
           EXPECT_TRUE(fs::is_symlink(d / link)) << link;
         }
         EXPECT_TRUE(fs::is_character_file("/dev/null"));
         // The exact list also shows that no temporary file stays beside the link targets.
         EXPECT_EQ(files_below(d / "kept"), (std::vector<std::string>{"a.vrg", "summary.md"}));
         EXPECT_NE(test::read_file(d / "kept/a.vrg").find("reportName=\"a\""), std::string::npos);
         EXPECT_EQ(test::read_file(d / "kept/summary.md").rfind("# 批量转换汇总\n", 0), 0u);
       }},
      {"a socket where the summary goes ends the run, which names it; the socket stays",
       [](const test::TempDir& d) {
         three_templates(d);
         fs::create_directories(d / "out");
         test::make_socket(d / "out/_summary.md");
       },
       {"src", "-o", "out"}, 1,
       [](const test::TempDir& d, const test::RunResult& r) {
         // The whole of standard error is compared, so the run must stop with this single line and
         // add no warning.
         EXPECT_EQ(r.err, "lorvex-import: 错误:无法写入文件 out/_summary.md:不是普通文件(套接字)\n");
         EXPECT_TRUE(fs::is_socket(d / "out/_summary.md"));
       }},
  };
}

std::vector<Case> console_cases() {
  // A broken console costs status 1 and one line on standard error, but no file: documents,
  // summary, archive and record must all be there. Signal 0 shows that SIGPIPE did not end the
  // run.
  auto everything_written = [](const test::TempDir& d, const test::RunResult& r) {
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.err,
              "lorvex-import: 错误:无法写入标准输出(已关闭或已满),控制台行未能全部输出;文件均已写出\n");
    for (const char* f : {"out/a.vrg", "out/b.vrg", "out/sub/c.vrg", "out/_summary.md", "all.zip", "r.json"}) {
      EXPECT_TRUE(test::file_exists(d / f)) << f;
    }
  };
  const std::vector<std::string> args = {"src", "--zip", "all.zip", "--json", "r.json"};
  return {
      {"a reader that has gone away", three_templates, args, 1, everything_written, Console::closed_pipe},
      {"a full disk behind standard output", three_templates, args, 1, everything_written, Console::full_disk},
      {"no standard output at all", three_templates, args, 1, everything_written, Console::closed},
  };
}

std::vector<Case> signal_cases() {
  auto with_fifo = [](const test::TempDir& d) {
    three_templates(d);
    ASSERT_EQ(mkfifo((d / "cfg.fifo").c_str(), 0600), 0);
  };
  // The signal comes before the first template, so all 3 files are left and none is converted. The
  // summary and the JSON record are still written and say so, but no archive is made.
  auto stopped = [](const test::TempDir& d, const test::RunResult& r) {
    EXPECT_EQ(r.out,
              "转换完成:成功 0 / 失败 0(输入 3 个文件,展开 0 张报表)\n"
              "已取消:还有 3 个文件未转换\n");
    EXPECT_EQ(files_below(d / "out"), std::vector<std::string>{"_summary.md"});  // no document, no temporary file
    EXPECT_NE(test::read_file(d / "out/_summary.md").find("\n已取消:还有 3 个文件未转换\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(d / "all.zip"));
    // Listing the whole working folder proves that no temporary file of the archive or the record
    // was left outside out either.
    EXPECT_EQ(files_below(d.path()), (std::vector<std::string>{"cfg.fifo", "out/_summary.md", "r.json", "src/a.cpt",
                                                               "src/b.cpt", "src/sub/c.cpt"}));
    auto j = nlohmann::json::parse(test::read_file(d / "r.json"));
    EXPECT_EQ(j["totals"]["left"], 3);
    EXPECT_EQ(j["zip"], nullptr);
  };
  const std::vector<std::string> args = {"src", "-c", "cfg.fifo", "--zip", "all.zip", "--json", "r.json", "-j", "2"};
  // The status is 128 plus the signal number: 130 for SIGINT, which is 2, and 143 for SIGTERM,
  // which is 15.
  Case interrupt{"Ctrl-C stops before the next template", with_fifo, args, 130, stopped};
  interrupt.signal = SIGINT;
  Case terminate{"SIGTERM the same, with its own status", with_fifo, args, 143, stopped};
  terminate.signal = SIGTERM;
  return {interrupt, terminate};
}

std::vector<Case> leftover_cases() {
  return {
      {"temporary files of a killed run are removed from the folders the run writes to, nothing else",
       [](const test::TempDir& d) {
         three_templates(d);
         // The first three fit the pattern of temporary names in folders this run writes to, and
         // are removed. The others must stay: keep is shorter than the twelve characters of the
         // rest, notes.tmp lacks the prefix, and out/other receives no document in this run.
         for (const char* f : {"out/.lorvex-0123456789ab.tmp", "out/sub/.lorvex-abcdefghijkl.tmp",
                               "out/.lorvex-abcdefghijkl.tmp.Xy12Z9", "out/.lorvex-keep.tmp", "out/notes.tmp",
                               "out/other/.lorvex-0123456789ab.tmp"}) {
           test::write_file(d / f, "partial");
         }
       },
       {"src"}, 0,
       [](const test::TempDir& d, const test::RunResult&) {
         EXPECT_EQ(files_below(d / "out"),
                   (std::vector<std::string>{".lorvex-keep.tmp", "_run.json", "_summary.md", "a.report.md", "a.vrg", "b.report.md",
                                             "b.vrg", "notes.tmp", "other/.lorvex-0123456789ab.tmp",
                                             "sub/c.report.md", "sub/c.vrg"}));
       }},
      {"a folder made for templates that all failed is not left behind; one that held something is kept",
       [](const test::TempDir& d) {
         three_templates(d);
         test::write_file(d / "src/bad/deeper/broken.cpt", "<WorkBook>");
         test::write_file(d / "src/kept/broken.cpt", "<WorkBook>");
         // This folder is there before the run and empty. It must survive although its only
         // template fails, whereas out/bad, which only the run could make, must not be left.
         fs::create_directories(d / "out/kept");
       },
       {"src"}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_NE(r.out.find("broken.cpt"), std::string::npos) << r.out;
         EXPECT_FALSE(fs::exists(d / "out/bad")) << r.out;
         EXPECT_TRUE(fs::is_directory(d / "out/kept"));
         EXPECT_TRUE(test::file_exists(d / "out/sub/c.vrg"));
       }},
  };
}

std::vector<Case> name_cases() {
  const std::string &nfc = kComposed, &nfd = kDecomposed;
  return {
      {"control characters leave output names as \"_\" and are shown escaped; case and normalisation make one name",
       [nfc, nfd](const test::TempDir& d) {
         // A and a clash by letter case, and the two forms of é by normalisation. In each pair the
         // name that sorts first by bytes keeps it and the other gets _1: a becomes a_1, and the
         // composed é, starting with C3, follows the decomposed one, starting with e.
         for (const std::string& name : std::vector<std::string>{"x\ny", "A", "a", nfc, nfd, "<b>`t`&"}) {
           test::write_file(d / ("src/" + name + ".cpt"), kOneSheet);
         }
         test::write_file(d / "src/b\nad.cpt", "<WorkBook>");
       },
       {"src", "--zip", "all.zip"}, 0,
       [nfc, nfd](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_EQ(files_below(d / "out"),
                   (std::vector<std::string>{"<b>`t`&.report.md", "<b>`t`&.vrg", "A.report.md", "A.vrg",
                                             "_run.json", "_summary.md", "a_1.report.md", "a_1.vrg", nfd + ".report.md",
                                             nfd + ".vrg", "x_y.report.md", "x_y.vrg", nfc + "_1.report.md",
                                             nfc + "_1.vrg"}));
         // A raw line feed from x\ny or b\nad would add lines, so the count also proves that names
         // are escaped. Seven rows are the six good templates and the broken one.
         EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9) << r.out;  // archive, totals, seven rows
         EXPECT_NE(r.out.find("  ✗ b\\nad.cpt "), std::string::npos) << r.out;
         EXPECT_NE(test::read_file(d / "out/_summary.md").find("\n| b\\nad.cpt | - | - | - | ✗ "), std::string::npos);
         EXPECT_EQ(test::read_file(d / "out/x_y.report.md").rfind("# 转换报告:x\\ny\n", 0), 0u);
         // In the heading < and & become entities, while > and the backticks stay as they are. The
         // file name keeps all of them.
         EXPECT_EQ(test::read_file(d / "out/<b>`t`&.report.md").rfind("# 转换报告:&lt;b>`t`&amp;\n", 0), 0u);
       }},
  };
}

std::vector<Case> walk_cases() {
  return {
      {"a link to a folder is skipped with a warning and counted",
       [](const test::TempDir& d) {
         three_templates(d);
         // The link leads to src/sub, so a walk that followed it would convert c.cpt a second time
         // under out/link.
         fs::create_directory_symlink("sub", d / "src/link");
       },
       {"src"}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_NE(r.err.find("lorvex-import: 警告:跳过 src/link:指向目录的符号链接,不进入\n"), std::string::npos) << r.err;
         EXPECT_NE(test::read_file(d / "out/_summary.md").find("\n跳过 1 个无法进入的目录或指向目录的链接"), std::string::npos);
         EXPECT_FALSE(fs::exists(d / "out/link"));
       }},
      {"a folder deeper than the path limit is skipped with a warning and counted",
       [](const test::TempDir& d) {
         three_templates(d);
         // Made one level at a time from inside the last one: no path to it fits.
         int fd = open((d / "src").c_str(), O_RDONLY | O_DIRECTORY);
         // One name of 200 characters is allowed, but 24 levels with their slashes make 24 × 201 =
         // 4824, more than the 4096 Linux accepts for a path.
         for (int level = 0; level < 24 && fd >= 0; ++level) {
           ASSERT_EQ(mkdirat(fd, kLongName.c_str(), 0777), 0);
           // The next level is opened before the current one is closed, so a descriptor to the
           // deepest folder is always at hand and no long path is ever passed.
           int next = openat(fd, kLongName.c_str(), O_RDONLY | O_DIRECTORY);
           close(fd);
           fd = next;
         }
         // This also catches a failed open of src or of the last level. A failed ASSERT leaves
         // only this setup, and the case still runs.
         ASSERT_GE(fd, 0);
         close(fd);
       },
       {"src"}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_NE(r.err.find(":File name too long\n"), std::string::npos) << r.err;
         EXPECT_NE(r.err.find("lorvex-import: 警告:跳过 src/" + kLongName + "/"), std::string::npos);
         EXPECT_NE(test::read_file(d / "out/_summary.md").find("\n跳过 1 个无法进入的目录或指向目录的链接"), std::string::npos);
         EXPECT_TRUE(test::file_exists(d / "out/a.vrg"));
         // The tree is too deep for the test folder's own clean-up.
         EXPECT_EQ(std::system(("rm -rf '" + (d / "src/") + kLongName + "' '" + (d / "out/") + kLongName + "'").c_str()), 0);
       }},
  };
}

std::vector<Case> settings_cases() {
  return {
      {"bytes of the settings file that are not UTF-8 are shown escaped",
       [](const test::TempDir& d) {
         test::write_file(d / "t.cpt", kOneSheet);
         // The escape \xFF ends before R, which is no hexadecimal digit, so the bad byte stands
         // between E and RP.
         test::write_file(d / "cfg.json", "{\"connection_map\": {\"E\xFFRP\": \"erp\"}}");
       },
       {"t.cpt", "-c", "cfg.json"}, 1,
       [](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_EQ(r.err.rfind("lorvex-import: 错误:配置文件 cfg.json 不是有效的 JSON:", 0), 0u) << r.err;
         EXPECT_NE(r.err.find("E\\xFF"), std::string::npos) << r.err;
         // The escaped form must replace the raw byte, not stand beside it, so the console gets
         // valid text.
         EXPECT_EQ(r.err.find('\xFF'), std::string::npos);
         EXPECT_FALSE(fs::exists(d / "out"));
       }},
  };
}

std::vector<Case> option_cases() {
  // A file name starting with a dash is read as an option unless -- comes before it. The rows
  // below use it both ways.
  auto dash_named = [](const test::TempDir& d) { test::write_file(d / "-x.cpt", kOneSheet); };
  return {
      {"\"--\" ends the options", dash_named, {"-o", "o", "--", "-x.cpt"}, 0,
       [](const test::TempDir& d, const test::RunResult& r) {
         EXPECT_TRUE(test::file_exists(d / "o/-x.vrg")) << r.err;
       }},
      refused("an unknown option is named as given", dash_named, {"-x.cpt"},
              "unrecognized or ambiguous argument: -x.cpt"),
      refused("an unknown long option is named as given", dash_named, {"--bogus=1", "-x.cpt"},
              "unrecognized or ambiguous argument: --bogus=1"),
      refused("an empty output folder", dash_named, {"-o", "", "--", "-x.cpt"},
              "argument -o/--out: expected a folder, not an empty value"),
      refused("--zip-all alone", dash_named, {"--zip-all", "--", "-x.cpt"},
              "argument --zip-all: only with --since and --zip"),
      refused("--zip-all without --since", dash_named, {"--zip-all", "--zip", "a.zip", "--", "-x.cpt"},
              "argument --zip-all: only with --since and --zip"),
      refused("--zip-all without --zip", dash_named, {"--zip-all", "--since", "r.json", "--", "-x.cpt"},
              "argument --zip-all: only with --since and --zip"),
  };
}

TEST(Edges, EveryCaseThroughTheCommandLine) {
  std::vector<Case> cases;
  // The list holds pointers to the functions, and each is called once to build its rows. A new
  // group takes part only when it is added here.
  for (auto part : {target_cases, output_folder_cases, archive_cases, console_cases, signal_cases, leftover_cases,
                    walk_cases, name_cases, settings_cases, option_cases}) {
    for (Case& c : part()) cases.push_back(std::move(c));
  }
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case gets a folder of its own, so files from one row cannot affect the next.
    test::TempDir dir;
    tc.setup(dir);
    test::RunResult r = run_case(tc, dir);
    // EXPECT and not ASSERT: after a wrong status the check still runs and shows what the program
    // left behind, and the remaining cases follow.
    EXPECT_EQ(r.status, tc.status) << r.err;
    tc.check(dir, r);
  }
}

// The everyday re-run: what would not change keeps its file (and so its time
// stamp), what changes is replaced whole.
TEST(Edges, ARerunLeavesFilesThatWouldNotChangeUntouched) {
  test::TempDir d;
  three_templates(d);
  auto run = [&] {
    test::RunResult r = test::run_program({LORVEX_IMPORT_BIN, "src", "-o", "out"}, d.path());
    ASSERT_EQ(r.status, 0) << r.err;
  };
  // A file replaced by a new one normally gets another inode number, and one rewritten in place a
  // new change time. Comparing both catches either way, even when a freed inode number is used
  // again.
  auto inode = [&](const std::string& rel) {
    struct stat st {};
    EXPECT_EQ(stat((d / rel).c_str(), &st), 0) << rel;
    return std::make_pair(st.st_ino, st.st_ctim.tv_nsec + st.st_ctim.tv_sec * 1000000000LL);
  };
  run();
  const std::vector<std::string> files = {"out/a.vrg", "out/a.report.md", "out/b.vrg", "out/sub/c.vrg", "out/_summary.md"};
  std::map<std::string, std::pair<ino_t, long long>> first;
  for (const std::string& f : files) first[f] = inode(f);
  // Only b.cpt changes between the runs, and its sheet keeps the same name, so only the content of
  // b.vrg can differ.
  test::write_file(d / "src/b.cpt", workbook(report("s", text_cell(0, 0, "changed"))));
  run();
  for (const std::string& f : files) {
    // The pair must be equal for each file except b.vrg, where it must differ. _summary.md is
    // among those that stay, so nothing in it may vary from run to run, such as a time.
    EXPECT_EQ(inode(f) == first[f], f != "out/b.vrg") << f;
  }
  EXPECT_NE(test::read_file(d / "out/b.vrg").find("changed"), std::string::npos);
  for (const std::string& f : files_below(d / "out")) EXPECT_EQ(f.find(".lorvex-"), std::string::npos) << f;
}

}  // namespace
}  // namespace lorvex
