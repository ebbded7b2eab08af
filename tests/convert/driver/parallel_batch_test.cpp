// A batch converted on several threads must write exactly what one thread
// writes: every file, the console in input order, the summary, the digest, the
// preview index and the zip's entries in order. The fixtures are chosen where
// threads could disagree: names that collide within the run (the later template
// must still take the next free name, as in input order), failures between
// successes, sub-folders, and templates of very different sizes finishing out
// of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using test::report;
using test::text_cell;
using test::workbook;

struct Tree {
  std::vector<std::string> files;  // relative, sorted
  std::vector<std::string> contents;
};

Tree files_below(const std::string& dir) {
  Tree tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) tree.files.push_back(fs::relative(e.path(), dir).string());
  }
  std::sort(tree.files.begin(), tree.files.end());
  for (const auto& f : tree.files) tree.contents.push_back(test::read_file(dir + "/" + f));
  return tree;
}

// An archive carries the time its entries were written, which differs between
// any two runs; its entries, in order, and their bytes are what must agree.
std::string zip_listing_and_bytes(const std::string& zip) {
  return test::run_program({"/usr/bin/unzip", "-Z1", zip}).out + test::run_program({"/usr/bin/unzip", "-p", zip}).out;
}

std::string many_cells(int rows) {
  std::string cells;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 6; ++c) cells += text_cell(r, c, "v" + std::to_string(r * 6 + c));
  }
  return cells;
}

void write_fixtures(const test::TempDir& dir) {
  const std::string unmapped =
      "<TableDataMap><TableData name=\"d\" class=\"DBTableData\"><Connection><DatabaseName>ERP</DatabaseName>"
      "</Connection><Query>select a from t where x = '${p}'</Query></TableData></TableDataMap>";
  const std::string dataset_cell =
      "<C c=\"0\" r=\"1\"><O t=\"DSColumn\"><Attributes dsName=\"d\" columnName=\"a\"/></O></C>";
  test::write_file(dir / "src/A.cpt", workbook(report("s", many_cells(400))));
  test::write_file(dir / "src/A.CPT", workbook(report("s", text_cell(0, 0, "second"))));
  test::write_file(dir / "src/t.cpt", workbook(report("a b", text_cell(0, 0, "1")) + report("a/b", text_cell(0, 0, "2")) +
                                               report("a:b", text_cell(0, 0, "3"))));
  test::write_file(dir / "src/t__a_b.cpt", workbook(report("s", text_cell(0, 0, "4"))));
  test::write_file(dir / "src/broken.cpt", "<WorkBook>");
  test::write_file(dir / "src/empty.cpt", workbook(""));
  for (int i = 0; i < 12; ++i) {
    std::string name = "src/sub" + std::to_string(i % 3) + "/r" + std::to_string(i) + ".cpt";
    std::string body = i % 4 == 0 ? workbook(unmapped + report("s", dataset_cell + many_cells(50 * i)))
                                  : workbook(report("s", text_cell(0, 0, "只 " + std::to_string(i))));
    test::write_file(dir / name, body);
  }
}

void expect_same_run(const std::string& input, const std::string& where, const std::vector<std::string>& extra) {
  test::TempDir dir;
  std::vector<test::RunResult> runs;
  for (const char* jobs : {"1", "4"}) {
    std::vector<std::string> argv = {LORVEX_IMPORT_BIN, input,     "-o",    dir / std::string("out") + jobs,
                                     "--zip",           dir / std::string("z") + jobs + ".zip", "--jobs", jobs};
    argv.insert(argv.end(), extra.begin(), extra.end());
    runs.push_back(test::run_program(argv, where));
  }
  EXPECT_EQ(runs[0].status, runs[1].status);
  EXPECT_EQ(runs[0].err, runs[1].err);
  // The console names the zip and the output folder; the rest must agree as is.
  auto console = [](std::string out, const std::string& n) {
    for (std::string from : {"out" + n, "z" + n + ".zip"}) {
      for (std::size_t at; (at = out.find(from)) != std::string::npos;) out.replace(at, from.size(), "OUT");
    }
    return out;
  };
  EXPECT_EQ(console(runs[0].out, "1"), console(runs[1].out, "4"));
  Tree one = files_below(dir / "out1"), four = files_below(dir / "out4");
  ASSERT_EQ(one.files, four.files);
  for (std::size_t i = 0; i < one.files.size(); ++i) {
    // The run's record names its output folder, like the console.
    if (one.files[i] == "_run.json") {
      EXPECT_EQ(console(one.contents[i], "1"), console(four.contents[i], "4"));
    } else {
      EXPECT_TRUE(one.contents[i] == four.contents[i]) << one.files[i];
    }
  }
  EXPECT_TRUE(zip_listing_and_bytes(dir / "z1.zip") == zip_listing_and_bytes(dir / "z4.zip"));
}

TEST(ParallelBatch, FourThreadsWriteWhatOneThreadWrites) {
  test::TempDir dir;
  write_fixtures(dir);
  expect_same_run(dir / "src", dir.path(), {"--preview"});
  expect_same_run(dir / "src", dir.path(), {"--keep-going"});
}

TEST(ParallelBatch, TheCorpusOnFourThreadsAsOnOne) {
  std::string corpus = test::corpus_dir();
  if (corpus.empty()) GTEST_SKIP() << "no corpus beside the project";
  expect_same_run(corpus, corpus, {});
}

}  // namespace
}  // namespace lorvex
