// The window the desktop program shows: a native window around one web view.
// Everything the program needs from a windowing toolkit goes through this one
// interface, so a second toolkit (WKWebView on macOS) is one more implementation
// of it and nothing else changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvex {

// Serves one call of the page: (operation name, positional arguments as a JSON
// list) to the JSON result. Whatever it throws rejects the page's promise with
// the exception's description.
using BridgeHandler = std::function<nlohmann::ordered_json(const std::string& method, const nlohmann::ordered_json& args)>;

// A file type of the open-file dialog as the dialogs are given it: a description
// followed by its patterns in parentheses, "帆软报表 (*.cpt)".
struct FileType {
  std::string label;                  // the whole text, shown in the dialog
  std::vector<std::string> patterns;  // "*.cpt"; "*.*" stands for every file
};
FileType parse_file_type(const std::string& text);

class Window {
 public:
  virtual ~Window() = default;

  // Set-up, on the window's own thread before run().
  virtual void set_title(const std::string& title) = 0;
  virtual void set_size(int width, int height) = 0;
  virtual void set_min_size(int width, int height) = 0;
  // The page as HTML text (not a location), in UTF-8.
  virtual void load_html(const std::string& html) = 0;
  // Makes window.<name>.<method>(...args) a function returning a promise, for
  // each of methods. Every call is served on a thread of its own, never on the
  // window's thread, so a long call does not stop the window from painting.
  virtual void expose(const std::string& name, const std::vector<std::string>& methods, BridgeHandler handler) = 0;

  // Files and folders dropped onto the window reach the page as
  // window.onDropPaths([paths]); while a drag hovers over it the page hears
  // window.onDragHover(true), and false when it leaves.

  // From any thread: queues the script for evaluation in the page on the
  // window's thread. Scripts run in the order they were queued; their results
  // and failures are dropped.
  virtual void evaluate_script(const std::string& script) = 0;

  // From a bridge call's thread: native dialogs, modal to the window; the calling
  // thread waits while the window keeps running. Paths of the chosen files (none
  // when cancelled); the chosen folder, or nullopt when cancelled.
  virtual std::vector<std::string> open_files_dialog(const std::string& title, const std::vector<std::string>& file_types,
                                                     bool multiple) = 0;
  virtual std::optional<std::string> choose_folder_dialog(const std::string& title) = 0;
  // A save dialog that asks before replacing a file; the chosen path, or nullopt.
  virtual std::optional<std::string> save_file_dialog(const std::string& title,
                                                      const std::vector<std::string>& file_types,
                                                      const std::string& suggested_name) = 0;

  // From any thread: shows page, an existing file inside the folder root (both
  // canonical), in the preview window, a second window of its own that is
  // opened on first use and raised after. It loads nothing but files inside
  // root (so the links between previews and their index work in it), never
  // hands a link to anything outside, fetches nothing, and runs no script but
  // the index's sorting. It closes with the main window.
  virtual void show_preview(const std::string& page, const std::string& root) = 0;

  // Set-up: asked on the window's thread whenever the user closes the window.
  // True lets it close; false keeps it open and calls the page's
  // window.onCloseRequest() instead, so the page can ask the user and close
  // itself (window.close()) when it is done. A page without that function is
  // closed anyway.
  virtual void set_close_guard(std::function<bool()> may_close) = 0;

  // The event loop; returns when the window is closed.
  virtual void run() = 0;
};

struct WindowOptions {
  // Lets a WebDriver session drive the window (tests).
  bool automation = false;
  std::string app_name = "lorvex-converter";
};

// The toolkit's window; nullptr (with the reason on stderr) when the toolkit
// cannot start, for example without a display.
std::unique_ptr<Window> create_window(int& argc, char**& argv, const WindowOptions& options);

}  // namespace lorvex
