// Tests: the bridge object the page's script calls as window.Api.

#include "app/api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/bridge.h"
#include "app/resource.h"
#include "app/window_state.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace lorvex {
namespace {

using test::read_file;
using test::report;
using test::TempDir;
using test::text_cell;
using test::workbook;
using test::write_file;

// A window without a screen: records what the Api asks of it and gives canned
// dialog answers.
class RecordingWindow : public Window {
 public:
  // Calls of the window that no test here looks at do nothing; the others record their arguments
  // or give an answer.
  void set_title(const std::string&) override {}
  void set_size(int, int) override {}
  void set_min_size(int, int) override {}
  void load_html(const std::string&) override {}
  void expose(const std::string&, const std::vector<std::string>&, BridgeHandler) override {}
  void run() override {}

  // The script is stored before the hook runs, so a hook that blocks the caller finds it recorded
  // already.
  void evaluate_script(const std::string& script) override {
    scripts.push_back(script);
    if (on_script) on_script(script);
  }
  // The answer is empty until a test fills files_answer, and an empty list stands for a cancelled
  // dialog.
  std::vector<std::string> open_files_dialog(const std::string&, const std::vector<std::string>& file_types,
                                             bool multiple) override {
    asked_types = file_types;
    asked_multiple = multiple;
    return files_answer;
  }
  // Input and output folders are both asked for here, so folder_titles counts the two kinds of
  // request together.
  std::optional<std::string> choose_folder_dialog(const std::string& title) override {
    folder_titles.push_back(title);
    return folder_answer;
  }
  std::optional<std::string> save_file_dialog(const std::string&, const std::vector<std::string>& file_types,
                                              const std::string& suggested) override {
    asked_types = file_types;
    suggested_name = suggested;
    return save_answer;
  }
  // The guard is dropped without being called; closing the window is not exercised here.
  void set_close_guard(std::function<bool()>) override {}
  void show_preview(const std::string& page, const std::string& root) override { previews.emplace_back(page, root); }

  std::vector<std::string> scripts;
  std::function<void(const std::string&)> on_script;  // runs in the caller's thread
  std::vector<std::string> asked_types;
  bool asked_multiple = false;
  std::vector<std::string> files_answer;
  std::optional<std::string> folder_answer;
  std::vector<std::string> folder_titles;
  std::optional<std::string> save_answer;
  std::string suggested_name;
  std::vector<std::pair<std::string, std::string>> previews;  // (page, root) shown
};

// The smallest template a run turns into a document: one report with a single text cell.
std::string plain_template() { return workbook(report("s", text_cell(0, 0, "hello"))); }

// fs::is_empty throws when dir does not exist, so a missing folder fails the test instead of
// passing for an empty one.
bool dir_is_empty(const std::string& dir) { return fs::is_empty(dir); }

// Runs a block with the working directory set to dir.
class InDir {
 public:
  // old_ is initialised before the body runs, so it holds the folder from before the change. The
  // working directory belongs to the whole process, so every thread sees the change while the
  // object lives.
  explicit InDir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  // Runs on every way out of the block, a return from a failed assertion included, so later tests
  // start in the folder they expect.
  ~InDir() { fs::current_path(old_); }
  // A copy would restore the directory a second time, at the end of its own lifetime.
  InDir(const InDir&) = delete;
  InDir& operator=(const InDir&) = delete;

 private:
  fs::path old_;
};

TEST(ApiRun, WithoutOutputFolderFailsAndWritesNothing) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", plain_template());
  fs::create_directories(tmp / "cwd");
  RecordingWindow window;
  Api api(&window);
  // Declared after tmp and so destroyed before it: the process has left the folder by the time
  // TempDir's destructor runs. The empty folder would show any output written relative to the
  // working directory.
  InDir in(tmp / "cwd");

  // No payload at all, a payload without outdir and one with an empty outdir must all fail with
  // the same words.
  for (const Json& payload : {Json(nullptr), Json{{"inputs", {tmp / "in"}}}, Json{{"inputs", {tmp / "in"}}, {"outdir", ""}}}) {
    SCOPED_TRACE(payload.dump());
    try {
      api.run(payload);
      FAIL() << "run succeeded";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "未指定输出目录");
    }
  }
  // The page receives the service's own words, through the bridge, in ASCII.
  BridgeHandler handler = [&api](const std::string& m, const Json& a) { return api.call(m, a); };
  // The call's id 7 comes back first so that the page can match the answer to its request; false
  // marks a failure, and the message takes the place of the result.
  EXPECT_EQ(serve_bridge_call(handler, {7, "run", Json::array({nullptr})}),
            "window.__lorvexSettle && window.__lorvexSettle(7,false,\"\\u672a\\u6307\\u5b9a\\u8f93\\u51fa\\u76ee\\u5f55\")");

  EXPECT_TRUE(dir_is_empty(tmp / "cwd"));
  EXPECT_EQ(fs::directory_iterator(tmp / "in")->path().filename(), "a.cpt");
  // The output folder is checked before the first progress call, so the page hears nothing of a
  // run that never began.
  EXPECT_TRUE(window.scripts.empty());
}

