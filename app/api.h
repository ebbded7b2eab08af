// The bridge object the page's script calls as window.Api. It holds no batch
// logic: it forwards to the batch service and the version unit, asks the window
// for dialogs, reports progress into the page, opens results and links with the
// operating system and keeps the window's saved state. Its state is the batch
// under way, so that the page (or the closing window) can cancel it, and the
// output folder of the last run made with previews, the only place previews are
// shown from.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window.h"
#include "convert/model/settings.h"
#include "core_api/batch.h"

namespace lorvex {

// The record the page passes to run; every field has the value a missing, null
// or empty one stands for.
struct RunRequest {
  std::vector<std::string> inputs;
  std::string outdir;
  nlohmann::ordered_json conn_map;  // null: no mapping
  OverwritePolicy overwrite = OverwritePolicy::overwrite;
  bool zip = false;
  bool preview = false;  // a preview page beside every document, and the batch index
  bool keep_source_alignment = Settings{}.keep_source_alignment;  // the setting of that name
};
// From the page's payload; null counts as an empty record. A field of the wrong
// kind throws std::invalid_argument.
RunRequest parse_run_request(const nlohmann::ordered_json& payload);

// The file types of the open-file dialog, in the order the dialog lists them.
extern const std::vector<std::string> kFileTypes;
// The file types of the settings dialogs.
extern const std::vector<std::string> kSettingsFileTypes;

// The script that shows the progress of a batch in the page: done and total,
// and the file's base name as an ASCII-only JSON string literal.
std::string progress_script(int64_t done, int64_t total, const std::string& path);

// The scripts a batch sends the page, in order: before each source file
// window.onConverting(done, total, name of the file now converted), after each
// window.onProgress(done, total, name of the file just finished); then before
// each finishing step window.onFinishing(step name, its number, how many).
std::vector<std::string> progress_scripts(const BatchProgress& p);

// Starts a program with an argument vector (no shell), searched on PATH, and
// does not wait for it. False when it could not be started.
bool spawn_detached(const std::vector<std::string>& argv);

class Api {
 public:
  // Without a window the dialogs answer "cancelled" and progress goes nowhere;
  // without a state file nothing is remembered.
  explicit Api(Window* window = nullptr, std::string state_file = "")
      : window_(window), state_file_(std::move(state_file)) {}

  // The operations the page calls, by these names.
  static const std::vector<std::string>& methods();
  // Serves one call of the page: positional arguments in a JSON list (missing
  // ones count as null). An unknown name throws std::invalid_argument.
  nlohmann::ordered_json call(const std::string& method, const nlohmann::ordered_json& args);

  std::vector<std::string> pick_files() const;
  std::optional<std::string> pick_folder() const;
  std::optional<std::string> pick_output() const;
  std::vector<std::string> scan_connections(const nlohmann::ordered_json& inputs) const;
  // The batch result record; the service's failures (such as "未指定输出目录")
  // propagate to the page. One batch at a time: a second run while one is under
  // way is refused.
  nlohmann::ordered_json run(const nlohmann::ordered_json& payload);
  // Asks the batch under way to stop after its current template; false when no
  // batch is running.
  bool cancel();
  bool running() const;
  // For each path: "folder", "cpt" (a .cpt file), "other" (there, but neither)
  // or "missing".
  nlohmann::ordered_json check_paths(const nlohmann::ordered_json& paths) const;
  // {count, documents}: the documents a run of this request (inputs, outdir)
  // would replace under the policy "overwrite", relative to the output folder.
  nlohmann::ordered_json existing_outputs(const nlohmann::ordered_json& payload) const;
  // {state, problem}: the saved state (or the defaults) and, once, what was
  // wrong with a saved state that could not be used (or null).
  nlohmann::ordered_json load_state() const;
  bool save_state(const nlohmann::ordered_json& state) const;
  // {path, connection_map, keep_source_alignment} of a settings file (null
  // path: the open dialog), or null when the dialog was cancelled.
  nlohmann::ordered_json import_settings(const nlohmann::ordered_json& path) const;
  // Writes the map, and the settings options names ({keep_source_alignment}),
  // into a settings file (null path: the save dialog), keeping the file's
  // mappings of other connections; {path, added, changed, unchanged, kept}
  // (connections by what the export did to them), or null when the dialog was
  // cancelled.
  nlohmann::ordered_json export_settings(const nlohmann::ordered_json& conn_map, const nlohmann::ordered_json& path,
                                         const nlohmann::ordered_json& options = nullptr) const;
  // {zip, reports}: orvane-reports.zip in the output folder packed anew, with
  // changed_only only the reports the last batch there found new or changed
  // ({outdir, changed_only} from the page).
  nlohmann::ordered_json pack_reports(const nlohmann::ordered_json& payload) const;
  bool open_path(const std::string& path) const;
  bool open_parent(const std::string& path) const;
  // Only http and https addresses are handed to the browser.
  bool open_url(const std::string& url) const;
  // Shows a preview page or the batch index of the last run in the preview
  // window: true for NAME.preview.html or _preview.html inside that run's output
  // folder; false for anything else, and without a window.
  bool open_preview(const std::string& path) const;
  nlohmann::ordered_json version() const;
  nlohmann::ordered_json check_update() const;

 private:
  Window* window_;
  std::string state_file_;
  mutable std::mutex run_mutex_;
  std::shared_ptr<CancelToken> running_;  // the batch under way, if any
  std::string preview_root_;  // output folder of the last run, when it wrote previews; canonical
};

}  // namespace lorvex
