// The bridge object the page's script calls as window.Api.

#include "app/api.h"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/bridge.h"
#include "app/preview_access.h"
#include "app/window_state.h"
#include "convert/text/json_text.h"
#include "convert/text/utf8.h"
#include "core_api/batch.h"
#include "core_api/settings_file.h"
#include "update/update_check.h"
#include "version/version.h"

// Turns the page's calls into work for the batch service, the window and the operating system, and
// their results back into JSON. Api::call picks the member by name, and the member checks its JSON
// arguments, throwing when their kind is wrong. Two fields are shared between calls on different
// threads, both under run_mutex_: running_, which run sets and cancel and running read, and
// preview_root_, which run clears and refills and open_preview reads. So open_preview finds no
// folder until the conversion of a run with previews has come back.
extern char** environ;

namespace lorvex {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

const std::vector<std::string> kFileTypes = {"帆软报表 (*.cpt)", "所有文件 (*.*)"};
const std::vector<std::string> kSettingsFileTypes = {"设置文件 (*.json)", "所有文件 (*.*)"};

namespace {

// A list of paths from the page; null counts as none, and a null entry as an
// empty path, which the service skips.
std::vector<std::string> paths_of(const Json& v, const char* field) {
  // Order, duplicates and empty entries are kept, so check_paths can answer entry by entry:
  // ["a.cpt", null] becomes "a.cpt" and an empty string. One entry of another kind refuses the
  // whole list instead of shortening it.
  std::vector<std::string> out;
  if (v.is_null()) return out;
  if (!v.is_array()) throw std::invalid_argument(std::string(field) + " 应为路径列表");
  for (const auto& item : v) {
    if (item.is_null()) {
      out.emplace_back();
    } else if (item.is_string()) {
      out.push_back(item.get<std::string>());
    } else {
      throw std::invalid_argument(std::string(field) + " 应为路径列表");
    }
  }
  return out;
}

// A text field of the request: missing, null or empty gives fallback.
std::string text_field(const Json& payload, const char* field, const std::string& fallback) {
  auto it = payload.find(field);
  // Null has to be tested before the type, or a null field would be refused as not being text
  // instead of giving the fallback.
  if (it == payload.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw std::invalid_argument(std::string(field) + " 应为文本");
  const auto& s = it->get_ref<const std::string&>();
  return s.empty() ? fallback : s;
}

// The path argument of the open operations; anything but text opens nothing.
std::optional<std::string> path_arg(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return v.get<std::string>();
}

Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

std::string base_name(const std::string& path) { return fs::path(path).filename().string(); }

// The switch has no default label, so a compiler that checks enum switches can point out a kind
// added later. The names are what the page receives from check_paths.
const char* kind_name(InputKind kind) {
  switch (kind) {
    case InputKind::folder: return "folder";
    case InputKind::cpt: return "cpt";
    case InputKind::other: return "other";
    case InputKind::missing: break;
  }
  return "missing";
}

}  // namespace

// Fills a default record key by key, so an absent key leaves the value RunRequest starts with and
// unknown keys are ignored. It touches nothing but its own record, so run can call it before it
// claims the batch slot.
RunRequest parse_run_request(const Json& payload) {
  RunRequest req;
  if (payload.is_null()) return req;
  if (!payload.is_object()) throw std::invalid_argument("运行参数应为对象");
  if (auto it = payload.find("inputs"); it != payload.end()) req.inputs = paths_of(*it, "inputs");
  req.outdir = text_field(payload, "outdir", "");
  // A value that json_truthy turns down leaves conn_map null and skips the type check; the
  // exception is for truthy values that are not objects.
  if (auto it = payload.find("conn_map"); it != payload.end() && json_truthy(*it)) {
    if (!it->is_object()) throw std::invalid_argument("conn_map 应为对象");
    req.conn_map = *it;
  }
  // Missing, null and empty all reach the parser as "overwrite", so it is never handed an empty
  // policy name.
  req.overwrite = parse_overwrite_policy(text_field(payload, "overwrite", "overwrite"));
  if (auto it = payload.find("zip"); it != payload.end()) req.zip = json_truthy(*it);
  if (auto it = payload.find("preview"); it != payload.end()) req.preview = json_truthy(*it);
  if (auto it = payload.find("keep_source_alignment"); it != payload.end()) {
    req.keep_source_alignment = json_truthy(*it);
  }
  return req;
}

// With 3, 10 and "/in/a.cpt" this gives window.onProgress && window.onProgress(3,10,"a.cpt"). The
// test in front makes the script do nothing on a page that has not defined the function.
std::string progress_script(int64_t done, int64_t total, const std::string& path) {
  return "window.onProgress && window.onProgress(" + std::to_string(done) + "," + std::to_string(total) + "," +
         json_string(base_name(path), /*ascii_only=*/true) + ")";
}

// A record with a phase yields the finishing script alone, whatever its counts say. Otherwise done
// 0 with a current file gives just onConverting, done 2 with both names gives onProgress and then
// onConverting, and a record without a current file gives at most onProgress.
std::vector<std::string> progress_scripts(const BatchProgress& p) {
  std::vector<std::string> scripts;
  if (!p.phase.empty()) {
    scripts.push_back(page_call_script("onFinishing", Json::array({p.phase, p.step, p.steps})));
    return scripts;
  }
  if (p.done > 0) scripts.push_back(progress_script(p.done, p.total, p.finished));
  if (!p.current.empty()) {
    scripts.push_back(page_call_script("onConverting", Json::array({p.done, p.total, base_name(p.current)})));
  }
  return scripts;
}

bool spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlive the spawn call. The cast is there
  // because posix_spawnp takes char* const[], and the list must end in a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, with 0 for success. True from here on means that
  // a process was started, not that the opener managed to open anything.
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // Nobody waits for the opener, but its exit must still be collected.
  try {
    // The pid is captured by value because the detached thread outlives this function's frame.
    std::thread([pid] {
      int status = 0;
      waitpid(pid, &status, 0);
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the finished child stays a zombie until the program ends.
  }
  return true;
}

namespace {

// Opens an existing file or folder with its default application. False for an
// empty or missing path, or when the opener cannot be started.
bool open_in_os(const std::string& path) {
  std::error_code ec;
  // With the error code, a path that cannot be examined counts as missing instead of throwing.
  if (path.empty() || !fs::exists(path, ec)) return false;
#if defined(__APPLE__)
  return spawn_detached({"open", path});
#else
  return spawn_detached({"xdg-open", path});
#endif
}

}  // namespace

// These names and the comparisons in call are two separate lists. A name missing here gets no
// function on the page's object; one missing in call ends in the exception for an unknown
// operation.
const std::vector<std::string>& Api::methods() {
  static const std::vector<std::string> names = {
      "pick_files",  "pick_folder",     "pick_output",      "scan_connections", "run",
      "open_path",   "open_parent",     "open_url",         "version",          "check_update",
      "cancel",      "check_paths",     "existing_outputs", "load_state",       "save_state",
      "import_settings", "export_settings", "open_preview", "pack_reports"};
  return names;
}

Json Api::call(const std::string& method, const Json& args) {
  // The lambda returns a reference, so the null it hands out for a missing argument must outlive
  // the call; hence the static.
  static const Json null_arg;
  auto arg = [&](std::size_t i) -> const Json& { return args.is_array() && i < args.size() ? args[i] : null_arg; };
  if (method == "pick_files") {
    Json out = Json::array();
    for (const auto& p : pick_files()) out.push_back(p);
    return out;
  }
  if (method == "pick_folder") return optional_text(pick_folder());
  if (method == "pick_output") return optional_text(pick_output());
  if (method == "scan_connections") {
    Json out = Json::array();
    for (const auto& name : scan_connections(arg(0))) out.push_back(name);
    return out;
  }
  if (method == "run") return run(arg(0));
  // Anything but text becomes an empty path, which the open operations answer with false rather
  // than an exception.
  if (method == "open_path") return open_path(path_arg(arg(0)).value_or(""));
  if (method == "open_parent") return open_parent(path_arg(arg(0)).value_or(""));
  if (method == "open_url") return open_url(path_arg(arg(0)).value_or(""));
  if (method == "open_preview") return open_preview(path_arg(arg(0)).value_or(""));
  if (method == "version") return version();
  if (method == "check_update") return check_update();
  if (method == "cancel") return cancel();
  if (method == "check_paths") return check_paths(arg(0));
  if (method == "existing_outputs") return existing_outputs(arg(0));
  if (method == "load_state") return load_state();
  if (method == "save_state") return save_state(arg(0));
  if (method == "import_settings") return import_settings(arg(0));
  if (method == "export_settings") return export_settings(arg(0), arg(1), arg(2));
  if (method == "pack_reports") return pack_reports(arg(0));
  throw std::invalid_argument("未知的操作:" + method);
}

std::vector<std::string> Api::pick_files() const {
  if (!window_) return {};
  return window_->open_files_dialog("选择帆软报表文件", kFileTypes, /*multiple=*/true);
}

std::optional<std::string> Api::pick_folder() const {
  if (!window_) return std::nullopt;
  return window_->choose_folder_dialog("选择报表文件夹");
}

std::optional<std::string> Api::pick_output() const {
  if (!window_) return std::nullopt;
  return window_->choose_folder_dialog("选择输出目录");
}

std::vector<std::string> Api::scan_connections(const Json& inputs) const {
  // The qualifier is needed: inside the class the plain name finds this member, not the free
  // function. The same holds for pack_reports and check_update.
  return lorvex::scan_connections(paths_of(inputs, "inputs"));
}

Json Api::run(const Json& payload) {
  // Parsed before the lock is taken, so a malformed payload throws while the running batch and the
  // preview folder of the last run are still untouched.
  RunRequest req = parse_run_request(payload);
  auto token = std::make_shared<CancelToken>();
  {
    std::lock_guard<std::mutex> lock(run_mutex_);
    // A refused run leaves before running_ is replaced and before the guard below exists, so it
    // cannot clear the token of the batch that is under way.
    if (running_) throw std::runtime_error("已有一批转换正在进行,请等它结束或取消后再开始");
    running_ = token;
    // Cleared at the start, so previews stay closed during the batch and also after one that
    // throws.
    preview_root_.clear();
  }
  // Frees the slot on every way out, exceptions included; without it one failed batch would block
  // later runs. Its destructor takes run_mutex_, which is not recursive, so no lock on that mutex
  // may still be held when it runs.
  struct Release {
    Api& api;
    ~Release() {
      std::lock_guard<std::mutex> lock(api.run_mutex_);
      api.running_.reset();
    }
  } release{*this};

  Window* window = window_;
  // Without a window the function stays empty. Otherwise it captures the window pointer by value,
  // and the window must outlive the batch.
  ProgressFn progress;
  if (window) {
    progress = [window](const BatchProgress& p) {
      for (const std::string& script : progress_scripts(p)) window->evaluate_script(script);
    };
  }
  BatchResult result =
      run_conversion(req.inputs, req.outdir, req.conn_map, req.overwrite, req.zip, progress, token.get(), req.preview,
                     0, req.keep_source_alignment);
  // Only a run that wrote previews opens its folder to the preview window: the
  // pages an earlier run left there may no longer match the documents.
  if (req.preview) {
    std::error_code ec;
    // The folder is resolved after the conversion. If that fails, the root stays empty and
    // open_preview refuses. The slot is still taken here, so no newer run can have its root
    // overwritten by this one.
    std::string root = fs::canonical(req.outdir, ec).string();
    std::lock_guard<std::mutex> lock(run_mutex_);
    preview_root_ = ec ? "" : root;
  }
  return to_json(result);
}

Json Api::pack_reports(const Json& payload) const {
  if (!payload.is_object()) throw std::invalid_argument("打包参数应为对象");
  // The key is looked up first because operator[] on a const JSON object must not be given a key
  // that is absent.
  const bool changed_only = payload.contains("changed_only") && json_truthy(payload["changed_only"]);
  ReportPackage package = lorvex::pack_reports(text_field(payload, "outdir", ""), changed_only);
  Json out = Json::object();
  out["zip"] = package.zip;
  out["reports"] = package.reports;
  return out;
}

// Only signals through the token. running_ stays set until run returns, so after a successful
// cancel running() is still true and a new run is still refused.
bool Api::cancel() {
  std::lock_guard<std::mutex> lock(run_mutex_);
  if (!running_) return false;
  running_->cancel();
  return true;
}

bool Api::running() const {
  std::lock_guard<std::mutex> lock(run_mutex_);
  return running_ != nullptr;
}

Json Api::check_paths(const Json& paths) const {
  Json kinds = Json::array();
  for (const std::string& p : paths_of(paths, "paths")) kinds.push_back(kind_name(input_kind(p)));
  return kinds;
}

Json Api::existing_outputs(const Json& payload) const {
  // The whole request is parsed though just inputs and outdir are used, so a wrong conn_map or
  // overwrite value throws here too.
  RunRequest req = parse_run_request(payload);
  std::vector<std::string> docs = existing_documents(req.inputs, req.outdir);
  Json out = Json::object();
  out["count"] = docs.size();
  out["documents"] = docs;
  return out;
}

Json Api::load_state() const {
  LoadedWindowState loaded = load_window_state(state_file_);
  Json out = Json::object();
  out["state"] = std::move(loaded.state);
  out["problem"] = loaded.problem.empty() ? Json(nullptr) : Json(loaded.problem);
  return out;
}

bool Api::save_state(const Json& state) const {
  save_window_state(state_file_, state);
  return true;
}

Json Api::import_settings(const Json& path) const {
  std::string file;
  // A text path skips the dialog. Without one, having no window and a cancelled dialog both answer
  // null, while a failure to read the file is an exception.
  if (path.is_string()) {
    file = path.get<std::string>();
  } else {
    if (!window_) return nullptr;
    std::vector<std::string> chosen = window_->open_files_dialog("导入设置", kSettingsFileTypes, /*multiple=*/false);
    if (chosen.empty()) return nullptr;
    file = chosen.front();
  }
  Json out = Json::object();
  out["path"] = file;
  WindowSettings settings = read_window_settings(file);
  out["connection_map"] = std::move(settings.connection_map);
  out["keep_source_alignment"] = settings.keep_source_alignment;
  return out;
}

Json Api::export_settings(const Json& conn_map, const Json& path, const Json& options) const {
  if (!conn_map.is_null() && !conn_map.is_object()) throw std::invalid_argument("连接映射应为对象");
  // Both arguments are checked before the dialog opens, so the user is not asked for a file that a
  // malformed call could not fill.
  if (!options.is_null() && !options.is_object()) throw std::invalid_argument("设置选项应为对象");
  // Three states: no value when the options do not name the setting, otherwise true or false.
  // Collapsing the first into false would lose the difference for write_connection_map.
  std::optional<bool> keep_alignment;
  if (options.is_object()) {
    if (auto it = options.find("keep_source_alignment"); it != options.end()) keep_alignment = json_truthy(*it);
  }
  std::string file;
  if (path.is_string()) {
    file = path.get<std::string>();
  } else {
    if (!window_) return nullptr;
    std::optional<std::string> chosen =
        window_->save_file_dialog("导出设置", kSettingsFileTypes, "lorvex-settings.json");
    if (!chosen) return nullptr;
    file = *chosen;
  }
  const MapMerge merge = write_connection_map(file, conn_map, keep_alignment);
  Json out = Json::object();
  out["path"] = file;
  out["added"] = merge.added;
  out["changed"] = merge.changed;
  out["unchanged"] = merge.unchanged;
  out["kept"] = merge.kept;
  return out;
}

bool Api::open_path(const std::string& path) const { return open_in_os(path); }

bool Api::open_parent(const std::string& path) const {
  if (path.empty()) return false;
  // "/out/a.cpt" gives "/out", but a bare "a.cpt" has an empty parent and opens nothing.
  fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return false;
  return open_in_os(parent.string());
}

bool Api::open_url(const std::string& url) const {
  try {
    std::string lower = utf8::ascii_lower(url);
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) return false;
#if defined(__APPLE__)
    return spawn_detached({"open", url});
#else
    return spawn_detached({"xdg-open", url});
#endif
  } catch (...) {
    return false;
  }
}

bool Api::open_preview(const std::string& path) const {
  std::string root;
  {
    // Copied under the lock and used after it, so neither the file checks nor the window call hold
    // up run or cancel.
    std::lock_guard<std::mutex> lock(run_mutex_);
    root = preview_root_;
  }
  if (!window_ || root.empty() || !is_preview_file_name(fs::path(path).filename().string())) return false;
  std::optional<std::string> page = file_inside(path, root);
  // The name is tested again on the resolved path, because a link with a preview name may lead to
  // a file with another name.
  if (!page || !is_preview_file_name(fs::path(*page).filename().string())) return false;
  window_->show_preview(*page, root);
  return true;
}

Json Api::version() const {
  VersionInfo info = get_version();
  Json out = Json::object();
  out["version"] = info.version;
  out["full"] = info.full;
  return out;
}

Json Api::check_update() const { return to_json(lorvex::check_update(std::nullopt, 4.0)); }

}  // namespace lorvex
