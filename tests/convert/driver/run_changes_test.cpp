// Tests: a re-run compared with an earlier run's record (--since): every row's
// change, the removed templates, the summary's section and the delta package.

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "convert/driver/config.h"
#include "convert/driver/manifest.h"
#include "convert/driver/run_changes.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using test::report;
using test::text_cell;
using test::workbook;

using Names = std::vector<std::string>;

// Runs the built command-line program with cwd as its working folder, so the tests can give
// relative paths and compare them in the output as written.
test::RunResult run(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv = {LORVEX_IMPORT_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_program(argv, cwd);
}

Names zip_entries(const std::string& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  // The placeholder keeps a missing archive apart from one with no entries, since some cases
  // expect an empty delta package that does exist.
  if (!za) return {"(no archive)"};
  Names out;
  // Names stay in archive order, so the comparisons below check the order as well as the contents.
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) out.push_back(zip_get_name(za, i, 0));
  zip_close(za);
  return out;
}

// A single sheet keeps the sheet name out of the row name: a.cpt gives the row a.
std::string one_cell(const std::string& text) { return workbook(report("s", text_cell(0, 0, text))); }

// One change made between two runs, with what the second run must say about it. A converted
// template's row is named without its extension, while a failed one keeps it, as in bad.cpt.
struct Case {
  const char* what;
  std::function<void(const test::TempDir&)> edit;  // between the two runs
  std::vector<std::string> extra;                  // options of the second run
  std::map<std::string, std::string> change;       // row name → change
  Names removed;                                   // file names of the removed templates
  Names delta;                                     // the delta package
  Names summary_lines;                             // lines the summary's section holds
};

