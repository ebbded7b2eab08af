// Tests: the batch conversion service behind the desktop window.

#include "core_api/batch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "convert/driver/folder_lock.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using test::file_exists;
using test::read_file;
using test::report;
using test::TempDir;
using test::text_cell;
using test::workbook;
using test::write_file;

// One sheet with a text cell.
std::string plain_template() { return workbook(report("s", text_cell(0, 0, "hello"))); }

// One sheet bound to a dataset of connection conn.
std::string dataset_template(const std::string& conn) {
  // The single cell refers to ds1, so each document made from this has one cell. Left unmapped,
  // conn counts as one manual item in the summary; mapped, it counts as none. conn is pasted into
  // a CDATA section as it stands and so must not contain the characters that end one.
  return workbook("<TableDataMap><TableData name=\"ds1\" class=\"com.fr.data.impl.DBTableData\">"
                  "<Connection class=\"c\"><DatabaseName><![CDATA[" +
                  conn +
                  "]]></DatabaseName></Connection><Query><![CDATA[select a from t]]></Query></TableData>"
                  "</TableDataMap>\n" +
                  report("s", "<C c=\"0\" r=\"0\"><O t=\"DSColumn\"><Attributes dsName=\"ds1\" columnName=\"a\"/></O></C>\n"));
}

// Well-formed, but a cell coordinate the reader cannot take: an unexpected failure.
std::string broken_template() { return workbook(report("s", "<C c=\"x\" r=\"0\"><O><![CDATA[a]]></O></C>\n")); }

// Keeps the order of the archive, so a test that compares the list directly also checks the order
// of packing. An archive that cannot be opened gives a marker entry and not an empty list, which
// lets a test tell an empty archive from a missing or damaged one.
std::vector<std::string> zip_entries(const std::string& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (!za) return {"<cannot open>"};
  std::vector<std::string> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) out.push_back(zip_get_name(za, i, 0));
  zip_close(za);
  return out;
}

