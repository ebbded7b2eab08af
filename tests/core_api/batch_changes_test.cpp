// Tests: the window's batch keeps its manifest in the output folder, compares
// itself with the one found there, and packs only the changed reports on request.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "convert/driver/manifest.h"
#include "core_api/batch.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using test::TempDir;
using test::write_file;

using Names = std::vector<std::string>;

std::string one_cell(const std::string& text) { return test::workbook(test::report("s", test::text_cell(0, 0, text))); }

// Sorted, so that the tests compare which reports are packed and not their order. An archive that
// does not open gives one marker entry, which fails the comparison with a readable message. The
// names are copied into strings before zip_close, because libzip owns the text it returns.
Names sorted_entries(const std::string& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return {"<cannot open>"};
  Names out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) out.push_back(zip_get_name(za, i, 0));
  zip_close(za);
  std::sort(out.begin(), out.end());
  return out;
}

// A row without a change gets the text (none), so a missing state shows up in the comparison
// instead of throwing.
std::map<std::string, std::string> changes_by_name(const Json& record) {
  std::map<std::string, std::string> out;
  for (const Json& row : record["results"]) out[row["name"]] = row.value("change", "(none)");
  return out;
}

TEST(BatchChanges, ComparedWithTheManifestTheFolderHeld) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", one_cell("A"));
  write_file(tmp / "in/b.cpt", one_cell("B"));
  write_file(tmp / "in/d.cpt", one_cell("D"));
  BatchResult first = run_conversion({tmp / "in"}, tmp / "out");
  // The output folder held no manifest yet, so there is nothing to compare with and the JSON has
  // no changes member at all.
  EXPECT_FALSE(first.changes);
  EXPECT_FALSE(to_json(first).contains("changes"));
  const Manifest kept = read_manifest(tmp / "out/_run.json");
  EXPECT_EQ(kept.tool, "lorvex-converter");
  ASSERT_EQ(kept.rows.size(), 3u);
  EXPECT_EQ(kept.rows[0].document, fs::path(tmp / "out/in/a.vrg").lexically_normal().string());
  // Without previews the window still writes nothing else that a zip or index would take.
  EXPECT_EQ(sorted_entries(*run_conversion({tmp / "in"}, tmp / "zipped", Json(), OverwritePolicy::overwrite, true).zip),
            (Names{"in/a.vrg", "in/b.vrg", "in/d.vrg"}));

  // One template for each state: a is edited, c is new, b is removed and d stays as it was.
  write_file(tmp / "in/a.cpt", one_cell("A, edited"));
  write_file(tmp / "in/c.cpt", one_cell("C"));
  fs::remove(tmp / "in/b.cpt");
  // Compared with the manifest of the first run. The zipped run above wrote to a folder of its own
  // and left that manifest alone.
  BatchResult second = run_conversion({tmp / "in"}, tmp / "out", Json(), OverwritePolicy::overwrite, true);
  ASSERT_TRUE(second.changes);
  const Json j = to_json(second);
  EXPECT_EQ(changes_by_name(j),
            (std::map<std::string, std::string>{{"in/a", "changed"}, {"in/c", "new"}, {"in/d", "unchanged"}}));
  EXPECT_EQ(j["changes"]["new"], 1);
  EXPECT_EQ(j["changes"]["changed"], 1);
  EXPECT_EQ(j["changes"]["unchanged"], 1);
  ASSERT_EQ(j["changes"]["removed"].size(), 1u);
  // A removed template has no row in results; it is listed here with its old source path and the
  // documents the earlier run wrote for it.
  EXPECT_EQ(j["changes"]["removed"][0]["source"], fs::path(tmp / "in/b.cpt").lexically_normal().string());
  EXPECT_EQ(j["changes"]["removed"][0]["documents"][0], fs::path(tmp / "out/in/b.vrg").lexically_normal().string());

  // The run's zip holds everything; packed anew, only the changed reports, or all again.
  EXPECT_EQ(sorted_entries(*second.zip), (Names{"in/a.vrg", "in/b.vrg", "in/c.vrg", "in/d.vrg"}));
  ReportPackage delta = pack_reports(tmp / "out", true);
  EXPECT_EQ(delta.reports, 2);
  EXPECT_EQ(sorted_entries(delta.zip), (Names{"in/a.vrg", "in/c.vrg"}));
  // Four reports from three templates: the document of the removed b is still in the output
  // folder, and a full package takes it too.
  ReportPackage all = pack_reports(tmp / "out", false);
  EXPECT_EQ(all.reports, 4);
  EXPECT_EQ(sorted_entries(all.zip), (Names{"in/a.vrg", "in/b.vrg", "in/c.vrg", "in/d.vrg"}));

  // Run again with a setting changed: every row changed.
  BatchResult third = run_conversion({tmp / "in"}, tmp / "out", Json(), OverwritePolicy::overwrite, false, {}, nullptr, false, 0,
                                     /*keep_source_alignment=*/true);
  ASSERT_TRUE(third.changes);
  // No template was touched since the second run, so the setting alone turns a, c and d into
  // changed.
  EXPECT_EQ(third.changes->count(Change::changed), 3);
}

TEST(BatchChanges, AManifestThatCannotServeIsReplacedWithoutAComparison) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", one_cell("A"));
  // Valid JSON with a rows list, but the tool name is a different one, so it must not serve as the
  // earlier run.
  write_file(tmp / "out/_run.json", "{\"tool\": \"something else\", \"rows\": []}");
  BatchResult r = run_conversion({tmp / "in"}, tmp / "out");
  EXPECT_FALSE(r.changes);
  EXPECT_EQ(read_manifest(tmp / "out/_run.json").tool, "lorvex-converter");
  // The manifest now holds no comparison to pack from.
  EXPECT_THROW(pack_reports(tmp / "out", true), std::runtime_error);
  // An empty output folder name is refused even when all reports are asked for.
  EXPECT_THROW(pack_reports("", false), std::runtime_error);
}

}  // namespace
}  // namespace lorvex