TEST(ApiRun, InputsWithoutTemplatesGiveTheEmptyRecordWithoutProgress) {
  TempDir tmp;
  write_file(tmp / "in/notes.txt", "x");
  fs::create_directories(tmp / "in/empty");
  RecordingWindow window;
  Api api(&window);

  // A folder without templates, a path that does not exist and a null are all accepted as inputs
  // that contribute no file; none of them makes the call fail.
  Json out = api.call("run", Json::array({Json{{"inputs", {tmp / "in", tmp / "missing.cpt", nullptr}},
                                               {"outdir", tmp / "out"},
                                               {"zip", true}}}));
  // Comparing the dumped text fixes the order of the keys as well as their values. zip is null
  // although an archive was asked for, because there is no document to pack.
  EXPECT_EQ(out.dump(), R"({"files":0,"reports":0,"ok":0,"failed":0,"skipped":0,"unmapped":[],"zip":null,"results":[]})");
  EXPECT_TRUE(window.scripts.empty());
  // The output folder is created even so, but no summary or other file is put into it.
  EXPECT_TRUE(fs::is_directory(tmp / "out"));
  EXPECT_TRUE(dir_is_empty(tmp / "out"));
}

TEST(ApiRun, ConvertsAFolderReportingEachFileToThePage) {
  TempDir tmp;
  write_file(tmp / "rpt/a.cpt", plain_template());
  write_file(tmp / "rpt/销售.cpt", plain_template());
  RecordingWindow window;
  Api api(&window);

  // "false" is non-empty text, so it asks for the archive.
  Json out = api.run(Json{{"inputs", {tmp / "rpt"}}, {"outdir", tmp / "out"}, {"zip", "false"}, {"overwrite", ""}});
  EXPECT_EQ(out["files"], 2);
  EXPECT_EQ(out["ok"], 2);
  EXPECT_EQ(out["zip"], tmp / "out/orvane-reports.zip");
  EXPECT_TRUE(fs::exists(tmp / "out/orvane-reports.zip"));
  // For a folder given as input, its own name becomes a subfolder of the output: rpt/销售.cpt ends
  // as out/rpt/销售.vrg.
  EXPECT_TRUE(fs::exists(tmp / "out/rpt/销售.vrg"));
  // Before each file the page hears which one is under way, after it which one
  // is done, then each step of the finish (打包, 写汇总, 写问题清单).
  EXPECT_EQ(window.scripts, (std::vector<std::string>{
                                "window.onConverting && window.onConverting(0,2,\"a.cpt\")",
                                "window.onProgress && window.onProgress(1,2,\"a.cpt\")",
                                "window.onConverting && window.onConverting(1,2,\"\\u9500\\u552e.cpt\")",
                                "window.onProgress && window.onProgress(2,2,\"\\u9500\\u552e.cpt\")",
                                "window.onFinishing && window.onFinishing(\"\\u6253\\u5305\",1,3)",
                                "window.onFinishing && window.onFinishing(\"\\u5199\\u6c47\\u603b\",2,3)",
                                "window.onFinishing && window.onFinishing(\"\\u5199\\u95ee\\u9898\\u6e05\\u5355\",3,3)",
                            }));
}

// One batch at a time; the one under way can be cancelled from another thread,
// and it then ends with the summary of what it did.
TEST(ApiRun, SecondRunIsRefusedAndCancelStopsTheFirst) {
  TempDir tmp;
  for (const char* name : {"a", "b", "c"}) write_file(tmp / "in/" + name + ".cpt", plain_template());
  RecordingWindow window;
  Api api(&window);
  EXPECT_FALSE(api.running());
  // With no batch under way there is nothing to cancel, and the answer says so.
  EXPECT_FALSE(api.call("cancel", Json::array()));

  // Two signals make the test independent of timing: started tells this thread that the batch is
  // under way, and go_on lets the batch continue. Between them the batch stands still inside its
  // first script call.
  std::promise<void> started, go_on;
  std::shared_future<void> released = go_on.get_future().share();
  bool first = true;
  // Runs in the batch's thread. Only the first script may signal and wait, since setting the
  // promise twice would throw; first is touched in that thread alone once the batch runs, so it
  // needs no lock.
  window.on_script = [&](const std::string&) {
    if (!first) return;
    first = false;
    started.set_value();
    released.wait();
  };
  // launch::async is required. A deferred task would not start before get(), and the wait for
  // started below would never end.
  auto batch = std::async(std::launch::async,
                          [&] { return api.run(Json{{"inputs", {tmp / "in"}}, {"outdir", tmp / "out"}}); });
  started.get_future().wait();  // the batch has announced its first file
  EXPECT_TRUE(api.running());
  try {
    api.run(Json{{"inputs", {tmp / "in"}}, {"outdir", tmp / "other"}});
    FAIL() << "second run accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("正在进行"), std::string::npos) << e.what();
  }
  // Cancel has to come before go_on is released; the other way round, the three small files might
  // be finished before the request arrived.
  EXPECT_TRUE(api.call("cancel", Json::array()));
  go_on.set_value();
  // get() waits for the batch's end and rethrows here whatever it threw.
  Json out = batch.get();

  EXPECT_EQ(out["cancelled"], true);
  // The batch was held at the announcement of its first file, before converting it. That file
  // therefore counts as left too: 3 found, 0 converted, 3 left.
  EXPECT_EQ(out["left"], 3);
  EXPECT_EQ(out["reports"], 0);
  // A cancelled batch still writes its summary, while the refused second run did not even create
  // its output folder.
  EXPECT_TRUE(fs::exists(tmp / "out/_summary.md"));
  EXPECT_FALSE(fs::exists(tmp / "other"));
  EXPECT_FALSE(api.running());
  // Once the batch has ended, cancel answers false again, as it did before the start.
  EXPECT_FALSE(api.cancel());
  // A failed run frees the slot as well.
  EXPECT_THROW(api.run(Json::object()), std::runtime_error);
  EXPECT_FALSE(api.running());
}