// Returns the names in the order the object holds them. The tests compare that order too, so they
// depend on Json keeping members as they were inserted.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// Runs a block with the working directory set to dir.
class InDir {
 public:
  // The old directory is saved before the change, and the destructor restores it even when the
  // block is left by an exception. The working directory belongs to the whole process, so other
  // threads would see the change as well.
  explicit InDir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST(BatchPaths, AbsoluteNormalAndMirrorNames) {
  struct Case {
    const char* in;
    const char* normal;
    const char* mirror;
  };
  // Dots, double slashes and a trailing slash are resolved in the text, and going above the root
  // stays at the root: /a/b/../../.. ends as /. The root has no last name to mirror, so report
  // takes its place.
  const Case cases[] = {
      {"/data/rpt/", "/data/rpt", "rpt"}, {"/data//rpt/./q/..", "/data/rpt", "rpt"},
      {"/", "/", "report"},               {"//", "/", "report"},
      {"/..", "/", "report"},             {"/a/b/../../..", "/", "report"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(absolute_normal(c.in), c.normal) << c.in;
    EXPECT_EQ(mirror_name(absolute_normal(c.in)), c.mirror) << c.in;
  }
}

TEST(ListCpt, MirrorsFoldersAndDropsDuplicates) {
  TempDir tmp;
  // The temporary folder may itself be reached through a symbolic link. Its resolved path is used
  // because relative inputs are completed from the working directory, which the system reports in
  // resolved form, and the expected paths are compared as text.
  const std::string root = fs::canonical(tmp.path()).string();
  write_file(root + "/rpt/a.cpt", "x");
  write_file(root + "/rpt/q/b.CPT", "x");
  write_file(root + "/rpt/notes.txt", "x");
  write_file(root + "/x.cpt", "x");
  write_file(root + "/y.txt", "x");
  write_file(root + "/elsewhere/c.cpt", "x");
  // A linked folder inside an input folder is not entered, so c.cpt must not appear in the result.
  fs::create_directory_symlink(root + "/elsewhere", root + "/rpt/link");
  fs::create_symlink(root + "/x.cpt", root + "/alias.cpt");

  std::vector<InputPair> got;
  {
    InDir in(root);
    // The empty text, the .txt file and the missing path give nothing. x.cpt is named twice,
    // relative and absolute, and counts once. q does not exist, yet q/../alias.cpt is found
    // because the path is shortened as text before it is looked up.
    got = list_cpt({"rpt/", "", "x.cpt", root + "/x.cpt", "./y.txt", "missing.cpt", "q/../alias.cpt", root + "/rpt/a.cpt"});
  }
  // Each pair is a path and the folder it is mirrored to, sorted by path and then by folder.
  // Duplicates are judged on the whole pair, so a.cpt stays twice: once given directly, with no
  // folder, and once found in rpt. The link alias.cpt keeps its own name and is not merged with
  // x.cpt, its target.
  const std::vector<InputPair> want = {
      {root + "/alias.cpt", ""},       {root + "/rpt/a.cpt", ""},         {root + "/rpt/a.cpt", "rpt"},
      {root + "/rpt/q/b.CPT", "rpt/q"}, {root + "/x.cpt", ""},
  };
  EXPECT_EQ(got, want);
  EXPECT_TRUE(list_cpt({}).empty());
}

TEST(ScanConnections, FindsDatabaseNamesInRawText) {
  TempDir tmp;
  // The text is searched without an XML parser, so it need not be well-formed. Names are trimmed
  // and blank ones dropped; a tag with a prefix or an attribute does not match; &amp; is not
  // decoded. A name runs from its opening tag to the next closing tag, which gives
  // a<DatabaseName>b, and one that is never closed gives nothing.
  write_file(tmp / "in/a.cpt",
             "<DatabaseName><![CDATA[ ERP ]]></DatabaseName>\n"
             "<DatabaseName>\n  CRM\n</DatabaseName>\n"
             "<DatabaseName></DatabaseName><DatabaseName>  </DatabaseName>\n"
             "<x:DatabaseName>NS</x:DatabaseName><DatabaseName id=\"1\">ATTR</DatabaseName>\n"
             "<DatabaseName>A&amp;B</DatabaseName>\n"
             "\xff\xfe<DatabaseName>bad\xffname</DatabaseName>\n"
             "<DatabaseName>a<DatabaseName>b</DatabaseName>\n"
             "<DatabaseName>unclosed");
  write_file(tmp / "in/sub/b.cpt", "<Dict><DatabaseName>ERP</DatabaseName></Dict><DatabaseName>仓库</DatabaseName>");
  write_file(tmp / "in/c.txt", "<DatabaseName>TXT</DatabaseName>");
  // Listed, since it is not a folder, but it cannot be read.
  fs::create_symlink(tmp / "nowhere", tmp / "in/gone.cpt");

  // Sorted by byte value, capitals before small letters and those before the Chinese name. ERP
  // occurs in two files but is listed once, and the invalid byte in bad name is replaced by
  // U+FFFD.
  std::vector<std::string> want = {"A&amp;B", "CRM", "ERP", "a<DatabaseName>b", "bad\xEF\xBF\xBDname", "仓库"};
  EXPECT_EQ(scan_connections({tmp / "in", tmp / "in/a.cpt"}), want);
  // A file given directly is also scanned only if it is a template, and a missing path is passed
  // over without an error.
  EXPECT_TRUE(scan_connections({tmp / "in/c.txt", tmp / "missing"}).empty());
}

TEST(NormalizeConnMap, KeepsNonBlankTextTargets) {
  Json in = Json::parse(R"({"A":" erp_ds ","B":"   ","C":{"id":3,"name":" crm "},"D":{"name":""},
                           "E":null,"F":{},"G":0,"H":false," K ":"k","I":[]})");
  Json got = normalize_conn_map(in);
  // Targets are trimmed, and an object is reduced to its name. Keys are left as they are, so the
  // one with spaces keeps them. Null, 0, false, blank text and empty containers mean no target and
  // drop the entry.
  EXPECT_EQ(got.dump(), R"({"A":"erp_ds","C":"crm"," K ":"k"})");
  EXPECT_EQ(normalize_conn_map(Json()), Json::object());
  EXPECT_EQ(normalize_conn_map(Json::object()), Json::object());

  // Here a value is present but is not text, so it is refused rather than dropped: 0 above counts
  // as no target, while 5 is an error. The name inside an object follows the same rule, and the
  // map itself must be an object.
  for (const char* bad : {R"({"A":5})", R"({"A":true})", R"({"A":["x"]})", R"({"A":{"name":7}})",
                          R"({"A":{"name":{"name":"x"}}})", R"(["A"])"}) {
    EXPECT_THROW(normalize_conn_map(Json::parse(bad)), std::invalid_argument) << bad;
  }
}

TEST(RunConversion, RefusesBeforeWritingAnything) {
  TempDir tmp;
  write_file(tmp / "a.cpt", plain_template());
  try {
    run_conversion({tmp / "a.cpt"}, "");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "未指定输出目录");
  }
  // The connection map is checked before the output folder is created, which is why the folder
  // must still be absent afterwards.
  EXPECT_THROW(run_conversion({tmp / "a.cpt"}, tmp / "out", Json::parse(R"({"ERP":1})")), std::invalid_argument);
  EXPECT_FALSE(file_exists(tmp / "out"));
}

