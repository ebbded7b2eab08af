// Tests: output files that are either whole or not there.

#include "convert/driver/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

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

TEST(AtomicFile, AnOutsideWritersFileIsCommittedInsteadOfWhatWasWritten) {
  test::TempDir dir;
  // The writer's own file is committed even when the old target is as long as
  // what was written through the AtomicFile.
  write_file_atomically(dir / "z.bin", "");
  AtomicFile file(dir / "z.bin");
  { std::ofstream(file.outside_writer_path()) << "the writer's own"; }
  file.commit();
  EXPECT_EQ(test::read_file(dir / "z.bin"), "the writer's own");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"z.bin"});
}

// A target that exists and is no regular file: a stream is written into, a
// link is followed to its file (which is written beside itself, the link
// staying), anything else is refused and stays.
TEST(AtomicFile, TargetsThatAreNoPlainFile) {
  test::TempDir dir;
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "a folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir / "to-null");
  test::write_file(dir / "elsewhere/real.txt", "old");
  fs::create_symlink("elsewhere/real.txt", dir / "to-file");
  fs::create_symlink("to-file", dir / "to-link");
  fs::create_symlink("elsewhere/new.txt", dir / "to-nothing");
  fs::create_symlink("loop-b", dir / "loop-a");
  fs::create_symlink("loop-a", dir / "loop-b");
  test::make_socket(dir / "sock");

  struct Case {
    const char* target;
    const char* written;  // where the bytes land, or nullptr for a refusal
    const char* refusal;  // the end of the message
  } cases[] = {
      {"to-null", nullptr, nullptr},
      {"to-file", "elsewhere/real.txt", nullptr},
      {"to-link", "elsewhere/real.txt", nullptr},
      {"to-nothing", "elsewhere/new.txt", nullptr},
      {"a folder", nullptr, ":Is a directory"},
      {"sock", nullptr, ":不是普通文件(套接字)"},
      {"loop-a", nullptr, ":Too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    for (bool streamed : {false, true}) {
      SCOPED_TRACE(std::string(c.target) + (streamed ? ", streamed" : ", in one piece"));
      const std::string bytes = std::string("bytes for ") + c.target + (streamed ? " streamed" : "");
      auto write = [&] {
        if (!streamed) return write_file_atomically(dir / c.target, bytes);
        AtomicFile file(dir / c.target);
        file.write(bytes);
        file.commit();
      };
      if (c.refusal) {
        try {
          write();
          ADD_FAILURE() << "written";
        } catch (const WriteError& e) {
          EXPECT_EQ(std::string(e.what()), "无法写入文件 " + (dir / c.target) + c.refusal);
        }
      } else {
        write();
      }
      if (c.written) {
        EXPECT_EQ(test::read_file(dir / c.written), bytes);
      }
    }
  }
  // Every link and node stays what it was, and no temporary file is left.
  for (const char* link : {"to-null", "to-file", "to-link", "to-nothing", "loop-a", "loop-b"}) {
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
  }
  EXPECT_TRUE(fs::is_directory(dir / "a folder"));
  EXPECT_TRUE(fs::is_socket(dir / "sock"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a folder", "elsewhere", "fifo", "loop-a", "loop-b", "sock",
                                                            "to-file", "to-link", "to-nothing", "to-null"}));
  EXPECT_EQ(names_in(dir / "elsewhere"), (std::vector<std::string>{"new.txt", "real.txt"}));

  // A FIFO hands the bytes to its reader, whole, and stays a FIFO.
  for (bool streamed : {false, true}) {
    std::string got;
    std::thread reader([&] { got = test::read_file(dir / "fifo"); });
    if (streamed) {
      AtomicFile file(dir / "fifo");
      file.write("through ");
      file.write("the pipe");
      file.commit();
    } else {
      write_file_atomically(dir / "fifo", "through the pipe");
    }
    reader.join();
    EXPECT_EQ(got, "through the pipe");
    EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  }
}

// A temporary file a run holds, and the files an outside writer keeps beside
// it under names that extend its name, survive the sweep of another run; the
// same names left by a run that was killed go.
TEST(AtomicFile, TheSweepTakesOnlyFilesNoRunHolds) {
  test::TempDir dir;
  AtomicFile held(dir / "archive.zip");
  const std::string writers = held.outside_writer_path();
  test::write_file(writers, "the archive so far");
  test::write_file(writers + ".Ab12Cd", "the archive library's own temporary file");
  const std::vector<std::string> stale = {".lorvex-0123456789ab.tmp", ".lorvex-0123456789ab.tmp.part",
                                          ".lorvex-0123456789ab.tmp.part.Xy12Z9", ".lorvex-zzzzzzzzzzzz.tmp.part"};
  for (const std::string& name : stale) test::write_file(dir / name, "left by a killed run");
  const std::vector<std::string> others = {".lorvex-0123456789ab.tmp.toolongpart", ".lorvex-keep.tmp", "a.tmp"};
  for (const std::string& name : others) test::write_file(dir / name, "not a temporary file of ours");

  remove_stale_temporaries(dir.path());
  const std::string own = fs::path(writers).filename().string();
  std::vector<std::string> expected = others;
  for (const std::string& name : {fs::path(writers).stem().string(), own, own + ".Ab12Cd"}) expected.push_back(name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);

  fs::remove(writers + ".Ab12Cd");
  held.commit();
  EXPECT_EQ(test::read_file(dir / "archive.zip"), "the archive so far");
  remove_stale_temporaries(dir.path());
  expected = others;
  expected.push_back("archive.zip");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
}

}  // namespace
}  // namespace lorvex