// A run with previews names its pages, and the preview window shows those of the
// last run and nothing else: no other file of its output folder, nothing outside
// it however the path gets there, nothing of an earlier run.
TEST(ApiPreview, ShowsOnlyThePagesOfTheLastRunsOutputFolder) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", plain_template());
  write_file(tmp / "in/销售.cpt", plain_template());
  // An element that is never closed makes this one file fail, which gives the result list a row
  // without a preview beside the two good ones.
  write_file(tmp / "in/bad.cpt", "<WorkBook>");
  write_file(tmp / "elsewhere/x.preview.html", "<p>x</p>");
  RecordingWindow window;
  Api api(&window);
  EXPECT_EQ(api.call("open_preview", Json::array({tmp / "elsewhere/x.preview.html"})), false);  // no run yet

  Json out = api.run(Json{{"inputs", {tmp / "in"}}, {"outdir", tmp / "out"}, {"preview", true}});
  ASSERT_EQ(out["preview"], tmp / "out/_preview.html");
  std::vector<std::string> pages;
  for (const Json& row : out["results"]) {
    if (row["ok"] == true) {
      // Pages are collected in the order of the result rows; the row of bad.cpt is passed over,
      // which leaves the two paths compared below.
      pages.push_back(row["preview"]);
    } else {
      EXPECT_FALSE(row.contains("preview")) << row.dump();
    }
  }
  ASSERT_EQ(pages, (std::vector<std::string>{tmp / "out/in/a.preview.html", tmp / "out/in/销售.preview.html"}));
  // The last path takes a detour through \"..\" but ends at a page inside the output folder, so it
  // is accepted like the direct one.
  for (const std::string& page : {pages[0], pages[1], tmp / "out/_preview.html", tmp / "out/in/../_preview.html"}) {
    EXPECT_EQ(api.call("open_preview", Json::array({page})), true) << page;
  }
  // The window receives resolved paths. The temporary folder may itself lie behind a symbolic
  // link, so the expected root has to be resolved the same way.
  const std::string root = fs::canonical(tmp / "out").string();
  using Shown = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(window.previews, (Shown{{root + "/in/a.preview.html", root},
                                    {root + "/in/销售.preview.html", root},
                                    {root + "/_preview.html", root},
                                    {root + "/_preview.html", root}}));

  // The link lies in the output folder and has a fitting name, but its target lies elsewhere; a
  // check of the path's text alone would let it through. The next line adds a folder that bears
  // the name of a page.
  fs::create_symlink(tmp / "elsewhere/x.preview.html", tmp / "out/link.preview.html");
  fs::create_directories(tmp / "out/folder.preview.html");
  // The refusals cover other files of the run, a page that does not exist, paths and a link
  // leading outside, a folder, a relative path and empty text.
  for (const std::string& refused :
       {tmp / "out/in/a.vrg", tmp / "out/in/a.report.md", tmp / "out/_summary.md", tmp / "out/in/gone.preview.html",
        tmp / "elsewhere/x.preview.html", tmp / "out/in/../../elsewhere/x.preview.html", tmp / "out/link.preview.html",
        tmp / "out/folder.preview.html", std::string("in/a.preview.html"), std::string("")}) {
    EXPECT_EQ(api.call("open_preview", Json::array({refused})), false) << refused;
  }
  EXPECT_EQ(api.call("open_preview", Json::array({5})), false);
  EXPECT_EQ(api.call("open_preview", Json::array()), false);
  // Still the four accepted pages: a refused request never reaches the window.
  EXPECT_EQ(window.previews.size(), 4u);

  // The next run, without previews, writes none, and the earlier pages are out
  // of reach, even in the same folder, where they outlived their documents.
  Json plain = api.run(Json{{"inputs", {tmp / "in"}}, {"outdir", tmp / "out2"}, {"preview", false}});
  EXPECT_FALSE(plain.contains("preview"));
  EXPECT_FALSE(fs::exists(tmp / "out2/in/a.preview.html"));
  EXPECT_EQ(api.call("open_preview", Json::array({pages[0]})), false);
  api.run(Json{{"inputs", {tmp / "in"}}, {"outdir", tmp / "out"}});
  // The page must still be on disk here; otherwise the refusal on the next line could be due to a
  // missing file and would prove nothing about the last run.
  ASSERT_TRUE(fs::exists(pages[0]));
  EXPECT_EQ(api.call("open_preview", Json::array({pages[0]})), false);
  // So are they once a run has started, even one that fails.
  api.run(Json{{"inputs", {tmp / "in"}}, {"outdir", tmp / "out"}, {"preview", true}, {"overwrite", "skip"}});
  // With skip the documents already there are left alone, yet their pages can be opened, because
  // this latest run asked for previews.
  EXPECT_EQ(api.call("open_preview", Json::array({pages[0]})), true);
  // This run fails for want of an output folder, and that is enough to withdraw the pages which
  // could be opened a moment ago.
  EXPECT_THROW(api.run(Json::object()), std::runtime_error);
  EXPECT_EQ(api.call("open_preview", Json::array({pages[0]})), false);
  // Four pages from the first run and one from the run with skip.
  EXPECT_EQ(window.previews.size(), 5u);

  // Without a window there is nowhere to show it.
  Api headless;
  // The conversion itself needs no window and writes its pages all the same; only showing them is
  // refused.
  headless.run(Json{{"inputs", {tmp / "in"}}, {"outdir", tmp / "out3"}, {"preview", true}});
  EXPECT_TRUE(fs::exists(tmp / "out3/in/a.preview.html"));
  EXPECT_FALSE(headless.open_preview(tmp / "out3/in/a.preview.html"));
}