TEST(RunConversion, NoSourceFileGivesTheBareRecord) {
  TempDir tmp;
  write_file(tmp / "in/notes.txt", "x");
  fs::create_directories(tmp / "empty");
  int calls = 0;
  // An archive is asked for, but with no template found the run ends early: zip is null, the
  // record has no issues member, progress is never called, and the output folder is created with
  // its parents but stays empty.
  BatchResult r = run_conversion({tmp / "in", tmp / "empty", tmp / "missing.cpt"}, tmp / "out/deep", Json(), OverwritePolicy::overwrite,
                                 true, [&](const BatchProgress&) { ++calls; });
  EXPECT_EQ(to_json(r).dump(),
            R"({"files":0,"reports":0,"ok":0,"failed":0,"skipped":0,"unmapped":[],"zip":null,"results":[]})");
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(fs::is_directory(tmp / "out/deep"));
  EXPECT_TRUE(fs::is_empty(tmp / "out/deep"));
}

TEST(RunConversion, ConvertsAFolderWithFailuresProgressArchiveSummaryAndDigest) {
  TempDir tmp;
  const std::string root = fs::canonical(tmp.path()).string();
  const std::string out = root + "/out";
  write_file(root + "/rpt/a.cpt", dataset_template("ERP"));
  write_file(root + "/rpt/b.cpt", dataset_template("CRM"));
  write_file(root + "/rpt/bad.cpt", "<WorkBook>");
  write_file(root + "/rpt/broken.cpt", broken_template());

  std::vector<std::string> calls;
  // Every call ends in an exception, and the run must still finish and keep reporting. The call
  // before the first file, with done at 0, is not recorded. finished and phase are joined because
  // a call fills one or the other.
  auto progress = [&](const BatchProgress& p) {
    if (p.done > 0) calls.push_back(std::to_string(p.done) + "/" + std::to_string(p.total) + " " + p.finished + p.phase);
    throw std::runtime_error("page gone");
  };
  // Covers both outcomes: ERP has a blank target and ends up as unmapped, CRM has an object whose
  // name becomes the data source.
  Json conn_map = Json::parse(R"({"ERP":"  ","CRM":{"name":"crm_ds","id":1}})");
  BatchResult r = run_conversion({root + "/rpt"}, out, conn_map, OverwritePolicy::overwrite, true, progress);

  EXPECT_EQ(calls, (std::vector<std::string>{"1/4 " + root + "/rpt/a.cpt", "2/4 " + root + "/rpt/b.cpt",
                                             "3/4 " + root + "/rpt/bad.cpt", "4/4 " + root + "/rpt/broken.cpt",
                                             "4/4 打包", "4/4 写汇总", "4/4 写问题清单"}));
  EXPECT_EQ(r.files, 4);
  EXPECT_EQ(r.reports, 4);
  EXPECT_EQ(r.ok, 2);
  EXPECT_EQ(r.failed, 2);
  EXPECT_EQ(r.skipped, 0);
  EXPECT_EQ(r.unmapped, std::vector<std::string>{"ERP"});  // a blank target is no mapping
  ASSERT_EQ(r.results.size(), 4u);
  // A converted template is named by its mirrored path without the extension, a failed one by its
  // bare file name with it.
  const char* names[] = {"rpt/a", "rpt/b", "bad.cpt", "broken.cpt"};
  const char* files[] = {"a.cpt", "b.cpt", "bad.cpt", "broken.cpt"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.results[i].name, names[i]);
    EXPECT_EQ(r.results[i].source, root + "/rpt/" + files[i]);
  }
  // rfind with position 0 tests for a prefix. The two failures take different routes: the unclosed
  // XML is reported as a parse error, the bad cell coordinate as an unexpected conversion error,
  // and neither stops the batch.
  EXPECT_EQ(r.results[2].error.rfind("XML 解析失败:", 0), 0u) << r.results[2].error;
  EXPECT_EQ(r.results[3].error.rfind("转换异常:", 0), 0u) << r.results[3].error;
  EXPECT_GT(r.results[3].error.size(), std::string("转换异常:").size());

  // The map reaches the documents: the mapped connection gets its data source.
  EXPECT_NE(read_file(out + "/rpt/b.vrg").find("dataSourceName=\"crm_ds\""), std::string::npos);
  EXPECT_EQ(read_file(out + "/rpt/a.vrg").find("dataSourceName"), std::string::npos);

  ASSERT_TRUE(r.zip);
  EXPECT_EQ(*r.zip, out + "/orvane-reports.zip");
  EXPECT_EQ(zip_entries(*r.zip), (std::vector<std::string>{"rpt/a.vrg", "rpt/b.vrg"}));

  // The columns are cells, manual items, degraded items and state. The 1 for rpt/a is its unmapped
  // connection; rpt/b, whose connection is mapped, has 0. Failed rows show dashes and carry their
  // error text in the last column.
  EXPECT_EQ(read_file(out + "/_summary.md"),
            "# 批量转换汇总\n\n成功 2 / 跳过 0 / 失败 2\n\n| 报表 | 单元格 | 待人工 | 降级 | 状态 |\n|---|---|---|---|---|\n"
            "| rpt/a | 1 | 1 | 0 | ✓ |\n| rpt/b | 1 | 0 | 0 | ✓ |\n| bad.cpt | - | - | - | ✗ " +
                r.results[2].error + " |\n| broken.cpt | - | - | - | ✗ " + r.results[3].error + " |\n");

  // Two separate facts: has_issues_member says that the record has an issues entry at all, and
  // issues holds the digest. A batch without findings has the first but not the second.
  ASSERT_TRUE(r.has_issues_member && r.issues);
  ASSERT_EQ(r.issues->datasource_conns.size(), 1u);
  EXPECT_EQ(r.issues->datasource_conns[0].conn, "ERP");
  EXPECT_TRUE(file_exists(out + "/_issues.csv"));

  Json j = to_json(r);
  EXPECT_EQ(keys(j), (std::vector<std::string>{"files", "reports", "ok", "failed", "skipped", "unmapped", "zip",
                                               "results", "issues"}));
  EXPECT_EQ(j["results"][3]["source"], root + "/rpt/broken.cpt");
  EXPECT_EQ(j["issues"]["datasource_conns"][0]["conn"], "ERP");
}

