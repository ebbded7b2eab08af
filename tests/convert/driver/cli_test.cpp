// Tests: the command line lorvex-import.

#include "convert/driver/cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "convert/driver/digest.h"
#include "convert/driver/progress_line.h"
#include "convert/text/utf8.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

using test::report;
using test::text_cell;
using test::workbook;

// Runs the lorvex-import program as a child process in a temporary folder and checks its exit
// status, its streams and the files it leaves; expand_input alone is tested by a direct call.
// Ordinary cases go through this helper. Progress tests use run_watched, which can give the child
// a pseudo-terminal for standard error, and visible_line, which replays the captured bytes to find
// what stays on screen. The JSON tests rebuild the console rows from the run record and look for
// them in the real output, so the two cannot drift apart.
test::RunResult run(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {LORVEX_IMPORT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_program(argv, cwd);
}

// The number of content sheets decides the row names: a template with one sheet keeps its own
// name, as in a/b/x, while one with two gives a row per sheet, as in REPORT__a and REPORT__b.
const std::string kOneSheet = workbook(report("s", text_cell(0, 0, "v")));
const std::string kTwoSheets = workbook(report("a", text_cell(0, 0, "v")) + report("b", text_cell(0, 0, "w")));

TEST(Cli, HelpAndVersion) {
  test::TempDir dir;
  auto help = run({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  // Fragments are compared instead of the whole help text. Where an option and its description
  // stand in one string, the spaces between them count, so a change of column layout fails here
  // too.
  for (const char* text : {"帆软 .cpt → velmo-report 网格报表转换器", "单个 .cpt 文件或目录", "输出目录(默认 ./out)",
                           "配置 JSON(连接映射等)", "供报表系统 /import 一次性批量导入",
                           "-k, --keep-going      某个模板转换出错时记为失败行并继续",
                           "--preview             每张报表旁另写 NAME.preview.html"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  auto version = run({"--vers"}, dir.path());  // an unambiguous prefix
  EXPECT_EQ(version.status, 0);
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test; the same idiom recurs below. What stands inside the parentheses is left open, and just
  // the closing one and the newline are checked.
  EXPECT_EQ(version.out.rfind("lorvex-import 1.0.7 (", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
  EXPECT_EQ(version.out[version.out.size() - 2], ')');
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // writes nothing else
}

TEST(Cli, UsageErrorsExitWithTwoBeforeWriting) {
  test::TempDir dir;
  // In order: no arguments, an unknown long option, -o and --zip without their values, two inputs,
  // an unknown short option. None of the named templates exists, yet the status is 2 and not 1, so
  // the arguments are judged before the input is looked for.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--bogus", "x.cpt"}, {"x.cpt", "-o"}, {"x.cpt", "--zip"}, {"a.cpt", "b.cpt"}, {"-x", "y.cpt"}};
  for (const auto& args : cases) {
    auto r = run(args, dir.path());
    // The first case has no arguments, so args[0] may not be touched there.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage: lorvex-import"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
  // Checked once after all the cases: not even the default output folder may have been created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Cli, FailuresExitWithOneAndAOneLineMessage) {
  test::TempDir dir;
  test::write_file(dir / "bad.json", "{oops");
  test::write_file(dir / "t.cpt", kOneSheet);
  test::write_file(dir / "coord.cpt", workbook(report("s", "<C r=\"1.5\"><O>x</O></C>")));
  test::write_file(dir / "blocker", "a file where a folder should be");
  // Four different stages fail: finding the input, parsing the settings, reading a cell
  // coordinate, and creating the output folder below a path that is a plain file. All must end in
  // the same form, one prefixed line with status 1 and no totals.
  const std::vector<std::vector<std::string>> cases = {
      {"missing.cpt"},
      {"t.cpt", "-c", "bad.json"},
      {"coord.cpt"},
      {"t.cpt", "-o", "blocker/out"},
  };
  for (const auto& args : cases) {
    auto r = run(args, dir.path());
    EXPECT_EQ(r.status, 1) << args[0] << " " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("lorvex-import: 错误:", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("转换完成"), std::string::npos);
  }
}

TEST(Cli, FolderRunConsoleSummaryDigestAndZip) {
  test::TempDir dir;
  // The upper-case extension must be accepted, while notes.txt must not be counted among the
  // inputs.
  test::write_file(dir / "src/REPORT.CPT", kTwoSheets);
  test::write_file(dir / "src/a/b/x.cpt", kOneSheet);
  test::write_file(dir / "src/notes.txt", "ignored");
  test::write_file(dir / "src/broken.cpt", "<WorkBook>");
  // No -o is given below, so the run writes to ./out, where this document already lies.
  test::write_file(dir / "out/old/earlier.vrg", "from an earlier run");
  auto r = run({"src", "--zip", "bundle.zip"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // Three inputs give four reports: two from REPORT.CPT, one from x.cpt and one failed row for
  // broken.cpt, which leaves the exit status at 0. The end of the expected text is cut from the
  // actual output, so the parser's own wording is not fixed here; if the prefix were absent, find
  // would give npos and substr would throw, failing the test.
  EXPECT_EQ(r.out,
            "已打包可导入 zip:bundle.zip\n"
            "  其中 1 个 .vrg 不是本次运行写出的(较早运行留下,已一并打包):\n"
            "    old/earlier.vrg\n"
            "转换完成:成功 3 / 失败 1(输入 3 个文件,展开 4 张报表)\n"
            "  ✓ REPORT__a                          单元格1    待人工0  降级0 \n"
            "  ✓ REPORT__b                          单元格1    待人工0  降级0 \n"
            "  ✓ a/b/x                              单元格1    待人工0  降级0 \n"
            "  ✗ broken.cpt                         " +
                r.out.substr(r.out.find("XML 解析失败:")));
  std::string summary = test::read_file(dir / "out/_summary.md");
  // Compared exactly up to the failed row, whose message ends in parser wording and is checked by
  // its beginning on its own.
  EXPECT_EQ(summary.substr(0, summary.find("| broken.cpt")),
            "# 批量转换汇总\n\n成功 3 / 失败 1\n\n| 报表 | 单元格 | 待人工 | 降级 | 状态 |\n|---|---|---|---|---|\n"
            "| REPORT__a | 1 | 0 | 0 | ✓ |\n| REPORT__b | 1 | 0 | 0 | ✓ |\n| a/b/x | 1 | 0 | 0 | ✓ |\n");
  EXPECT_NE(summary.find("| broken.cpt | - | - | - | ✗ XML 解析失败:"), std::string::npos);
  EXPECT_FALSE(test::file_exists(dir / "out/_issues.txt"));  // no findings
  // Every document of the output folder, earlier runs' included; a folder's files before its sub-folders'.
  auto listing = test::run_program({"/usr/bin/unzip", "-Z1", dir / "bundle.zip"});
  std::vector<std::string> entries;
  // Cuts the listing at each newline, one entry name per line; p moves to the character after the
  // newline, and text without a final newline would be dropped.
  for (std::size_t p = 0, n; (n = listing.out.find('\n', p)) != std::string::npos; p = n + 1) {
    entries.push_back(listing.out.substr(p, n - p));
  }
  // The full set is compared sorted, which leaves the order inside the archive to the two checks
  // below: the first two entries lie at the top level, so the folders' files come after them.
  std::vector<std::string> sorted = entries;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"REPORT__a.vrg", "REPORT__b.vrg", "a/b/x.vrg", "old/earlier.vrg"}));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].find('/'), std::string::npos);
  EXPECT_EQ(entries[1].find('/'), std::string::npos);
  auto zipinfo = test::run_program({"/usr/bin/unzip", "-v", dir / "bundle.zip"});
  EXPECT_NE(zipinfo.out.find("Defl:"), std::string::npos);  // deflate-compressed
}

TEST(Cli, EmptyFolderPrintsOnlyTotals) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "src");
  // An empty --zip value is accepted and acts as no archive: the output must hold the totals and
  // no packing message.
  auto r = run({"src", "-o", "o", "--zip", ""}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "转换完成:成功 0 / 失败 0(输入 0 个文件,展开 0 张报表)\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "o"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "o"));
}

TEST(Cli, SingleFileAnyNameOneRowNoSummaryAndDigestLine) {
  test::TempDir dir;
  // The query uses a connection, ERP, for which no mapping is configured. That gives the one
  // manual finding which the row and the digest line both count.
  std::string with_conn = workbook(
      "<TableData name=\"d\" class=\"DBTableData\"><Connection><DatabaseName>ERP</DatabaseName></Connection>"
      "<Query>select a from t</Query></TableData>" +
      report("s", "<C><O t=\"DSColumn\"><Attributes dsName=\"d\" columnName=\"a\"/></O></C>"));
  test::write_file(dir / "input.xml", with_conn);
  test::write_file(dir / "out/_summary.md", "earlier");
  // Also covers the joined form --out=out and an input that does not end in .cpt, which is
  // accepted because it is named directly.
  auto r = run({"input.xml", "--out=out"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  ✓ input                              单元格1    待人工1  降级0 \n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("待处理问题清单:out/_issues.txt(共 1 条;另有 _issues.csv 可 Excel 筛选)\n"), std::string::npos);
  EXPECT_EQ(test::read_file(dir / "out/_summary.md"), "earlier");  // one row writes no summary
}

TEST(ExpandInput, MirrorsSubdirectoriesAndSorts) {
  test::TempDir dir;
  test::write_file(dir / "src/z.cpt", "");
  test::write_file(dir / "src/a/b/x.CPT", "");
  test::write_file(dir / "src/a/y.txt", "");
  // The linked folder must not be entered; otherwise x.CPT would be found a second time under
  // src/link and there would be three pairs.
  std::filesystem::create_directory_symlink(dir / "src/a", dir / "src/link");
  auto pairs = expand_input(dir / "src");
  ASSERT_EQ(pairs.size(), 2u);
  // The second value is the file's folder relative to the input, empty for files directly inside
  // it.
  EXPECT_EQ(pairs[0], std::make_pair(dir / "src/a/b/x.CPT", std::string("a/b")));
  EXPECT_EQ(pairs[1], std::make_pair(dir / "src/z.cpt", std::string("")));
  // A path that is not a folder comes back unchanged and unchecked, so a missing file is reported
  // later, when it is read.
  EXPECT_EQ(expand_input("nothing.here"), (std::vector<std::pair<std::string, std::string>>{{"nothing.here", ""}}));
}

// Runs lorvex-import with standard output into a file and standard error into a
// pseudo-terminal of the given width, or into a pipe; err holds every byte
// written to standard error.
test::RunResult run_watched(const std::vector<std::string>& args, const std::string& cwd, bool terminal,
                            unsigned short columns = 60) {
  // Kept apart from cwd so that the captured output does not turn up in the folder under test.
  test::TempDir io;
  const std::string out_path = io / "out";
  int reader = -1, writer = -1;
  if (terminal) {
    // The size is set when the terminal is opened, before the child exists, so the program sees
    // the right width from its first look.
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    if (openpty(&reader, &writer, nullptr, nullptr, &size) != 0) return {};
    termios raw{};
    tcgetattr(writer, &raw);
    // Raw mode switches off output processing, which would otherwise turn each newline into
    // carriage return plus newline and spoil checks that count or split on these bytes.
    cfmakeraw(&raw);
    tcsetattr(writer, TCSANOW, &raw);
  } else {
    int fds[2];
    if (pipe(fds) != 0) return {};
    reader = fds[0];
    writer = fds[1];
  }
  std::vector<std::string> argv = {LORVEX_IMPORT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = fork();
  // After the fork the child leaves through execv or _exit alone. A normal exit would run the test
  // program's exit handlers and flush its copied buffers a second time.
  if (pid == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(writer, 2);
    close(reader);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    // execv wants a null-terminated array of mutable pointers. They point into argv's strings,
    // which stay alive and unchanged until the call.
    std::vector<char*> cargs;
    for (const auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    execv(cargs[0], cargs.data());
    _exit(127);
  }
  // The parent has to drop its own copy of the writing end, or read would wait forever after the
  // child has finished.
  close(writer);
  test::RunResult r;
  char buf[4096];
  // Reads to the end before waiting for the child: with waitpid first, a child that filled the
  // pipe would block on writing while the parent blocked on waiting.
  while (true) {
    ssize_t n = read(reader, buf, sizeof buf);
    if (n > 0) {
      r.err.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of the pipe, or EIO once the terminal's last writer is gone
    }
  }
  close(reader);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no expected status equals.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = test::read_file(out_path);
  return r;
}

// What a terminal shows on the cursor's line after the bytes: carriage returns go
// back to the first column, every character covers as many columns as it takes.
std::string visible_line(const std::string& bytes) {
  // One element per column. A character two columns wide keeps its bytes in the first and leaves
  // the second empty, so joining the elements gives the line back. For example, "ab", a carriage
  // return and "c" end as "cb": c replaces a, and b stays.
  std::vector<std::string> cells;
  std::size_t col = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t start = i;
    // decode moves i past the character, so the bytes from start to i are exactly that character.
    char32_t cp = utf8::decode(bytes, i);
    if (cp == U'\r') {
      col = 0;
      continue;
    }
    std::size_t width = terminal_columns(bytes.substr(start, i - start));
    // The line grows but does not shrink on a carriage return, so remains of a longer earlier
    // drawing stay visible unless they are overwritten.
    if (cells.size() < col + width) cells.resize(col + width);
    cells[col] = bytes.substr(start, i - start);
    for (std::size_t k = 1; k < width; ++k) cells[col + k] = "";
    col += width;
  }
  std::string line;
  for (const auto& c : cells) line += c;
  return line;
}

TEST(CliProgress, OnATerminalOneLineRedrawnInPlaceAndErased) {
  test::TempDir dir;
  // 26 characters of two columns and two underscores take 54 columns; with src/ and 1.cpt the path
  // alone needs 63, more than the 59 the line may use.
  const std::string longname = "很长很长的中文报表名称_用来把进度行挤到终端边缘之外_第";
  test::write_file(dir / "src/" + longname + "1.cpt", kOneSheet);
  test::write_file(dir / "src/" + longname + "2.cpt", kTwoSheets);
  test::write_file(dir / "src/zz.cpt", "<WorkBook>");

  auto piped = run_watched({"src", "-o", "piped"}, dir.path(), /*terminal=*/false);
  ASSERT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");  // not a terminal: no progress at all

  auto shown = run_watched({"src", "-o", "shown"}, dir.path(), /*terminal=*/true, 60);
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, utf8::replace_all(piped.out, "piped/", "shown/"));  // standard output as without a terminal
  EXPECT_EQ(shown.err.find('\n'), std::string::npos);  // never scrolls
  std::vector<std::string> drawn;
  // Splits the bytes at carriage returns and keeps the parts that are not blank. The blanks that
  // erase a line fall away, and one drawing per input file remains, the broken one included.
  for (std::size_t p = 0; p < shown.err.size();) {
    std::size_t next = shown.err.find('\r', p);
    if (next == std::string::npos) next = shown.err.size();
    std::string part(utf8::rtrim_view(std::string_view(shown.err).substr(p, next - p)));
    if (!part.empty()) drawn.push_back(part);
    // Steps over the carriage return; after the last part p passes the end and the loop stops.
    p = next + 1;
  }
  ASSERT_EQ(drawn.size(), 3u) << shown.err;
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE(drawn[i]);
    EXPECT_EQ(drawn[i].rfind("[" + std::to_string(i + 1) + "/3] 已用 ", 0), 0u);
    EXPECT_LE(terminal_columns(drawn[i]), 59u);  // one column short of the edge
  }
  EXPECT_EQ(drawn[0].find("剩余约"), std::string::npos);  // no estimate before a file is done
  EXPECT_NE(drawn[1].find("剩余约"), std::string::npos);
  EXPECT_NE(drawn[1].find("..."), std::string::npos);  // the long path lost its beginning
  EXPECT_TRUE(utf8::ends_with(drawn[0], "  src/zz.cpt")) << drawn[0];  // code-point order: z before 很
  EXPECT_TRUE(utf8::ends_with(drawn[1], "第1.cpt")) << drawn[1];
  EXPECT_TRUE(utf8::ends_with(drawn[2], "第2.cpt")) << drawn[2];
  EXPECT_EQ(utf8::trim(visible_line(shown.err)), "");  // erased at the end

  auto quiet = run_watched({"src", "-o", "quiet", "--quiet"}, dir.path(), /*terminal=*/true);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out, utf8::replace_all(piped.out, "piped/", "quiet/"));
}

TEST(CliProgress, ErasedBeforeAFailureIsReported) {
  test::TempDir dir;
  test::write_file(dir / "src/a.cpt", kOneSheet);
  test::write_file(dir / "src/b.cpt", workbook(report("s", "<C r=\"1.5\"><O>x</O></C>")));
  // With -q nothing is drawn, so the error message must be the very first output on standard
  // error.
  auto r = run_watched({"src", "-q", "-o", "o"}, dir.path(), /*terminal=*/true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("lorvex-import: 错误:", 0), 0u) << r.err;
  auto shown = run_watched({"src", "-o", "o"}, dir.path(), /*terminal=*/true);
  EXPECT_EQ(shown.status, 1);
  std::size_t message = shown.err.find("lorvex-import: 错误:");
  ASSERT_NE(message, std::string::npos) << shown.err;
  // Replays just the bytes before the message: the line must already be blank at that moment, or
  // the error would be printed over leftovers of the progress text.
  EXPECT_EQ(utf8::trim(visible_line(shown.err.substr(0, message))), "");
}

TEST(CliJson, RecordsTheRunAsItsFilesShowIt) {
  test::TempDir dir;
  std::string with_conn = workbook(
      "<TableData name=\"d\" class=\"DBTableData\"><Connection><DatabaseName>ERP</DatabaseName></Connection>"
      "<Query>select a from t</Query></TableData>" +
      report("s", "<C><O t=\"DSColumn\"><Attributes dsName=\"d\" columnName=\"a\"/></O></C>") +
      report("t", "<C><O t=\"DSColumn\"><Attributes dsName=\"d\" columnName=\"a\"/></O></C>"));
  test::write_file(dir / "src/conn.cpt", with_conn);
  test::write_file(dir / "src/sub/plain.cpt", kOneSheet);
  test::write_file(dir / "src/broken.cpt", "<WorkBook>");

  // A first run without --json gives the console text to compare with. The second uses the same
  // folders and overwrites the same documents, so the record is the sole difference.
  auto plain = run({"src", "-o", "out", "--zip", "all.zip"}, dir.path());
  ASSERT_EQ(plain.status, 0);
  auto r = run({"src", "-o", "out", "--zip", "all.zip", "--json", "run.json"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, plain.out);  // the console does not change
  nlohmann::json j = nlohmann::json::parse(test::read_file(dir / "run.json"));

  std::string version = run({"--version"}, dir.path()).out;
  EXPECT_EQ("lorvex-import " + j["version"].get<std::string>() + "\n", version);
  EXPECT_EQ(j["tool"], "lorvex-import");
  // The temporary folder may itself be reached through a symbolic link; the expected paths start
  // from the resolved form.
  const std::string root = std::filesystem::canonical(dir.path()).string();
  EXPECT_EQ(j["input"], root + "/src");
  EXPECT_EQ(j["output"], root + "/out");
  EXPECT_EQ(j["zip"], root + "/all.zip");
  EXPECT_EQ(j["summary"], root + "/out/_summary.md");
  EXPECT_TRUE(test::file_exists(j["digest"]["txt"]));
  EXPECT_TRUE(test::file_exists(j["digest"]["csv"]));

  // One entry per console row, in the same order, with the same counts.
  const auto& rows = j["rows"];
  ASSERT_EQ(rows.size(), 4u);
  // Rebuilt row by row in the console's own format and searched for as one block, which checks
  // order, padding and counts together.
  std::string console;
  const std::string csv = test::read_file(dir / "out/_issues.csv");
  int64_t findings = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dump());
    EXPECT_TRUE(test::file_exists(row["source"]));
    if (row["status"] == "failed") {
      EXPECT_TRUE(row["document"].is_null());
      EXPECT_TRUE(row["rating"].is_null());
      console += "  ✗ " + utf8::pad_right(row["name"].get<std::string>(), 34) + " " + row["error"].get<std::string>() + "\n";
      continue;
    }
    EXPECT_EQ(row["status"], "converted");
    EXPECT_TRUE(row["error"].is_null());
    EXPECT_EQ(row["document"], root + "/out/" + row["name"].get<std::string>() + ".vrg");
    EXPECT_TRUE(test::file_exists(row["document"]));
    std::string md = test::read_file(row["report"]);
    EXPECT_NE(md.find("- 待人工项:" + std::to_string(row["manual"].get<int64_t>()) + "\n"), std::string::npos);
    EXPECT_NE(md.find("- 数据单元格:" + std::to_string(row["cells"].get<int64_t>()) + "\n"), std::string::npos);
    EXPECT_NE(md.find("**自动化判断**:" + row["rating"].get<std::string>() + "\n"), std::string::npos);
    // Each finding is either manual or degraded, so the two counts must add up to the list's
    // length.
    EXPECT_EQ(row["findings"].size(), row["manual"].get<std::size_t>() + row["degraded"].get<std::size_t>());
    for (const auto& f : row["findings"]) {
      EXPECT_NE(md.find("- `" + f["place"].get<std::string>() + "` — " + f["message"].get<std::string>()), std::string::npos);
      EXPECT_EQ(f["type"], issue_type(f["message"]));
      EXPECT_NE(csv.find(f["message"].get<std::string>()), std::string::npos);
      ++findings;
    }
    console += "  ✓ " + utf8::pad_right(row["name"].get<std::string>(), 34) + " 单元格" +
               utf8::pad_right(std::to_string(row["cells"].get<int64_t>()), 4) + " 待人工" +
               utf8::pad_right(std::to_string(row["manual"].get<int64_t>()), 2) + " 降级" +
               utf8::pad_right(std::to_string(row["degraded"].get<int64_t>()), 2) + "\n";
  }
  EXPECT_NE(r.out.find(console), std::string::npos) << console;
  EXPECT_EQ(findings, j["digest"]["count"]);
  // nlohmann::json sorts object keys by name, so the dump has a fixed order. The two manual
  // findings are the unmapped connection, counted once for each sheet of conn.cpt.
  EXPECT_EQ(j["totals"].dump(), R"({"degraded":0,"failed":1,"files":3,"manual":2,"ok":3,"reports":4})");
  EXPECT_NE(r.out.find("转换完成:成功 3 / 失败 1(输入 3 个文件,展开 4 张报表)"), std::string::npos);
}

TEST(CliJson, PathsAreAbsoluteAndNormalWhateverFormTheyAreGivenIn) {
  test::TempDir dir;
  test::write_file(dir / "src/sub/plain.cpt", kOneSheet);
  const std::string root = std::filesystem::canonical(dir.path()).string();
  // The forms cover a leading dot, a trailing slash, doubled slashes, steps back through a parent
  // folder and absolute paths. The third input is the sub folder itself, which changes the row's
  // name, so the document check takes the name from the record.
  struct Case {
    std::string input, out;
  } cases[] = {
      {"src", "out"},
      {"./src/", "out/../out"},
      {"src//sub/../sub", "./out"},
      {root + "/src", root + "//out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " -o " + c.out);
    // Each round starts without the output folder, so out/../out has to be resolved while out does
    // not exist yet.
    std::filesystem::remove_all(dir / "out");
    auto r = run({c.input, "-o", c.out, "--json", "run.json"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = nlohmann::json::parse(test::read_file(dir / "run.json"));
    EXPECT_EQ(j["output"], root + "/out");
    ASSERT_EQ(j["rows"].size(), 1u);
    EXPECT_EQ(j["rows"][0]["source"], root + "/src/sub/plain.cpt");
    EXPECT_EQ(j["rows"][0]["document"], root + "/out/" + j["rows"][0]["name"].get<std::string>() + ".vrg");
  }
}

}  // namespace
}  // namespace lorvex