TEST(ApiInputs, KindsOfPathsAndTheDocumentsARunWouldReplace) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", plain_template());
  write_file(tmp / "notes.txt", "x");
  Api api;
  // One answer for each path, in the order given, so the page can match them by position. A null
  // keeps its place and counts as missing.
  EXPECT_EQ(api.call("check_paths", Json::array({Json::array({tmp / "in", tmp / "in/a.cpt", tmp / "notes.txt",
                                                                tmp / "gone", nullptr})}))
                .dump(),
            R"(["folder","cpt","other","missing","missing"])");
  EXPECT_THROW(api.call("check_paths", Json::array({"x"})), std::invalid_argument);

  Json request = {{"inputs", {tmp / "in"}}, {"outdir", tmp / "out"}};
  // The question takes the same record as the run, so the page can ask it first and warn of what
  // would be replaced.
  EXPECT_EQ(api.call("existing_outputs", Json::array({request})).dump(), R"({"count":0,"documents":[]})");
  api.run(request);
  // The document is named relative to the output folder, with the input folder's name in front.
  EXPECT_EQ(api.call("existing_outputs", Json::array({request})).dump(), R"({"count":1,"documents":["in/a.vrg"]})");
}

TEST(ApiState, SavesAndRestoresAndReportsABrokenStateOnce) {
  TempDir tmp;
  // Neither cfg nor cfg/lorvex exists yet, so the first save has to create the folders too.
  const std::string file = tmp / "cfg/lorvex/window.json";
  Api api(nullptr, file);
  // A state file that does not exist yet is no problem to report: the defaults come back with a
  // null problem.
  EXPECT_EQ(api.call("load_state", Json::array()).dump(),
            R"({"state":{"inputs":[],"outdir":"","overwrite":"overwrite","zip":false,"preview":false,)"
            R"("keep_source_alignment":false,"connection_map":{}},"problem":null})");
  Json state = {{"inputs", {"/r"}}, {"outdir", "/o"}, {"overwrite", "rename"}, {"zip", true}, {"preview", true},
                {"keep_source_alignment", true}, {"connection_map", {{"ERP", "erp"}}}};
  EXPECT_EQ(api.call("save_state", Json::array({state})), true);
  EXPECT_EQ(api.call("load_state", Json::array())["state"], state);
  // A field of the wrong kind is refused on saving, so it does not surface later as a broken
  // state.
  EXPECT_THROW(api.call("save_state", Json::array({Json{{"overwrite", 3}}})), std::invalid_argument);

  write_file(file, "{not json");
  // A broken file does not make the call fail: the page gets the defaults together with a
  // description of the problem. The next load reports nothing, although no state was saved in
  // between.
  Json broken = api.call("load_state", Json::array());
  EXPECT_TRUE(broken["problem"].is_string());
  EXPECT_EQ(broken["state"], default_window_state());
  EXPECT_TRUE(api.call("load_state", Json::array())["problem"].is_null());

  // Without a place to keep it, nothing is saved and the page hears why.
  Api nowhere;
  EXPECT_THROW(nowhere.call("save_state", Json::array({state})), std::runtime_error);
}