TEST(RunConversion, PreviewFlagWritesPagesAndTheIndex) {
  TempDir tmp;
  const std::string root = fs::canonical(tmp.path()).string();
  write_file(root + "/rpt/a.cpt", plain_template());
  write_file(root + "/rpt/bad.cpt", "<WorkBook>");

  BatchResult off = run_conversion({root + "/rpt"}, root + "/off");
  EXPECT_FALSE(off.preview);
  EXPECT_FALSE(off.results[0].preview);
  EXPECT_FALSE(to_json(off).contains("preview"));
  EXPECT_FALSE(to_json(off.results[0]).contains("preview"));
  EXPECT_FALSE(file_exists(root + "/off/_preview.html"));
  EXPECT_FALSE(file_exists(root + "/off/rpt/a.preview.html"));

  // The last argument turns previews on; the false before it is the archive flag, and the empty
  // callback and null pointer stand for no progress and no cancelling.
  BatchResult r = run_conversion({root + "/rpt"}, root + "/out", Json(), OverwritePolicy::overwrite, false, {}, nullptr, true);
  ASSERT_TRUE(r.preview);
  EXPECT_EQ(*r.preview, root + "/out/_preview.html");
  EXPECT_TRUE(file_exists(*r.preview));
  ASSERT_TRUE(r.results[0].preview);
  EXPECT_EQ(*r.results[0].preview, root + "/out/rpt/a.preview.html");
  EXPECT_TRUE(file_exists(*r.results[0].preview));
  EXPECT_FALSE(r.results[1].preview);  // the failed template has no page

  Json j = to_json(r);
  EXPECT_EQ(keys(j), (std::vector<std::string>{"files", "reports", "ok", "failed", "skipped", "unmapped", "zip",
                                               "results", "issues", "preview"}));
  EXPECT_EQ(j["preview"], root + "/out/_preview.html");
  // The folder held no manifest, so the row has no change member. preview is there only because
  // this row got a page.
  EXPECT_EQ(keys(j["results"][0]), (std::vector<std::string>{"name", "ok", "skipped", "cells", "manual", "degraded",
                                                             "issues", "assumed_hl", "preview", "source"}));
  // Links are relative to the output folder, so the folder can be moved as a whole. The failed
  // template is listed as well, though without a page to link to.
  const std::string index = read_file(*r.preview);
  EXPECT_NE(index.find("href=\"rpt/a.preview.html\""), std::string::npos);
  EXPECT_NE(index.find("bad.cpt"), std::string::npos);

  // Skipped documents keep the page an earlier run left, and the index links it.
  BatchResult again = run_conversion({root + "/rpt"}, root + "/out", Json(), OverwritePolicy::skip, false, {}, nullptr, true);
  EXPECT_EQ(again.skipped, 1);
  // The row reports only pages written by this run; the link in the index comes from the page
  // already on disk.
  EXPECT_FALSE(again.results[0].preview);
  EXPECT_NE(read_file(*again.preview).find("href=\"rpt/a.preview.html\""), std::string::npos);
}

