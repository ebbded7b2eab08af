// Tests: walking the input and output folders.

#include "convert/driver/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "support/test_support.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

// Builds small folder trees and checks which files walk_files reports, in what order and with what
// type, along with the helpers folder_entries and join_folder. The callbacks collect what they are
// given, and the tests compare the whole collection, so an extra visit fails as surely as a
// missing one.
TEST(WalkFiles, VisitsAFoldersFilesBeforeItsSubFoldersAndNeverFollowsFolderLinks) {
  test::TempDir dir;
  test::write_file(dir / "top/a.txt", "");
  test::write_file(dir / "top/s1/b.txt", "");
  test::write_file(dir / "top/s1/deep/c.txt", "");
  test::write_file(dir / "top/s2/d.txt", "");
  fs::create_directory_symlink(dir / "top/s1", dir / "top/link");

  std::vector<std::string> seen;  // rel/name, in visiting order
  walk_files(dir / "top/", [&](const WalkedFile& f) {
    EXPECT_EQ(f.dir, join_folder(dir / "top/", f.rel));
    seen.push_back(join_folder(f.rel, f.name));
  });
  // The sub-folders' order is the file system's; each is walked whole before the next.
  std::vector<std::string> s1_first = {"a.txt", "s1/b.txt", "s1/deep/c.txt", "s2/d.txt"};
  // Neither order contains "link/b.txt", which would appear if the walk entered the linked folder.
  std::vector<std::string> s2_first = {"a.txt", "s2/d.txt", "s1/b.txt", "s1/deep/c.txt"};
  EXPECT_TRUE(seen == s1_first || seen == s2_first) << ::testing::PrintToString(seen);
}

TEST(WalkFiles, TellsRegularFilesThroughLinksAndPassesOverLinksToFolders) {
  test::TempDir dir;
  test::write_file(dir / "top/plain.vrg", "");
  fs::create_directories(dir / "top/sub");
  fs::create_symlink(dir / "top/plain.vrg", dir / "top/to-file.vrg");
  fs::create_symlink(dir / "top/gone.vrg", dir / "top/dangling.vrg");
  fs::create_directory_symlink(dir / "top/sub", dir / "top/to-folder.vrg");
  // A pipe is neither a folder nor a regular file, so it must be visited yet answer false.
  ASSERT_EQ(mkfifo((dir / "top/pipe.vrg").c_str(), 0600), 0);

  std::map<std::string, bool> regular;
  walk_files(dir / "top", [&](const WalkedFile& f) { regular[f.name] = f.is_regular_file(); });
  // The dangling link is still listed, as false, whereas "to-folder.vrg" must be missing
  // altogether.
  const std::map<std::string, bool> expected = {
      {"dangling.vrg", false}, {"pipe.vrg", false}, {"plain.vrg", true}, {"to-file.vrg", true}};
  EXPECT_EQ(regular, expected);
}

TEST(WalkFiles, AFolderThatCannotBeListedHasNoEntries) {
  test::TempDir dir;
  EXPECT_TRUE(folder_entries(dir / "missing").empty());
  // A path that exists but is a plain file must also give an empty list rather than throw.
  test::write_file(dir / "file", "");
  EXPECT_TRUE(folder_entries(dir / "file").empty());
  int visits = 0;
  walk_files(dir / "missing", [&](const WalkedFile&) { ++visits; });
  EXPECT_EQ(visits, 0);
}

TEST(JoinFolder, AddsOneSlashOnlyWhereNeeded) {
  EXPECT_EQ(join_folder("a", "b"), "a/b");
  EXPECT_EQ(join_folder("a/", "b"), "a/b");
  // A slash after an empty folder would turn the relative "b" into the absolute "/b".
  EXPECT_EQ(join_folder("", "b"), "b");
}

}  // namespace
}  // namespace lorvex
