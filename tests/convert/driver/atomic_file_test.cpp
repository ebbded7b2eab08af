// Tests: output files that are either whole or not there.

#include "convert/driver/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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
  EXPECT_THROW(write_file_atomically(dir / "missing/a.txt", "text"), WriteError);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"busy"});
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st;
}

// A file is the same one when neither its inode nor its change time moved.
bool untouched(const struct stat& before, const std::string& path) {
  struct stat now = stat_of(path);
  return now.st_ino == before.st_ino && now.st_ctim.tv_sec == before.st_ctim.tv_sec &&
         now.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
}

TEST(AtomicFile, AFileThatWouldNotChangeIsLeftUntouched) {
  test::TempDir dir;
  const std::string big(200000, 'x');  // longer than one read
  struct Case {
    const char* what;
    std::string before, after;
    bool kept;
  } cases[] = {
      {"same bytes", "same", "same", true},
      {"same long bytes", big, big, true},
      {"same size, other bytes", "abcd", "abce", false},
      {"last byte of a long file differs", big, big.substr(0, big.size() - 1) + "y", false},
      {"other size", "abc", "abcd", false},
      {"empty to empty", "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool streamed : {false, true}) {
      const std::string path = dir / "a.txt";
      write_file_atomically(path, c.before);
      struct stat before = stat_of(path);
      if (streamed) {
        AtomicFile file(path);
        for (std::size_t at = 0; at < c.after.size(); at += 70000) file.write(std::string_view(c.after).substr(at, 70000));
        file.commit();
      } else {
        write_file_atomically(path, c.after);
      }
      EXPECT_EQ(test::read_file(path), c.after);
      EXPECT_EQ(untouched(before, path), c.kept) << (streamed ? "streamed" : "in one piece");
      EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.txt"});
    }
  }
}

TEST(AtomicFile, ALinkOrAFileTheWriterReplacedIsNeverTakenForTheSameFile) {
  test::TempDir dir;
  // A link to a file that holds the bytes is replaced by the file itself.
  write_file_atomically(dir / "real.txt", "text");
  fs::create_symlink(dir / "real.txt", dir / "link.txt");
  write_file_atomically(dir / "link.txt", "text");
  EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
  // A writer that put a file of its own in place of the temporary one (the
  // archive library does) gets it committed even when the old target is as
  // long as what was written through the AtomicFile.
  write_file_atomically(dir / "z.bin", "");
  AtomicFile file(dir / "z.bin");
  std::string temp = file.temporary();
  fs::remove(temp);
  { std::ofstream(temp) << "the writer's own"; }
  file.commit();
  EXPECT_EQ(test::read_file(dir / "z.bin"), "the writer's own");
}

}  // namespace
}  // namespace lorvex