TEST(RunConversion, SkipPolicyWithEveryDocumentPresent) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", plain_template());
  write_file(tmp / "in/b.cpt", dataset_template("ERP"));
  BatchResult first = run_conversion({tmp / "in"}, tmp / "out");
  ASSERT_EQ(first.ok, 2);
  ASSERT_TRUE(first.issues);
  // Contents are kept as text, so the checks after the second run prove that the files were not
  // rewritten with something else.
  const std::string digest = read_file(tmp / "out/_issues.csv");
  const std::string digest_text = read_file(tmp / "out/_issues.txt");
  const std::string summary = read_file(tmp / "out/_summary.md");

  BatchResult r = run_conversion({tmp / "in"}, tmp / "out", Json(), OverwritePolicy::skip);
  EXPECT_EQ(r.ok, 0);
  EXPECT_EQ(r.skipped, 2);
  EXPECT_EQ(r.failed, 0);
  // Unmapped connections are reported even when each document is skipped and no row carries
  // findings.
  EXPECT_EQ(r.unmapped, std::vector<std::string>{"ERP"});
  // Nothing was written: summary and digest both stay those of the first run,
  // which wrote the documents.
  EXPECT_EQ(read_file(tmp / "out/_summary.md"), summary);
  EXPECT_EQ(read_file(tmp / "out/_issues.txt"), digest_text);
  // Skipped rows carry no findings: the digest has nothing to report, and the
  // one of the first run stays.
  EXPECT_TRUE(r.has_issues_member);
  EXPECT_FALSE(r.issues);
  EXPECT_TRUE(to_json(r)["issues"].is_null());
  EXPECT_EQ(read_file(tmp / "out/_issues.csv"), digest);
}

TEST(RunConversion, SameFileTwiceAndDirectlyPlusInFolder) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", plain_template());
  write_file(tmp / "out/_summary.md", "earlier");
  // The two spellings shorten to the same path, so this is one file and one row.
  BatchResult once = run_conversion({tmp / "in/a.cpt", tmp / "in/./a.cpt"}, tmp / "out");
  EXPECT_EQ(once.files, 1);
  EXPECT_EQ(once.reports, 1);
  // One row: no summary, and the earlier one stays.
  EXPECT_EQ(read_file(tmp / "out/_summary.md"), "earlier");
  // The plain template gives no findings, so the digest has a place in the record but no content.
  EXPECT_TRUE(once.has_issues_member);
  EXPECT_FALSE(once.issues);

  // The same template lands in two places, because a file given directly goes to the top of the
  // output folder and one found in a folder goes below that folder's name. With two rows a summary
  // is written, and the earlier text is gone.
  BatchResult twice = run_conversion({tmp / "in/a.cpt", tmp / "in"}, tmp / "out");
  EXPECT_EQ(twice.files, 2);
  ASSERT_EQ(twice.results.size(), 2u);
  EXPECT_EQ(twice.results[0].name, "a");
  EXPECT_EQ(twice.results[1].name, "in/a");
  EXPECT_TRUE(file_exists(tmp / "out/a.vrg"));
  EXPECT_TRUE(file_exists(tmp / "out/in/a.vrg"));
  EXPECT_NE(read_file(tmp / "out/_summary.md"), "earlier");
}

TEST(RunConversion, ArchiveWithoutDocumentsIsEmpty) {
  TempDir tmp;
  write_file(tmp / "bad.cpt", "not xml");
  // The old content is not a zip file, so the run must replace it and not add to it.
  write_file(tmp / "out/orvane-reports.zip", "stale");
  BatchResult r = run_conversion({tmp / "bad.cpt"}, tmp / "out", Json(), OverwritePolicy::overwrite, true);
  ASSERT_TRUE(r.zip);
  EXPECT_EQ(*r.zip, tmp / "out/orvane-reports.zip");
  // Also proves that a real archive was written, since one that does not open would give the
  // marker entry.
  EXPECT_TRUE(zip_entries(*r.zip).empty());
  EXPECT_EQ(r.failed, 1);
}

// A batch, or a repacking of its archive, while another run holds the output
// folder: refused with the folder named, before anything is written there.
TEST(RunConversion, AFolderAnotherRunHoldsIsRefused) {
  TempDir tmp;
  write_file(tmp / "a.cpt", plain_template());
  // The lock is a file inside the output folder, so the folder has to exist before the lock can be
  // taken.
  fs::create_directories(tmp / "out");
  {
    // Held until the end of this block. The run after it succeeds because the lock is released
    // there, and its file list no longer contains the lock file.
    OutputFolderLock other_run(tmp / "out");
    try {
      run_conversion({tmp / "a.cpt"}, tmp / "out", Json(), OverwritePolicy::overwrite, true);
      ADD_FAILURE() << "no error";
    } catch (const FolderInUse& e) {
      EXPECT_EQ(std::string(e.what()), "输出目录 " + (tmp / "out") + " 正被另一个运行使用");
    }
    EXPECT_THROW(pack_reports(tmp / "out", false), FolderInUse);
    EXPECT_EQ(test::files_below(tmp / "out"), std::vector<std::string>{kFolderLockName});
  }
  BatchResult r = run_conversion({tmp / "a.cpt"}, tmp / "out", Json(), OverwritePolicy::overwrite, true);
  EXPECT_EQ(r.ok, 1);
  // One template without findings leaves neither a summary nor a digest. The manifest, the report
  // and the archive are written all the same.
  EXPECT_EQ(test::files_below(tmp / "out"), (std::vector<std::string>{"_run.json", "a.report.md", "a.vrg", "orvane-reports.zip"}));
}

