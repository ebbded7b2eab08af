// The bridge object the page's script calls as window.Api. It holds no batch
// logic and no state: it forwards to the batch service and the version unit,
// asks the window for dialogs, reports progress into the page and opens results
// and links with the operating system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window.h"

namespace lorvex {

// The record the page passes to run; every field has the value a missing, null
// or empty one stands for.
struct RunRequest {
  std::vector<std::string> inputs;
  std::string outdir;
  nlohmann::ordered_json conn_map;  // null: no mapping
  std::string overwrite = "overwrite";
  bool zip = false;
};
// From the page's payload; null counts as an empty record. A field of the wrong
// kind throws std::invalid_argument.
RunRequest parse_run_request(const nlohmann::ordered_json& payload);

// The file types of the open-file dialog, in the order the dialog lists them.
extern const std::vector<std::string> FILE_TYPES;

// The script that shows the progress of a batch in the page: done and total,
// and the file's base name as an ASCII-only JSON string literal.
std::string _progress_script(int64_t done, int64_t total, const std::string& path);

// Starts a program with an argument vector (no shell), searched on PATH, and
// does not wait for it. False when it could not be started.
bool _spawn_detached(const std::vector<std::string>& argv);

// Opens an existing file or folder with its default application. False for an
// empty or missing path, or when the opener cannot be started.
bool _open_in_os(const std::string& path);

class Api {
 public:
  // Without a window the dialogs answer "cancelled" and progress goes nowhere.
  explicit Api(Window* window = nullptr) : window_(window) {}

  // The operations the page calls, by these names.
  static const std::vector<std::string>& methods();
  // Serves one call of the page: positional arguments in a JSON list (missing
  // ones count as null). An unknown name throws std::invalid_argument.
  nlohmann::ordered_json call(const std::string& method, const nlohmann::ordered_json& args) const;

  std::vector<std::string> pick_files() const;
  std::optional<std::string> pick_folder() const;
  std::optional<std::string> pick_output() const;
  std::vector<std::string> scan_connections(const nlohmann::ordered_json& inputs) const;
  // The batch result record; the service's failures (such as "未指定输出目录")
  // propagate to the page.
  nlohmann::ordered_json run(const nlohmann::ordered_json& payload) const;
  bool open_path(const std::string& path) const;
  bool open_parent(const std::string& path) const;
  // Only http and https addresses are handed to the browser.
  bool open_url(const std::string& url) const;
  nlohmann::ordered_json version() const;
  nlohmann::ordered_json check_update() const;

 private:
  Window* window_;
};

}  // namespace lorvex