// A mapping exported from the window drives the command line, and a settings
// file of the command line fills the window.
TEST(ApiSettings, ExportedMappingDrivesTheCommandLineAndBack) {
  TempDir tmp;
  // The cell is bound to a dataset read through the connection ERP, so the converted document has
  // to name a data source and the mapping becomes visible in it.
  write_file(tmp / "in/t.cpt",
             workbook("<TableDataMap><TableData name=\"d\" class=\"DBTableData\"><Connection><DatabaseName>ERP"
                      "</DatabaseName></Connection><Query>select a from t</Query></TableData></TableDataMap>" +
                      report("s", "<C c=\"0\" r=\"0\"><O t=\"DSColumn\"><Attributes dsName=\"d\" columnName=\"a\"/></O></C>")));
  RecordingWindow window;
  Api api(&window);
  Json map = {{"ERP", "erp_prod"}};

  // A null path asks for the save dialog, and its missing answer makes the result null. The
  // dialog's arguments were recorded all the same, as the next checks show.
  EXPECT_TRUE(api.call("export_settings", Json::array({map, nullptr})).is_null());  // dialog cancelled
  EXPECT_EQ(window.suggested_name, "lorvex-settings.json");
  EXPECT_EQ(window.asked_types, (std::vector<std::string>{"设置文件 (*.json)", "所有文件 (*.*)"}));
  window.save_answer = tmp / "settings.json";
  // The file does not exist yet, so there is no earlier map to compare with, and the single entry
  // counts as added.
  EXPECT_EQ(api.call("export_settings", Json::array({map, nullptr})).dump(),
            Json({{"path", tmp / "settings.json"}, {"added", 1}, {"changed", 0}, {"unchanged", 0}, {"kept", 0}}).dump());

  auto cli = test::run_program({LORVEX_IMPORT_BIN, tmp / "in", "-o", tmp / "out", "-c", tmp / "settings.json"});
  ASSERT_EQ(cli.status, 0) << cli.err;
  // The mapping turned ERP into erp_prod. Given a folder, the command line puts t.vrg straight
  // into the output folder, unlike a run of the window, which adds the subfolder in.
  EXPECT_NE(read_file(tmp / "out/t.vrg").find("dataSourceName=\"erp_prod\""), std::string::npos);

  // The target is written in its object form and is read back below as the plain name crm.
  // trim_empty is there to show later that an export leaves other settings alone.
  write_file(tmp / "cli.json", R"({"trim_empty": false, "connection_map": {"CRM": {"name": "crm"}}})");
  window.files_answer = {tmp / "cli.json"};
  EXPECT_EQ(api.call("import_settings", Json::array()).dump(),
            Json({{"path", tmp / "cli.json"}, {"connection_map", {{"CRM", "crm"}}}, {"keep_source_alignment", false}})
                .dump());
  EXPECT_FALSE(window.asked_multiple);
  // A path given as argument takes the place of the dialog: files_answer still names cli.json, yet
  // the map comes from settings.json.
  EXPECT_EQ(api.call("import_settings", Json::array({tmp / "settings.json"}))["connection_map"], map);
  window.files_answer.clear();
  EXPECT_TRUE(api.call("import_settings", Json::array()).is_null());
  EXPECT_THROW(api.call("import_settings", Json::array({tmp / "missing.json"})), std::runtime_error);
  EXPECT_THROW(api.call("export_settings", Json::array({"ERP", tmp / "x.json"})), std::invalid_argument);

  // The alignment option travels with the mapping, and the file keeps its other settings.
  Json keep = {{"keep_source_alignment", true}};
  // The file maps CRM and the export brings ERP. CRM is absent from the exported map, so it is
  // kept and counted: added 1, kept 1.
  EXPECT_EQ(api.call("export_settings", Json::array({map, tmp / "cli.json", keep}))["kept"], 1);
  Json back = api.call("import_settings", Json::array({tmp / "cli.json"}));
  EXPECT_EQ(back["keep_source_alignment"], true);
  EXPECT_EQ(back["connection_map"], Json({{"CRM", "crm"}, {"ERP", "erp_prod"}}));
  EXPECT_EQ(Json::parse(read_file(tmp / "cli.json"))["trim_empty"], false);
  // The options must be a record; plain text in their place is refused.
  EXPECT_THROW(api.call("export_settings", Json::array({map, tmp / "x.json", "yes"})), std::invalid_argument);
}

TEST(PageScripts, CallPageFunctionsOnlyWhenDefinedInAscii) {
  EXPECT_EQ(page_call_script("onDropPaths", Json::array({Json::array({"/a/销.cpt", "/b"})})),
            "window.onDropPaths && window.onDropPaths([\"/a/\\u9500.cpt\", \"/b\"])");
  EXPECT_EQ(page_call_script("onDragHover", Json::array({true})), "window.onDragHover && window.onDragHover(true)");
  // The first two numbers are files done and files in all; then come the path just finished and
  // the path under way. With 0 of 2 done and only the second path filled, the page gets
  // onConverting(0,2) for a.cpt.
  BatchProgress first{0, 2, "", "/d/a.cpt", "", 0, 0};
  BatchProgress last{2, 2, "/d/b.cpt", "", "", 0, 0};
  EXPECT_EQ(progress_scripts(first),
            (std::vector<std::string>{"window.onConverting && window.onConverting(0,2,\"a.cpt\")"}));
  EXPECT_EQ(progress_scripts(last), (std::vector<std::string>{"window.onProgress && window.onProgress(2,2,\"b.cpt\")"}));
  // A named step with its number and the count of steps selects onFinishing; both paths are empty
  // by then, so no file is announced.
  BatchProgress finishing{2, 2, "", "", "写汇总", 1, 2};
  EXPECT_EQ(progress_scripts(finishing),
            (std::vector<std::string>{"window.onFinishing && window.onFinishing(\"\\u5199\\u6c47\\u603b\",1,2)"}));
}

