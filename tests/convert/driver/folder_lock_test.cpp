// Tests: one run at a time in an output folder.

#include "convert/driver/folder_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

void expect_in_use(const std::string& folder) {
  try {
    OutputFolderLock second(folder);
    ADD_FAILURE() << "a second lock on " << folder;
  } catch (const FolderInUse& e) {
    EXPECT_EQ(std::string(e.what()), "输出目录 " + folder + " 正被另一个运行使用");
  }
}

TEST(OutputFolderLock, OneHolderAtATimeWhateverTheFolderIsCalled) {
  test::TempDir dir;
  fs::create_directories(dir / "out");
  fs::create_directory_symlink("out", dir / "link");
  {
    OutputFolderLock held(dir / "out");
    for (const std::string& spelling : {dir / "out", dir / "out/", dir / "out/.", dir / "link"}) expect_in_use(spelling);
  }
  // Let go, the folder holds nothing of the lock, and the next run gets it.
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  { OutputFolderLock next(dir / "link"); }
  // A lock file that a killed run left is taken over, and removed after.
  test::write_file(dir / ("out/" + std::string(kFolderLockName)), "");
  { OutputFolderLock after_a_kill(dir / "out"); }
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(OutputFolderLock, ASecondRunIntoTheFolderIsAUsageError) {
  test::TempDir dir;
  test::write_file(dir / "t.cpt", test::workbook(test::report("s", test::text_cell(0, 0, "v"))));
  fs::create_directories(dir / "out");
  std::optional<OutputFolderLock> held(std::in_place, dir / "out");
  test::RunResult r = test::run_program({LORVEX_IMPORT_BIN, "t.cpt", "-o", "out", "--zip", "all.zip"}, dir.path());
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("usage: lorvex-import"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("lorvex-import: error: 输出目录 out 正被另一个运行使用\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(test::files_below(dir / "out"), std::vector<std::string>{kFolderLockName});
  EXPECT_FALSE(fs::exists(dir / "all.zip"));
  held.reset();
  r = test::run_program({LORVEX_IMPORT_BIN, "t.cpt", "-o", "out", "--zip", "all.zip"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::files_below(dir / "out"), (std::vector<std::string>{"_run.json", "t.report.md", "t.vrg"}));
}

}  // namespace
}  // namespace lorvex
