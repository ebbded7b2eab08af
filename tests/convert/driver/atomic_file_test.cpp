// Tests: output files that are either whole or not there.

#include "convert/driver/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicFile, ReplacesTheTargetAndLeavesNothingElse) {
  test::TempDir dir;
  write_file_atomically(dir / "a.txt", "first");
  write_file_atomically(dir / "a.txt", std::string("second\0", 7));
  EXPECT_EQ(test::read_file(dir / "a.txt"), std::string("second\0", 7));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
  // A new file gets the mode any new file gets: the umask applies.
  mode_t mask = umask(022);
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat((dir / "a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(AtomicFile, AFailureKeepsTheTargetAndRemovesTheTemporaryFile) {
  test::TempDir dir;
  // The rename fails: a folder stands where the file should go.
  fs::create_directories(dir / "busy/inside");
  try {
    write_file_atomically(dir / "busy", "text");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "无法写入文件 " + (dir / "busy") + ":Is a directory");
  }
  EXPECT_TRUE(fs::is_directory(dir / "busy/inside"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"busy"});
  // The temporary file cannot even be made: its folder does not exist.
  EXPECT_THROW(write_file_atomically(dir / "missing/a.txt", "text"), std::runtime_error);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"busy"});
}

}  // namespace
}  // namespace lorvex
