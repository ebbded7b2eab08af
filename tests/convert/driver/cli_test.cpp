#include "convert/driver/cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace lorvex {
namespace {

using test::report;
using test::text_cell;
using test::workbook;

test::RunResult run(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {LORVEX_IMPORT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_program(argv, cwd);
}

const std::string kOneSheet = workbook(report("s", text_cell(0, 0, "v")));
const std::string kTwoSheets = workbook(report("a", text_cell(0, 0, "v")) + report("b", text_cell(0, 0, "w")));

TEST(Cli, HelpAndVersion) {
  test::TempDir dir;
  auto help = run({"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"帆软 .cpt → velmo-report 网格报表转换器", "单个 .cpt 文件或目录", "输出目录(默认 ./out)",
                           "配置 JSON(连接映射等)", "供报表系统 /import 一次性批量导入",
                           "-k, --keep-going      某个模板转换出错时记为失败行并继续",
                           "--preview             每张报表旁另写 NAME.preview.html"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  auto version = run({"--vers"}, dir.path());  // an unambiguous prefix
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("lorvex-import 1.0.7 (", 0), 0u) << version.out;
  EXPECT_EQ(version.out.back(), '\n');
  EXPECT_EQ(version.out[version.out.size() - 2], ')');
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // writes nothing else
}

TEST(Cli, UsageErrorsExitWithTwoBeforeWriting) {
  test::TempDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--bogus", "x.cpt"}, {"x.cpt", "-o"}, {"x.cpt", "--zip"}, {"a.cpt", "b.cpt"}, {"-x", "y.cpt"}};
  for (const auto& args : cases) {
    auto r = run(args, dir.path());
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage: lorvex-import"), std::string::npos);
    EXPECT_TRUE(r.out.empty());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Cli, FailuresExitWithOneAndAOneLineMessage) {
  test::TempDir dir;
  test::write_file(dir / "bad.json", "{oops");
  test::write_file(dir / "t.cpt", kOneSheet);
  test::write_file(dir / "coord.cpt", workbook(report("s", "<C r=\"1.5\"><O>x</O></C>")));
  test::write_file(dir / "blocker", "a file where a folder should be");
  const std::vector<std::vector<std::string>> cases = {
      {"missing.cpt"},
      {"t.cpt", "-c", "bad.json"},
      {"coord.cpt"},
      {"t.cpt", "-o", "blocker/out"},
      {"t.cpt", "--zip", "no/such/folder/x.zip"},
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
  test::write_file(dir / "src/REPORT.CPT", kTwoSheets);
  test::write_file(dir / "src/a/b/x.cpt", kOneSheet);
  test::write_file(dir / "src/notes.txt", "ignored");
  test::write_file(dir / "src/broken.cpt", "<WorkBook>");
  test::write_file(dir / "out/old/earlier.vrg", "from an earlier run");
  auto r = run({"src", "--zip", "bundle.zip"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "已打包可导入 zip:bundle.zip\n"
            "转换完成:成功 3 / 失败 1(输入 3 个文件,展开 4 张报表)\n"
            "  ✓ REPORT__a                          单元格1    待人工0  降级0 \n"
            "  ✓ REPORT__b                          单元格1    待人工0  降级0 \n"
            "  ✓ a/b/x                              单元格1    待人工0  降级0 \n"
            "  ✗ broken.cpt                         " +
                r.out.substr(r.out.find("XML 解析失败:")));
  std::string summary = test::read_file(dir / "out/_summary.md");
  EXPECT_EQ(summary.substr(0, summary.find("| broken.cpt")),
            "# 批量转换汇总\n\n成功 3 / 失败 1\n\n| 报表 | 单元格 | 待人工 | 降级 | 状态 |\n|---|---|---|---|---|\n"
            "| REPORT__a | 1 | 0 | 0 | ✓ |\n| REPORT__b | 1 | 0 | 0 | ✓ |\n| a/b/x | 1 | 0 | 0 | ✓ |\n");
  EXPECT_NE(summary.find("| broken.cpt | - | - | - | ✗ XML 解析失败:"), std::string::npos);
  EXPECT_FALSE(test::file_exists(dir / "out/_issues.txt"));  // no findings
  // Every document of the output folder, earlier runs' included; a folder's files before its sub-folders'.
  auto listing = test::run_program({"/usr/bin/unzip", "-Z1", dir / "bundle.zip"});
  std::vector<std::string> entries;
  for (std::size_t p = 0, n; (n = listing.out.find('\n', p)) != std::string::npos; p = n + 1) {
    entries.push_back(listing.out.substr(p, n - p));
  }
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
  auto r = run({"src", "-o", "o", "--zip", ""}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "转换完成:成功 0 / 失败 0(输入 0 个文件,展开 0 张报表)\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "o"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "o"));
}

TEST(Cli, SingleFileAnyNameOneRowNoSummaryAndDigestLine) {
  test::TempDir dir;
  std::string with_conn = workbook(
      "<TableData name=\"d\" class=\"DBTableData\"><Connection><DatabaseName>ERP</DatabaseName></Connection>"
      "<Query>select a from t</Query></TableData>" +
      report("s", "<C><O t=\"DSColumn\"><Attributes dsName=\"d\" columnName=\"a\"/></O></C>"));
  test::write_file(dir / "input.xml", with_conn);
  test::write_file(dir / "out/_summary.md", "earlier");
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
  std::filesystem::create_directory_symlink(dir / "src/a", dir / "src/link");
  auto pairs = expand_input(dir / "src");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0], std::make_pair(dir / "src/a/b/x.CPT", std::string("a/b")));
  EXPECT_EQ(pairs[1], std::make_pair(dir / "src/z.cpt", std::string("")));
  EXPECT_EQ(expand_input("nothing.here"), (std::vector<std::pair<std::string, std::string>>{{"nothing.here", ""}}));
}

}  // namespace
}  // namespace lorvex