TEST(RunRequestTest, MissingNullAndEmptyFieldsTakeTheirDefaults) {
  struct Case {
    Json payload;
    bool zip;
  };
  // The choice goes by truth: null, false, zero and empty text, lists or records mean no, anything
  // else yes. Text is not interpreted, so \"false\" and \"0\" count as yes.
  const std::vector<Case> cases = {
      {nullptr, false},
      {Json::object(), false},
      {{{"zip", nullptr}}, false},
      {{{"zip", false}}, false},
      {{{"zip", 0}}, false},
      {{{"zip", 0.0}}, false},
      {{{"zip", ""}}, false},
      {{{"zip", Json::array()}}, false},
      {{{"zip", Json::object()}}, false},
      {{{"zip", "false"}}, true},
      {{{"zip", "0"}}, true},
      {{{"zip", 2}}, true},
      {{{"zip", Json::array({0})}}, true},
      {{{"zip", true}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    RunRequest req = parse_run_request(c.payload);
    EXPECT_EQ(req.zip, c.zip);
    EXPECT_FALSE(req.preview);
    // The preview choice counts by truth as the zip choice does.
    if (c.payload.is_object() && c.payload.contains("zip")) {
      EXPECT_EQ(parse_run_request(Json{{"preview", c.payload["zip"]}}).preview, c.zip);
    }
    EXPECT_TRUE(req.inputs.empty());
    EXPECT_EQ(req.outdir, "");
    EXPECT_TRUE(req.conn_map.is_null());
    EXPECT_EQ(req.overwrite, OverwritePolicy::overwrite);
  }

  RunRequest req = parse_run_request(Json{{"inputs", {"/a", nullptr}},
                                          {"outdir", "/o"},
                                          {"conn_map", {{"ERP", {{"name", "erp"}}}}},
                                          {"overwrite", "skip"}});
  // A null among the inputs becomes empty text and keeps its place in the list.
  EXPECT_EQ(req.inputs, (std::vector<std::string>{"/a", ""}));
  EXPECT_EQ(req.outdir, "/o");
  // The map is handed on as the page sent it; a target in object form is not yet reduced to its
  // name.
  EXPECT_EQ(req.conn_map.dump(), R"({"ERP":{"name":"erp"}})");
  EXPECT_EQ(req.overwrite, OverwritePolicy::skip);
  // An empty list in place of the map counts as no map, whereas the text \"ERP\" is refused in the
  // test below.
  EXPECT_TRUE(parse_run_request(Json{{"conn_map", Json::array()}, {"overwrite", nullptr}}).conn_map.is_null());
}

TEST(RunRequestTest, FieldsOfTheWrongKindFailTheCall) {
  // Missing and null fields have defaults, but a value of another kind is an error. The inputs
  // show the line: null is accepted as an entry, the number 1 is not.
  for (const Json& payload : {Json("x"), Json{{"inputs", "/a"}}, Json{{"inputs", {1}}}, Json{{"outdir", 5}},
                              Json{{"overwrite", true}}, Json{{"overwrite", "replace"}}, Json{{"conn_map", "ERP"}}}) {
    SCOPED_TRACE(payload.dump());
    EXPECT_THROW(parse_run_request(payload), std::invalid_argument);
  }
}

TEST(ProgressScript, NamesTheFileAsAnAsciiJsonLiteral) {
  EXPECT_EQ(progress_script(3, 10, "/data/销售.cpt"),
            "window.onProgress && window.onProgress(3,10,\"\\u9500\\u552e.cpt\")");
  // The name holds a quote, a backslash and a line break, each of which would end or break the
  // script's literal if left bare. 😀 is U+1F600, beyond 16 bits, so it is written as the pair
  // d83d, de00.
  EXPECT_EQ(progress_script(1, 1, "/d/q\"\\\n😀.cpt"),
            "window.onProgress && window.onProgress(1,1,\"q\\\"\\\\\\n\\ud83d\\ude00.cpt\")");
}

TEST(ApiOpen, AnswersFalseWithoutStartingAnything) {
  TempDir tmp;
  Api api;
  // A bare file name has no folder part, so there is no parent to open.
  EXPECT_FALSE(api.open_parent("report.vrg"));
  EXPECT_FALSE(api.open_parent(""));
  EXPECT_FALSE(api.open_path(""));
  EXPECT_FALSE(api.open_path(tmp / "missing.vrg"));
  EXPECT_FALSE(api.open_parent(tmp / "missing/x.vrg"));
  // Other schemes, plain paths and script addresses are refused, and so is an https address with a
  // space in front.
  for (const char* url : {"", "ftp://host/x", "file:///etc/passwd", "javascript:alert(1)", "/tmp", " https://x"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(api.open_url(url));
  }
  // Whatever the page passes that is not text opens nothing either.
  for (const char* method : {"open_path", "open_parent", "open_url"}) {
    EXPECT_EQ(api.call(method, Json::array({5})), false);
    EXPECT_EQ(api.call(method, Json::array()), false);
  }
}

TEST(SpawnDetached, PassesEachArgumentWhole) {
  TempDir tmp;
  // A shell would split this name at the space and the semicolon and run what stands in $().
  // Reaching touch as one argument, it creates a single file with exactly this name.
  std::string odd = tmp / "a b; touch pwned $(id)";
  ASSERT_TRUE(spawn_detached({"touch", odd}));
  // The program runs on its own and nobody waits for it, so the test looks for the file up to 500
  // times, 10 ms apart, about 5 seconds in all.
  for (int i = 0; i < 500 && !fs::exists(odd); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(odd));
  // Had the text gone through a shell, touch would have created pwned in the working directory;
  // the next line looks in the temporary folder as well.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(tmp / "pwned"));
  // A program that cannot be started is reported to the caller, although a started one is not
  // waited for.
  EXPECT_FALSE(spawn_detached({"lorvex-no-such-program"}));
  EXPECT_FALSE(spawn_detached({}));
}

TEST(ApiDialogs, AskTheWindowAndMapCancelToEmptyAnswers) {
  RecordingWindow window;
  Api api(&window);
  // The canned answers are still empty: picking files gives an empty list, while the two folder
  // dialogs give null.
  EXPECT_EQ(api.call("pick_files", Json::array()), Json::array());
  EXPECT_EQ(window.asked_types, (std::vector<std::string>{"帆软报表 (*.cpt)", "所有文件 (*.*)"}));
  EXPECT_TRUE(window.asked_multiple);
  EXPECT_TRUE(api.call("pick_folder", Json::array()).is_null());
  EXPECT_TRUE(api.call("pick_output", Json::array()).is_null());

  window.files_answer = {"/r/a.cpt", "/r/b.cpt"};
  window.folder_answer = "/r";
  EXPECT_EQ(api.call("pick_files", Json::array()).dump(), R"(["/r/a.cpt","/r/b.cpt"])");
  EXPECT_EQ(api.call("pick_folder", Json::array()), "/r");
  EXPECT_EQ(api.call("pick_output", Json::array()), "/r");
  // Two cancelled and two answered folder dialogs make four titles.
  EXPECT_EQ(window.folder_titles.size(), 4u);

  // Without a window every dialog counts as cancelled.
  Api headless;
  EXPECT_EQ(headless.call("pick_files", Json::array()), Json::array());
  EXPECT_TRUE(headless.call("pick_output", Json::array()).is_null());
}

TEST(ApiCalls, ForwardToTheServiceAndVersionUnit) {
  TempDir tmp;
  write_file(tmp / "a.cpt", "<WorkBook><DatabaseName><![CDATA[ ERP ]]></DatabaseName></WorkBook>");
  Api api;
  // The name stands in a CDATA section with spaces around it; the scan returns it trimmed.
  EXPECT_EQ(api.call("scan_connections", Json::array({Json::array({tmp / "a.cpt"})})).dump(), R"(["ERP"])");
  EXPECT_EQ(api.call("scan_connections", Json::array({nullptr})), Json::array());
  Json v = api.call("version", Json::array());
  // The expected version is written out, so a change of the program's version has to be made here
  // too.
  EXPECT_EQ(v["version"], "1.0.7");
  EXPECT_EQ(v["full"].get<std::string>().rfind("1.0.7 (", 0), 0u);
  EXPECT_THROW(api.call("nope", Json::array()), std::invalid_argument);
  // The count is fixed on purpose of comparison: a method added to or taken from the bridge fails
  // this line until the number is adjusted.
  EXPECT_EQ(Api::methods().size(), 19u);
}

TEST(ApiCalls, ASecondRunComparesAndPacksOnlyTheChangedReports) {
  TempDir tmp;
  write_file(tmp / "in/a.cpt", workbook(report("s", text_cell(0, 0, "A"))));
  write_file(tmp / "in/b.cpt", workbook(report("s", text_cell(0, 0, "B"))));
  Api api;
  const Json payload = {{"inputs", Json::array({tmp / "in"})}, {"outdir", tmp / "out"}, {"zip", true}};
  // The first run has no earlier one to compare with, so its record has no changes entry at all.
  EXPECT_FALSE(api.call("run", Json::array({payload})).contains("changes"));
  write_file(tmp / "in/a.cpt", workbook(report("s", text_cell(0, 0, "A, edited"))));
  Json second = api.call("run", Json::array({payload}));
  // Only a.cpt was edited between the runs, so one report is changed and b's is unchanged.
  EXPECT_EQ(second["changes"]["changed"], 1);
  EXPECT_EQ(second["changes"]["unchanged"], 1);
  EXPECT_EQ(second["results"][0]["change"], "changed");
  Json packed = api.call("pack_reports", Json::array({Json{{"outdir", tmp / "out"}, {"changed_only", true}}}));
  EXPECT_EQ(packed["reports"], 1);
  EXPECT_EQ(packed["zip"], tmp / "out/orvane-reports.zip");
  // Packing again without the restriction takes both reports, whether changed or not.
  packed = api.call("pack_reports", Json::array({Json{{"outdir", tmp / "out"}, {"changed_only", false}}}));
  EXPECT_EQ(packed["reports"], 2);
  EXPECT_THROW(api.call("pack_reports", Json::array({"not a record"})), std::invalid_argument);
}

TEST(Bridge, ParsesOnlyWellFormedCalls) {
  auto call = parse_bridge_message(R"({"id": 4, "method": "run", "args": [{"outdir": "/o"}]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 4);
  EXPECT_EQ(call->method, "run");
  EXPECT_EQ(call->args.dump(), R"([{"outdir":"/o"}])");
  // args may be left out and then counts as an empty list, but a record in its place is refused
  // below.
  ASSERT_TRUE(parse_bridge_message(R"({"id": 5, "method": "version"})"));
  EXPECT_EQ(parse_bridge_message(R"({"id": 5, "method": "version"})")->args, Json::array());
  // The id must be a whole number and the method text; a message that breaks a rule gives no call
  // rather than an exception.
  for (const char* bad : {"", "[]", "not json", R"({"method": "run"})", R"({"id": "4", "method": "run"})",
                          R"({"id": 4.5, "method": "run"})", R"({"id": 4, "method": 1})",
                          R"({"id": 4, "method": "run", "args": {"a": 1}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_bridge_message(bad));
  }
}

TEST(Bridge, SettlesWithTheResultOrTheFailure) {
  // echo returns its arguments as the result; any other method throws, which covers both ways a
  // call can settle.
  BridgeHandler handler = [](const std::string& m, const Json& args) -> Json {
    if (m == "echo") return args;
    throw std::runtime_error("坏了 \"x\"");
  };
  EXPECT_EQ(serve_bridge_call(handler, {1, "echo", Json::array({"销", Json{{"k", nullptr}}, 2})}),
            "window.__lorvexSettle && window.__lorvexSettle(1,true,[\"\\u9500\", {\"k\": null}, 2])");
  EXPECT_EQ(serve_bridge_call(handler, {2, "boom", Json::array()}),
            "window.__lorvexSettle && window.__lorvexSettle(2,false,\"\\u574f\\u4e86 \\\"x\\\"\")");
  // The count of calls under way has to return to zero after the failure as well as after the
  // success.
  EXPECT_EQ(busy_bridge_calls(), 0);
}

TEST(FileTypes, SplitIntoLabelAndPatterns) {
  FileType cpt = parse_file_type("帆软报表 (*.cpt)");
  EXPECT_EQ(cpt.label, "帆软报表 (*.cpt)");
  // The label keeps the whole text, while the patterns come from the brackets, separated by
  // semicolons; without brackets the type matches every file.
  EXPECT_EQ(cpt.patterns, (std::vector<std::string>{"*.cpt"}));
  EXPECT_EQ(parse_file_type("所有文件 (*.*)").patterns, (std::vector<std::string>{"*.*"}));
  EXPECT_EQ(parse_file_type("表格 (*.cpt;*.frm)").patterns, (std::vector<std::string>{"*.cpt", "*.frm"}));
  EXPECT_EQ(parse_file_type("随便").patterns, (std::vector<std::string>{"*.*"}));
}

TEST(Resource, PageLiesBesideTheProgramOrInItsPackage) {
  EXPECT_EQ(resource_base("/opt/lorvex/bin/lorvex-converter"), fs::path("/opt/lorvex/bin"));
  EXPECT_EQ(resource_base("/Applications/Lorvex.app/Contents/MacOS/lorvex-converter"),
            fs::path("/Applications/Lorvex.app/Contents/Resources"));
  // The same folders without an .app folder above them are not a package, so the program's own
  // folder is taken.
  EXPECT_EQ(resource_base("/x/Contents/MacOS/lorvex-converter"), fs::path("/x/Contents/MacOS"));

  TempDir tmp;
  write_file(tmp / "web/index.html", "<p>页面</p>");
  EXPECT_EQ(read_page(tmp / "web/index.html"), "<p>页面</p>");
  // The second path exists but is a folder. It has to fail like a missing page, with the path in
  // the message, and not be read as an empty page.
  for (const std::string& missing : {tmp / "web/none.html", tmp / "web"}) {
    try {
      read_page(missing);
      FAIL() << "read " << missing;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
  }
}

// Installed, the program lies in PREFIX/bin and its page in PREFIX/share/lorvex;
// a page beside the program still wins, and with neither the program's folder
// is named so that the missing page's message points where it was looked for.
TEST(Resource, InstalledPageLiesInTheSharedDataFolder) {
  TempDir tmp;
  const fs::path root = tmp.path();
  write_file(root / "usr/share/lorvex/web/index.html", "<p>装好的</p>");
  fs::create_directories(root / "usr/bin");
  // At this point no page lies beside the program, so the shared folder is chosen.
  EXPECT_EQ(resource_base(root / "usr/bin/lorvex-converter"), root / "usr/share/lorvex");
  // The second argument names the data folder relative to the program's. No page lies under
  // lib/lorvex, so the program's folder is the answer.
  EXPECT_EQ(resource_base(root / "usr/bin/lorvex-converter", "../lib/lorvex"), root / "usr/bin");

  // Written only now, since a page beside the program would have decided the two checks above.
  write_file(root / "usr/bin/web/index.html", "<p>旁边的</p>");
  EXPECT_EQ(resource_base(root / "usr/bin/lorvex-converter"), root / "usr/bin");
  EXPECT_EQ(resource_base(root / "opt/bin/lorvex-converter"), root / "opt/bin");
}

}  // namespace
}  // namespace lorvex