// A document an earlier batch left under a name that differs from one of this
// batch's only in letter case is not packed, and the result says so.
TEST(RunConversion, AStaleDocumentOfTheSameNameButForCaseStaysOutOfTheArchive) {
  TempDir tmp;
  write_file(tmp / "report.cpt", plain_template());
  // Needs a file system that tells capitals from small letters; otherwise the new report.vrg would
  // overwrite this file and there would be nothing to leave out.
  write_file(tmp / "out/Report.vrg", "from an earlier batch");
  write_file(tmp / "out/old.vrg", "from an earlier batch");
  BatchResult r = run_conversion({tmp / "report.cpt"}, tmp / "out", Json(), OverwritePolicy::overwrite, true);
  std::vector<std::string> entries = zip_entries(tmp / "out/orvane-reports.zip");
  std::sort(entries.begin(), entries.end());
  // Being old is not what excludes a document: old.vrg also comes from an earlier batch but
  // clashes with no name and is packed.
  EXPECT_EQ(entries, (std::vector<std::string>{"old.vrg", "report.vrg"}));
  EXPECT_EQ(to_json(r)["zip_left_out"], Json::parse(R"([{"document": "Report.vrg", "same_name_as": "report.vrg"}])"));
}

// A grid too large to write is one failed row; the batch goes on with the next file.
TEST(RunConversion, OversizedGridIsAFailedRowAndTheBatchGoesOn) {
  TempDir tmp;
  // One cell spans a thousand million columns, far above the limit of ten million positions for
  // the grid. The name starts with a so that this file comes first and b.cpt shows that the batch
  // went on.
  write_file(tmp / "in/a_wide.cpt", workbook(report("s", text_cell(0, 0, "v", "cs=\"1000000000\""))));
  write_file(tmp / "in/b.cpt", plain_template());
  BatchResult r = run_conversion({tmp / "in"}, tmp / "out", Json(), OverwritePolicy::overwrite, false);
  ASSERT_EQ(r.results.size(), 2u);
  EXPECT_EQ(r.results[0].error, "转换异常:网格过大:1 行 × 1000000000 列,超过上限 10000000 个位置");
  EXPECT_EQ(r.results[1].error, "");
  EXPECT_EQ(r.ok, 1);
  EXPECT_EQ(r.failed, 1);
  EXPECT_TRUE(file_exists(tmp / "out/in/b.vrg"));
  EXPECT_FALSE(file_exists(tmp / "out/in/a_wide.vrg"));
}

// The service hands one set of written documents to every template of a
// batch: A.cpt and A.CPT both land, and a FIFO among the templates neither
// blocks the connection scan nor the conversion.
TEST(RunConversion, NoDocumentOfTheBatchReplacesAnotherAndOnlyRegularFilesAreRead) {
  TempDir dir;
  write_file(dir / "in/A.cpt", workbook(report("s", text_cell(0, 0, "lower"))));
  write_file(dir / "in/A.CPT", workbook(report("s", text_cell(0, 0, "upper"))));
  // Opening a named pipe for reading waits until something writes to it, and nothing does here.
  // Code that opened it would hang the test instead of failing it.
  ASSERT_EQ(mkfifo((dir / "in/x.cpt").c_str(), 0600), 0);
  EXPECT_EQ(scan_connections({dir / "in"}), std::vector<std::string>{});
  BatchResult r = run_conversion({dir / "in"}, dir / "out");
  ASSERT_EQ(r.results.size(), 3u);
  // Files are taken in byte order, and A.CPT sorts before A.cpt. So the capital one gets the plain
  // name, the other gets the suffix _1, and the texts upper and lower show which is which.
  EXPECT_EQ(r.results[0].name, "in/A");
  EXPECT_EQ(r.results[1].name, "in/A_1");
  EXPECT_EQ(r.results[2].name, "x.cpt");
  EXPECT_EQ(r.results[2].error, "不是普通文件(命名管道)");
  EXPECT_NE(read_file(dir / "out/in/A.vrg").find("upper"), std::string::npos);
  EXPECT_NE(read_file(dir / "out/in/A_1.vrg").find("lower"), std::string::npos);
  EXPECT_TRUE(file_exists(dir / "out/in/A_1.report.md"));
  // A second batch replaces the first batch's documents instead of adding more.
  run_conversion({dir / "in"}, dir / "out");
  EXPECT_FALSE(file_exists(dir / "out/in/A_2.vrg"));
}

