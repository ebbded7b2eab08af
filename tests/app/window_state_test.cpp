// Tests: what the window remembers between sessions.

#include "app/window_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using Json = nlohmann::ordered_json;
using test::file_exists;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(WindowStatePath, FollowsTheUsersConfigurationFolder) {
  // The arguments are the configuration folder and the home folder. An unset, empty or relative
  // first one falls back to .config under home; with no home either, the result is an empty path.
  EXPECT_EQ(window_state_path("/cfg", "/home/u"), "/cfg/lorvex/window.json");
  EXPECT_EQ(window_state_path(nullptr, "/home/u"), "/home/u/.config/lorvex/window.json");
  EXPECT_EQ(window_state_path("", "/home/u"), "/home/u/.config/lorvex/window.json");
  EXPECT_EQ(window_state_path("relative/cfg", "/home/u"), "/home/u/.config/lorvex/window.json");
  EXPECT_EQ(window_state_path(nullptr, nullptr), "");
  EXPECT_EQ(window_state_path(nullptr, ""), "");
}

TEST(WindowState, KeysOfTheWrongKindAreRefusedByName) {
  EXPECT_EQ(checked_window_state(Json::object()), default_window_state());
  // A state saved before the preview choice existed loads without previews.
  EXPECT_EQ(checked_window_state(Json{{"zip", true}, {"later", 1}}).dump(),
            R"({"inputs":[],"outdir":"","overwrite":"overwrite","zip":true,"preview":false,"keep_source_alignment":false,)"
            R"("connection_map":{}})");
  EXPECT_EQ(checked_window_state(Json{{"preview", true}})["preview"], true);
  EXPECT_EQ(checked_window_state(Json{{"keep_source_alignment", true}})["keep_source_alignment"], true);
  // Values are not coerced: 1 and "true" are no booleans, and null is no string. One wrong element
  // spoils the whole inputs list, and "replace" has the right type but is no known choice.
  const std::vector<Json> bad = {
      Json::array(),
      Json{{"inputs", "/a"}},
      Json{{"inputs", {"/a", 1}}},
      Json{{"outdir", nullptr}},
      Json{{"overwrite", "replace"}},
      Json{{"zip", "yes"}},
      Json{{"preview", 1}},
      Json{{"keep_source_alignment", "true"}},
      Json{{"connection_map", {{"ERP", {{"name", "x"}}}}}},
  };
  for (const Json& s : bad) {
    SCOPED_TRACE(s.dump());
    EXPECT_THROW(checked_window_state(s), std::invalid_argument);
  }
}

TEST(WindowState, SavedStateComesBackAndABrokenOneIsReportedOnce) {
  TempDir tmp;
  const std::string file = tmp / "cfg/lorvex/window.json";
  // Neither the file nor its folders exist yet; that counts as a first start, not as a problem.
  LoadedWindowState first = load_window_state(file);
  EXPECT_EQ(first.state, default_window_state());
  EXPECT_EQ(first.problem, "");

  // In these initializers a brace pair of plain strings becomes an array, as for inputs, while a
  // doubly braced pair becomes an object, as for connection_map.
  Json state = {{"inputs", {"/data/报表", "/data/x.cpt"}}, {"outdir", "/out"}, {"overwrite", "skip"},
                {"zip", true}, {"preview", true}, {"keep_source_alignment", true},
                {"connection_map", {{"ERP", "erp_prod"}}}};
  save_window_state(file, state);
  // A finished save leaves no temporary file beside the target.
  EXPECT_FALSE(file_exists(file + ".partial"));
  EXPECT_EQ(load_window_state(file).state, state);
  EXPECT_THROW(save_window_state(file, Json{{"zip", 1}}), std::invalid_argument);
  EXPECT_EQ(load_window_state(file).state, state);  // a refused save leaves the file alone

  // In turn: cut-off JSON, a top level that is no object, a value of the wrong kind, and 100
  // unclosed nested arrays. Each carries "secret" so that the message can be searched for leaked
  // content.
  const std::vector<std::string> broken = {"{\"outdir\": \"secret\"", "[\"secret\"]", "{\"zip\": \"secret\"}",
                                           std::string(100, '[') + "\"secret\""};
  for (const std::string& text : broken) {
    SCOPED_TRACE(text.substr(0, 20));
    write_file(file, text);
    LoadedWindowState loaded = load_window_state(file);
    EXPECT_EQ(loaded.state, default_window_state());
    EXPECT_NE(loaded.problem.find("已改用默认设置"), std::string::npos) << loaded.problem;
    // The JSON library's parse errors quote the last text read, so passing them on unchanged would
    // show file content to the user.
    EXPECT_EQ(loaded.problem.find("secret"), std::string::npos) << loaded.problem;
    // The unreadable text is kept byte for byte under .broken; each round replaces the copy from
    // the round before.
    EXPECT_EQ(read_file(file + ".broken"), text);
    // The second load must not meet the broken text again, which is what limits the report to one.
    LoadedWindowState again = load_window_state(file);
    EXPECT_EQ(again.problem, "");
    EXPECT_EQ(again.state, default_window_state());
  }
}

}  // namespace
}  // namespace lorvex