TEST(RunChanges, SecondRunAgainstTheFirstRunsRecord) {
  // Some expectations are easy to misread. A changed setting marks the failed template as changed
  // too, yet the package holds two reports because a failure has no document. Restating default
  // values, or adding an unknown key, changes nothing. A rename is one removal plus one new
  // report. When bad.cpt starts converting, its row name turns from bad.cpt to bad but it counts
  // as changed, not new, so rows are matched by source and not by name.
  const std::vector<Case> cases = {
      {"nothing changed", [](const test::TempDir&) {}, {},
       {{"a", "unchanged"}, {"b", "unchanged"}, {"bad.cpt", "unchanged"}}, {}, {},
       {"新增 0 / 已变更 0 / 未变更 3 / 已移除 0", "增量包:0 个报表"}},
      {"a template edited", [](const test::TempDir& d) { test::write_file(d / "src/a.cpt", one_cell("A, edited")); }, {},
       {{"a", "changed"}, {"b", "unchanged"}, {"bad.cpt", "unchanged"}}, {}, {"a.vrg"},
       {"新增 0 / 已变更 1 / 未变更 2 / 已移除 0", "已变更的报表:", "- a", "增量包:1 个报表"}},
      {"a setting changed", [](const test::TempDir& d) { test::write_file(d / "cfg.json", R"({"cell_padding": 3})"); },
       {"-c", "cfg.json"},
       {{"a", "changed"}, {"b", "changed"}, {"bad.cpt", "changed"}}, {}, {"a.vrg", "b.vrg"},
       {"新增 0 / 已变更 3 / 未变更 0 / 已移除 0", "- a", "- b", "- bad.cpt", "增量包:2 个报表"}},
      {"the settings restated in another order",
       [](const test::TempDir& d) { test::write_file(d / "cfg.json", R"({"trim_empty": true, "cell_padding": 2, "x_unknown": 1})"); },
       {"-c", "cfg.json"},
       {{"a", "unchanged"}, {"b", "unchanged"}, {"bad.cpt", "unchanged"}}, {}, {},
       {"新增 0 / 已变更 0 / 未变更 3 / 已移除 0"}},
      {"a template added", [](const test::TempDir& d) { test::write_file(d / "src/sub/c.cpt", one_cell("C")); }, {},
       {{"a", "unchanged"}, {"b", "unchanged"}, {"bad.cpt", "unchanged"}, {"sub/c", "new"}}, {}, {"sub/c.vrg"},
       {"新增 1 / 已变更 0 / 未变更 3 / 已移除 0", "新增的报表:", "- sub/c", "增量包:1 个报表"}},
      {"a template removed", [](const test::TempDir& d) { fs::remove(d / "src/b.cpt"); }, {},
       {{"a", "unchanged"}, {"bad.cpt", "unchanged"}}, {"b.cpt"}, {},
       {"新增 0 / 已变更 0 / 未变更 2 / 已移除 1", "已移除的模板(上次转出的文件仍在原处):"}},
      {"a template renamed", [](const test::TempDir& d) { fs::rename(d / "src/a.cpt", d / "src/e.cpt"); }, {},
       {{"b", "unchanged"}, {"bad.cpt", "unchanged"}, {"e", "new"}}, {"a.cpt"}, {"e.vrg"},
       {"新增 1 / 已变更 0 / 未变更 2 / 已移除 1", "- e"}},
      {"a failed template that now converts",
       [](const test::TempDir& d) { test::write_file(d / "src/bad.cpt", one_cell("fixed")); }, {},
       {{"a", "unchanged"}, {"b", "unchanged"}, {"bad", "changed"}}, {}, {"bad.vrg"},
       {"新增 0 / 已变更 1 / 未变更 2 / 已移除 0", "- bad"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so no record, document or archive carries over from the case
    // before.
    test::TempDir d;
    test::write_file(d / "src/a.cpt", one_cell("A"));
    test::write_file(d / "src/b.cpt", one_cell("B"));
    // This template cannot be parsed. It becomes a failed row, and the run still ends with status
    // 0.
    test::write_file(d / "src/bad.cpt", "<WorkBook><broken");
    ASSERT_EQ(run({"src", "-o", "out", "-q", "--json", "first.json"}, d.path()).status, 0);
    // Read before the edit and the second run, because that run writes into the same output
    // folder.
    const std::string first_b = test::read_file(d / "out/b.vrg");
    c.edit(d);
    // The second run names its own record file, so first.json stays what it is compared with. The
    // case's extra options go at the end.
    std::vector<std::string> args = {"src", "-o", "out", "-q", "--since", "first.json", "--zip", "delta.zip",
                                     "--json", "second.json"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto second = run(args, d.path());
    ASSERT_EQ(second.status, 0) << second.err;

    const nlohmann::json record = nlohmann::json::parse(test::read_file(d / "second.json"));
    // The map is compared whole, so an unexpected row fails the test just as a missing one does.
    std::map<std::string, std::string> change;
    for (const auto& row : record["rows"]) change[row["name"]] = row["change"];
    EXPECT_EQ(change, c.change);
    Names removed;
    for (const auto& r : record["removed"]) {
      // Only the file name is compared, which keeps the form of the recorded path out of this
      // test.
      removed.push_back(fs::path(r["source"].get<std::string>()).filename().string());
      // A removed template's documents are named, and left where they are.
      for (const auto& doc : r["documents"]) EXPECT_TRUE(fs::exists(doc.get<std::string>())) << doc;
    }
    EXPECT_EQ(removed, c.removed);
    // This counts documents in the package, not changed rows: with a changed setting it is 2 while
    // three rows are changed.
    EXPECT_EQ(record["zip_delta"], c.delta.size());
    EXPECT_EQ(zip_entries(d / "delta.zip"), c.delta);
    // Both lines are matched as one piece, so the count must directly follow the line that names
    // the archive.
    EXPECT_NE(second.out.find("已打包可导入 zip:delta.zip\n增量包:" + std::to_string(c.delta.size()) + " 个报表\n"),
              std::string::npos)
        << second.out;

    const std::string summary = test::read_file(d / "out/_summary.md");
    // The position is kept so that the lines are looked for from this heading on. A match in an
    // earlier part of the summary does not count.
    const std::size_t section = summary.find("\n## 与上次比较\n\n");
    ASSERT_NE(section, std::string::npos) << summary;
    for (const std::string& line : c.summary_lines) {
      // The line breaks on both sides demand a whole line. Without them "- b" would also be found
      // in "- bad".
      EXPECT_NE(summary.find("\n" + line + "\n", section), std::string::npos) << line << "\n" << summary;
    }
    // An unchanged report's document is the same; nothing of the earlier run is deleted.
    if (c.change.count("b") && c.change.at("b") == "unchanged") {
      EXPECT_EQ(test::read_file(d / "out/b.vrg"), first_b);
    }
    // This holds for the renamed template as well: a.cpt is gone by then, but the document from
    // the first run remains.
    EXPECT_TRUE(fs::exists(d / "out/a.vrg"));
  }
}

// The table above runs quietly against a named record. Here the comparison uses the record the
// output folder keeps by default, and the console rows are checked exactly.
TEST(RunChanges, ConsoleRowsNameNewAndChangedReports) {
  test::TempDir d;
  test::write_file(d / "src/a.cpt", one_cell("A"));
  test::write_file(d / "src/b.cpt", one_cell("B"));
  ASSERT_EQ(run({"src", "-o", "out", "-q"}, d.path()).status, 0);
  // Without --json the output folder keeps the record; --json "" writes none.
  ASSERT_TRUE(fs::exists(d / "out/_run.json"));
  test::write_file(d / "src/a.cpt", one_cell("A2"));
  test::write_file(d / "src/c.cpt", one_cell("C"));
  // The file given to --since is the one this run replaces at its end, so it has to be read before
  // the new record is written.
  auto r = run({"src", "-o", "out", "-q", "--since", "out/_run.json", "--zip", "all.zip", "--zip-all"}, d.path());
  ASSERT_EQ(r.status, 0) << r.err;
  // The tag follows the counts. The unchanged row for b has no tag and ends in the space that
  // would stand before it.
  EXPECT_NE(r.out.find("  ✓ a                                  单元格1    待人工0  降级0  [已变更]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ✓ b                                  单元格1    待人工0  降级0 \n"), std::string::npos);
  EXPECT_NE(r.out.find("  ✓ c                                  单元格1    待人工0  降级0  [新增]\n"), std::string::npos);
  EXPECT_NE(r.out.find("与上次比较:新增 1 / 已变更 1 / 未变更 1 / 已移除 0\n"), std::string::npos);
  // --zip-all keeps the whole package.
  EXPECT_EQ(r.out.find("增量包"), std::string::npos);
  // The unchanged b.vrg is in the package too, which a delta package would leave out.
  EXPECT_EQ(zip_entries(d / "all.zip"), (Names{"a.vrg", "b.vrg", "c.vrg"}));
  // The record the folder kept is now this run's.
  const auto kept = read_manifest(d / "out/_run.json");
  // A hard stop before rows[0] is read.
  ASSERT_EQ(kept.rows.size(), 3u);
  // The first row is a, edited between the runs. Its recorded hash must match the file as it is
  // now, not as the first run saw it.
  EXPECT_EQ(kept.rows[0].source_hash, file_hash(d / "src/a.cpt"));  // the bytes converted

  // A second output folder is used because out already holds a record, which would hide the effect
  // of the empty --json.
  ASSERT_EQ(run({"src", "-o", "out2", "-q", "--json", ""}, d.path()).status, 0);
  EXPECT_FALSE(fs::exists(d / "out2/_run.json"));
}

// Each record fails in its own way: absent, not JSON, written by another tool, without rows, with
// a row that lacks its fields, and a folder in place of a file.
TEST(RunChanges, AnUnusableRecordIsAUsageErrorBeforeAnythingIsWritten) {
  test::TempDir d;
  test::write_file(d / "src/a.cpt", one_cell("A"));
  test::write_file(d / "notjson.json", "{oops");
  test::write_file(d / "foreign.json", R"({"tool": "other", "rows": []})");
  test::write_file(d / "norows.json", R"({"tool": "lorvex-import", "version": "1"})");
  test::write_file(d / "badrow.json", R"({"tool": "lorvex-import", "rows": [{"name": "a"}]})");
  for (const char* since : {"missing.json", "notjson.json", "foreign.json", "norows.json", "badrow.json", "src"}) {
    SCOPED_TRACE(since);
    auto r = run({"src", "-o", "out", "--since", since, "--zip", "z.zip"}, d.path());
    // Status 2 marks a usage error. A run that starts and then fails ends with 1.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("lorvex-import: error: argument --since: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
    // Neither the output folder nor the archive may exist, which shows that the record is checked
    // before output begins.
    EXPECT_FALSE(fs::exists(d / "out"));
    EXPECT_FALSE(fs::exists(d / "z.zip"));
  }
}

// The path out/_run.json belongs to the run's record. An archive of that name would collide with
// it and is refused, while --json may name the same path because it means the same file.
TEST(RunChanges, TheRecordMayBeKeptOnlyAsTheRunsOwnFile) {
  test::TempDir d;
  test::write_file(d / "a.cpt", one_cell("A"));
  auto zip = run({"a.cpt", "-o", "out", "--zip", "out/_run.json"}, d.path());
  EXPECT_EQ(zip.status, 2);
  EXPECT_NE(zip.err.find("is a file this run writes into the output folder"), std::string::npos) << zip.err;
  auto json = run({"a.cpt", "-o", "out", "-q", "--json", "out/_run.json"}, d.path());
  EXPECT_EQ(json.status, 0) << json.err;
  // Reading the file back proves that it holds a usable record and not just any file.
  EXPECT_EQ(read_manifest(d / "out/_run.json").tool, "lorvex-import");
}

// The two hash functions must agree: hashing a file gives the same value as hashing its bytes.
TEST(RunChanges, HashesOfBytesAndSettings) {
  EXPECT_EQ(content_hash(""), "99aa06d3014798d86001c324468d497f");  // XXH3-128 of nothing
  test::TempDir d;
  test::write_file(d / "x", "abc");
  EXPECT_EQ(file_hash(d / "x"), content_hash("abc"));
  // A path that cannot be read as a file, whether missing or a folder, gives no value instead of
  // the hash of empty content.
  EXPECT_EQ(file_hash(d / "missing"), std::nullopt);
  EXPECT_EQ(file_hash(d.path()), std::nullopt);
}

// Manifests users keep hold the settings hash and --since compares it: the
// same settings hash the same from one version to the next, whatever the
// order of a file's entries.
TEST(RunChanges, SettingsHashStaysWhatManifestsHold) {
  // The hash of the default settings is fixed here. If it moved, a record kept from before would
  // show its rows as changed although the templates are the same.
  EXPECT_EQ(settings_hash(Settings{}), "45cb2e05c0862e8f08a5713b48d4c1e4");
  test::TempDir d;
  // Both texts mean the same settings. The keys are in reverse order, also inside connection_map,
  // and " zed " is trimmed to "zed". The limit 1e19 lies above the largest signed 64-bit value,
  // about 9.22e18, and must hash the same both times.
  const char* changed[] = {
      R"({"connection_map": {"ZZ": " zed ", "AA": {"name": "aa"}, "中": "中文"}, "font_name_map": {"consolas": "等宽"},
          "cell_padding": 1.5, "max_grid_positions": 1e19, "font_size_divisor": 0.25, "trim_empty": false,
          "default_font_family": "Mono"})",
      R"({"default_font_family": "Mono", "trim_empty": false, "font_size_divisor": 0.25, "max_grid_positions": 1e19,
          "cell_padding": 1.5, "font_name_map": {"consolas": "等宽"},
          "connection_map": {"中": "中文", "AA": {"name": "aa"}, "ZZ": "zed"}})",
  };
  for (const char* text : changed) {
    test::write_file(d / "cfg.json", text);
    // The hash is taken from the settings as read, not from the file's text, which is why order
    // and spacing drop out.
    EXPECT_EQ(settings_hash(read_settings(load_config(d / "cfg.json"))), "ff3abbf79317516486bae773fc1bd829") << text;
  }
}

}  // namespace
}  // namespace lorvex