// Two forms: a finishing step gives its phase and step, such as 打包 1/3, and a file gives the
// count, the file just finished and the file next in turn, such as 1/3 [a.cpt] [b.cpt]. Only file
// names are shown, so the lines do not depend on the temporary folder.
std::string progress_line(const BatchProgress& p) {
  if (!p.phase.empty()) return p.phase + " " + std::to_string(p.step) + "/" + std::to_string(p.steps);
  return std::to_string(p.done) + "/" + std::to_string(p.total) + " [" + fs::path(p.finished).filename().string() +
         "] [" + fs::path(p.current).filename().string() + "]";
}

TEST(RunConversion, ReportsBeforeTheFirstFileAndAfterEachInInputOrder) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", plain_template());
  write_file(tmp / "in/b.cpt", "<WorkBook>");
  write_file(tmp / "in/c.cpt", plain_template());
  std::vector<std::string> seen;
  run_conversion({tmp / "in"}, tmp / "out", Json(), OverwritePolicy::overwrite, false,
                 [&](const BatchProgress& p) { seen.push_back(progress_line(p)); });
  // Each call names both neighbours, with an empty name at either end. The failed b.cpt counts as
  // done like the others. No archive was asked for, so the finish has two steps.
  EXPECT_EQ(seen, (std::vector<std::string>{"0/3 [] [a.cpt]", "1/3 [a.cpt] [b.cpt]", "2/3 [b.cpt] [c.cpt]",
                                            "3/3 [c.cpt] []", "写汇总 1/2", "写问题清单 2/2"}));
}

// After the last file the finish is named step by step, only the steps the
// batch takes: one file gives no summary.
TEST(RunConversion, NamesEachFinishingStep) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", plain_template());
  std::vector<std::string> seen;
  run_conversion({tmp / "in"}, tmp / "out", Json(), OverwritePolicy::overwrite, true,
                 [&](const BatchProgress& p) { seen.push_back(progress_line(p)); }, nullptr, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"0/1 [] [a.cpt]", "1/1 [a.cpt] []", "打包 1/3", "写问题清单 2/3",
                                            "写预览索引 3/3"}));
}

// The batch stops before the file after the one under way when cancel arrives,
// and still leaves the summary, digest and archive of what it converted.
TEST(RunConversion, CancelledBatchEndsWithWhatItConverted) {
  TempDir tmp;
  for (const char* name : {"a", "b", "c", "d"}) write_file(tmp / "in/" + name + ".cpt", dataset_template("ERP"));
  CancelToken cancel;
  std::vector<std::string> seen;
  auto progress = [&](const BatchProgress& p) {
    seen.push_back(progress_line(p));
    // Set inside the call that already names c.cpt as the next file. The batch checks after this
    // call and before converting, so c.cpt is never started.
    if (p.done == 2) cancel.cancel();
  };
  BatchResult r = run_conversion({tmp / "in"}, tmp / "out", Json(), OverwritePolicy::overwrite, true, progress, &cancel);

  EXPECT_EQ(seen, (std::vector<std::string>{"0/4 [] [a.cpt]", "1/4 [a.cpt] [b.cpt]", "2/4 [b.cpt] [c.cpt]",
                                            "打包 1/3", "写汇总 2/3", "写问题清单 3/3"}));
  // files counts all templates found, reports only the rows produced, and left the rest: 4 = 2 +
  // 2.
  EXPECT_EQ(r.files, 4);
  EXPECT_EQ(r.reports, 2);
  EXPECT_EQ(r.left, 2);
  EXPECT_TRUE(file_exists(tmp / "out/in/b.vrg"));
  EXPECT_FALSE(file_exists(tmp / "out/in/c.vrg"));
  EXPECT_EQ(zip_entries(tmp / "out/orvane-reports.zip"), (std::vector<std::string>{"in/a.vrg", "in/b.vrg"}));
  EXPECT_EQ(read_file(tmp / "out/_summary.md"),
            "# 批量转换汇总\n\n成功 2 / 跳过 0 / 失败 0\n\n| 报表 | 单元格 | 待人工 | 降级 | 状态 |\n|---|---|---|---|---|\n"
            "| in/a | 1 | 1 | 0 | ✓ |\n| in/b | 1 | 1 | 0 | ✓ |\n\n已取消:还有 2 个文件未转换\n");
  ASSERT_TRUE(r.issues);
  EXPECT_EQ(r.issues->count, 2);
  EXPECT_NE(read_file(tmp / "out/_issues.csv").find("in/b"), std::string::npos);
  Json j = to_json(r);
  // cancelled and left come last and appear only for a batch that was stopped.
  EXPECT_EQ(keys(j), (std::vector<std::string>{"files", "reports", "ok", "failed", "skipped", "unmapped", "zip",
                                               "results", "issues", "cancelled", "left"}));
  EXPECT_EQ(j["left"], 2);

  // Cancelled before its first file: nothing converted, and a summary that says
  // so replaces an older one even without rows.
  write_file(tmp / "out2/_summary.md", "earlier");
  CancelToken early;
  early.cancel();
  // The token is already set when the run starts, so all four files are left and the summary has a
  // table head without rows.
  BatchResult none = run_conversion({tmp / "in"}, tmp / "out2", Json(), OverwritePolicy::overwrite, false, {}, &early);
  EXPECT_EQ(none.reports, 0);
  EXPECT_EQ(none.left, 4);
  EXPECT_FALSE(none.issues);
  EXPECT_EQ(read_file(tmp / "out2/_summary.md"),
            "# 批量转换汇总\n\n成功 0 / 跳过 0 / 失败 0\n\n| 报表 | 单元格 | 待人工 | 降级 | 状态 |\n|---|---|---|---|---|\n"
            "\n已取消:还有 4 个文件未转换\n");
  // A batch that ran to its end says nothing about cancelling.
  EXPECT_FALSE(to_json(run_conversion({tmp / "in/a.cpt"}, tmp / "out3")).contains("cancelled"));
}

TEST(InputKind, TellsFoldersTemplatesOtherFilesAndMissingPaths) {
  TempDir tmp;
  write_file(tmp / "rpt/a.cpt", "x");
  write_file(tmp / "UP.CPT", "x");
  write_file(tmp / "notes.txt", "x");
  fs::create_symlink(tmp / "UP.CPT", tmp / "link.cpt");
  fs::create_symlink(tmp / "gone.cpt", tmp / "dangling.cpt");
  fs::create_directory(tmp / "empty.cpt");
  // Links are followed, so link.cpt counts as its target and a link to nothing as missing. Being a
  // folder comes before the extension, which is why empty.cpt is a folder, and the extension is
  // matched in either case.
  const std::vector<std::pair<std::string, InputKind>> cases = {
      {tmp / "rpt", InputKind::folder},         {tmp / "rpt/", InputKind::folder},
      {tmp / "empty.cpt", InputKind::folder},    {tmp / "rpt/a.cpt", InputKind::cpt},
      {tmp / "UP.CPT", InputKind::cpt},          {tmp / "link.cpt", InputKind::cpt},
      {tmp / "rpt/../UP.CPT", InputKind::cpt},   {tmp / "notes.txt", InputKind::other},
      {tmp / "missing.cpt", InputKind::missing}, {tmp / "dangling.cpt", InputKind::missing},
      {tmp / "no/such/folder", InputKind::missing}, {"", InputKind::missing},
  };
  for (const auto& [path, kind] : cases) EXPECT_EQ(input_kind(path), kind) << path;
}

TEST(ExistingDocuments, NamesTheDocumentsARunWouldReplace) {
  TempDir tmp;
  write_file(tmp / "in/one.cpt", plain_template());
  // Two sheets give two documents, named after the template and the sheet: two__x and two__y.
  write_file(tmp / "in/sub/two.cpt", workbook(report("x", text_cell(0, 0, "v")) + report("y", text_cell(0, 0, "w"))));
  write_file(tmp / "in/bad.cpt", "<WorkBook>");
  write_file(tmp / "in/coord.cpt", broken_template());
  EXPECT_TRUE(existing_documents({tmp / "in"}, tmp / "out").empty());  // no output folder yet
  EXPECT_TRUE(existing_documents({tmp / "in"}, "").empty());

  run_conversion({tmp / "in"}, tmp / "out");
  write_file(tmp / "out/in/unrelated.vrg", "x");
  // The names are worked out from the templates and then looked up on disk. unrelated.vrg belongs
  // to no template and is not listed, and the two templates that failed have no document to
  // replace.
  EXPECT_EQ(existing_documents({tmp / "in"}, tmp / "out"),
            (std::vector<std::string>{"in/one.vrg", "in/sub/two__x.vrg", "in/sub/two__y.vrg"}));
  // A file given directly lands at the top of the output folder, where nothing is yet.
  EXPECT_TRUE(existing_documents({tmp / "in/one.cpt"}, tmp / "out").empty());

  fs::remove(tmp / "out/in/sub/two__x.vrg");
  // With in/sub as the input and out/in as the output folder, the mirrored folder is sub, so the
  // same file on disk is found under a shorter name.
  EXPECT_EQ(existing_documents({tmp / "in/sub"}, tmp / "out/in"), (std::vector<std::string>{"sub/two__y.vrg"}));
  // Reading only: nothing was written.
  EXPECT_FALSE(file_exists(tmp / "out/in/sub/two__x.vrg"));
}

}  // namespace
}  // namespace lorvex
