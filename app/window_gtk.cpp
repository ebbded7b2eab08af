// The window on GTK 3 with WebKitGTK 4.1.
//
// Threads: GTK and WebKit are only ever touched on the thread that runs the
// main loop. Bridge calls run on threads of their own; whatever they need from
// the window (progress scripts, results, dialogs) travels through one FIFO
// queue that the main loop drains, so the page sees every script in the order
// it was queued.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <functional>
#include <memory>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/bridge.h"
#include "app/preview_access.h"
#include "app/text_view.h"
#include "app/window.h"
#include "convert/preview/index_page.h"
#include "convert/preview/page.h"

namespace lorvex {

namespace {

// Work handed to the main loop from any thread. Never destroyed: bridge threads
// may still post to it while the program ends.
class MainQueue {
 public:
  // The first caller creates the queue on whatever thread it runs; the language makes other
  // callers wait until the local static is set.
  static MainQueue& get() {
    static MainQueue* queue = new MainQueue;
    return *queue;
  }

  // Returns at once without waiting for fn. Whatever fn captures by reference must stay alive
  // until the main loop has run it.
  void post(std::function<void()> fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(fn));
    // True while an idle source is pending, so a burst of posts shares one source and one drain.
    if (!scheduled_) {
      scheduled_ = true;
      g_idle_add(&MainQueue::drain, this);  // below redraws and input, so a fast batch never starves them
    }
  }

 private:
  static gboolean drain(gpointer data) {
    auto* self = static_cast<MainQueue*>(data);
    // The items are moved out under the lock and run without it. A function may therefore post
    // again without deadlock; its item goes to a later drain.
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      batch.swap(self->items_);
      // Cleared under the same lock as the swap: a post that comes afterwards schedules a new
      // source. Cleared later, such an item could lie in the queue with nothing to run it.
      self->scheduled_ = false;
    }
    for (auto& fn : batch) fn();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  bool scheduled_ = false;
};

// True while the calling thread holds GLib's default context, as it does inside callbacks of the
// running main loop.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

// "*.cpt" matches .CPT too: every letter becomes a class of both cases, since
// GTK 3 filters compare case-sensitively. "*.*" means every file.
std::string gtk_pattern(const std::string& pattern) {
  if (pattern == "*.*") return "*";
  std::string out;
  for (char c : pattern) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      // The bit 0x20 separates the two cases in ASCII: 'C' is 0x43 and 'c' is 0x63. "*.cpt"
      // becomes "*.[cC][pP][tT]"; other characters, the star included, are copied unchanged.
      char lower = static_cast<char>(c | 0x20);
      char upper = static_cast<char>(lower & ~0x20);
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

// The digest a content policy names a script by: SHA-256 in base64.
std::string sha256_base64(const std::string& text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  // Goes in as the buffer's capacity and comes back as the number of bytes written, 32 for
  // SHA-256, which base64 turns into 44 characters.
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* encoded = g_base64_encode(digest, length);
  std::string out(encoded);
  g_free(encoded);
  return out;
}

// The caller owns both the list and each name in it, so both are freed here. No choice is a null
// list and gives an empty vector.
std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) {
    out.emplace_back(static_cast<char*>(n->data));
    g_free(n->data);
  }
  g_slist_free(names);
  return out;
}

// Reports and documents of a run open in the preview window as pages made of
// them (read as UTF-8, rendered or indented) under this scheme, so that the
// window's history holds them like any other page.
constexpr const char* kViewScheme = "lorvex-view";
// Must stay the scheme above plus "://": the scheme is registered under one constant and addresses
// are built and recognised with the other.
constexpr std::string_view kViewPrefix = "lorvex-view://";

std::string view_uri(const std::string& path) { return std::string(kViewPrefix) + file_uri(path).substr(7); }

// The file a view address shows, if it is one.
std::optional<std::string> viewed_path(const std::string& uri) {
  if (uri.compare(0, kViewPrefix.size(), kViewPrefix) != 0) return std::nullopt;
  // Turned back into a file: address, so the escape and host rules of file_uri_path hold for view
  // addresses as well.
  return file_uri_path("file://" + uri.substr(kViewPrefix.size()));
}

// The main window with its web view, and a preview window made on demand. The signal handlers are
// static and receive the object as their data pointer. Methods that may be called from other
// threads touch no widget themselves but post to MainQueue, and the posted work checks closed_
// first, because the widgets may be gone by the time it runs.
class GtkWebWindow final : public Window {
 public:
  explicit GtkWebWindow(const WindowOptions& options) : options_(options) {
    WebKitWebContext* context = webkit_web_context_get_default();
    if (options_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkWebWindow::on_automation_started), this);
    }
    // Registered on the context that both views share, so the preview view made later can load
    // these addresses without further set-up.
    webkit_web_context_register_uri_scheme(context, kViewScheme, &GtkWebWindow::on_view_request, this, nullptr);
    content_ = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_,
                                         "is-controlled-by-automation", options_.automation ? TRUE : FALSE, nullptr));
    g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkWebWindow::on_context_menu), nullptr);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_decide_policy), nullptr);
    g_signal_connect(view_, "close", G_CALLBACK(&GtkWebWindow::on_view_close), this);

    take_file_drops();

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::on_destroy), this);
  }

  // Destroying the preview runs on_preview_destroy, which clears its pointers. A main window the
  // user has already closed must not be destroyed again. The reference to the content manager from
  // its creation belongs to this object and is given up last.
  ~GtkWebWindow() override {
    if (preview_window_) gtk_widget_destroy(preview_window_);
    if (!closed_) gtk_widget_destroy(window_);
    g_object_unref(content_);
  }

  void set_title(const std::string& title) override { gtk_window_set_title(GTK_WINDOW(window_), title.c_str()); }

  void set_size(int width, int height) override { gtk_window_set_default_size(GTK_WINDOW(window_), width, height); }

  void set_min_size(int width, int height) override {
    GdkGeometry hints{};
    // GDK_HINT_MIN_SIZE makes GTK read just these two fields; the zeros in the rest of the
    // structure are ignored.
    hints.min_width = width;
    hints.min_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  // A null base address leaves the page at about:blank, so relative addresses in it do not lead to
  // files.
  void load_html(const std::string& html) override { webkit_web_view_load_html(view_, html.c_str(), nullptr); }

  // Has to come before load_html, since the script that defines the functions is injected when a
  // document starts. There is one handler_, so a second call replaces it for the earlier names as
  // well.
  void expose(const std::string& name, const std::vector<std::string>& methods, BridgeHandler handler) override {
    handler_ = std::move(handler);
    std::string signal = std::string("script-message-received::") + kBridgeChannel;
    // Connected before the channel is registered, so that no message can arrive without a
    // receiver.
    g_signal_connect(content_, signal.c_str(), G_CALLBACK(&GtkWebWindow::on_message), this);
    webkit_user_content_manager_register_script_message_handler(content_, kBridgeChannel);
    std::string source = bridge_script(name, methods);
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }

  void evaluate_script(const std::string& script) override {
    MainQueue::get().post([this, script] {
      // Checked when the work runs, not when it is posted: the window may close while the script
      // waits in the queue.
      if (closed_) return;
      webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
    });
  }

  std::vector<std::string> open_files_dialog(const std::string& title, const std::vector<std::string>& file_types,
                                             bool multiple) override {
    // Captured by value, because the lambda runs later on the main loop. Filters and selection
    // mode are set before run_dialog shows the dialog.
    return run_dialog([=, this] {
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                                                 GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
      add_filters(chooser, file_types);
      return dialog;
    });
  }

  std::optional<std::string> choose_folder_dialog(const std::string& title) override {
    // run_dialog returns a list for every kind of dialog; here it holds one folder, or nothing
    // after a cancel.
    std::vector<std::string> chosen = run_dialog([=, this] {
      return gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                         "选择", "取消");
    });
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
  }

  std::optional<std::string> save_file_dialog(const std::string& title, const std::vector<std::string>& file_types,
                                              const std::string& suggested_name) override {
    std::vector<std::string> chosen = run_dialog([=, this] {
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                                                 GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      // Fills in the name field, which works for a file that does not exist yet.
      gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
      add_filters(chooser, file_types);
      return dialog;
    });
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
  }

  void show_preview(const std::string& page, const std::string& root) override {
    MainQueue::get().post([this, page, root] {
      if (closed_) return;
      if (!preview_window_) make_preview_window();
      // Set before the load, because on_preview_policy and on_view_request check addresses against
      // it. With the previous run's folder still in place, the new page would be refused.
      preview_root_ = root;
      std::string uri = file_uri(page);
      webkit_web_view_load_uri(preview_view_, uri.c_str());
      gtk_window_present(GTK_WINDOW(preview_window_));
    });
  }

  void set_close_guard(std::function<bool()> may_close) override { close_guard_ = std::move(may_close); }

  void run() override {
    gtk_widget_show_all(window_);
    // Returns once on_destroy calls gtk_main_quit.
    gtk_main();
  }

 private:
  static void add_filters(GtkFileChooser* chooser, const std::vector<std::string>& file_types) {
    for (const auto& text : file_types) {
      FileType type = parse_file_type(text);
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, type.label.c_str());
      for (const auto& p : type.patterns) gtk_file_filter_add_pattern(filter, gtk_pattern(p).c_str());
      gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter
    }
  }

  // Web content never learns where a dropped file lies, so the window takes
  // drops itself: the web view's own drop handling (connected when the view was
  // made) goes, and dropped files and folders reach the page as paths.
  void take_file_drops() {
    GtkWidget* widget = GTK_WIDGET(view_);
    for (const char* signal : {"drag-motion", "drag-leave", "drag-drop", "drag-data-received"}) {
      guint id = g_signal_lookup(signal, GTK_TYPE_WIDGET);
      // Matches by signal alone and so removes every handler of that signal on the view. The
      // window's own handlers have to be connected after this loop, or they would go too.
      g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_ID, id, 0, nullptr, nullptr, nullptr);
    }
    gtk_drag_dest_unset(widget);
    // With the motion and drop defaults, GTK answers the drag, requests the data and finishes the
    // drop itself, which is why on_drag_data does not finish it. The target list starts empty and
    // gets its URI types from the next call.
    gtk_drag_dest_set(widget, static_cast<GtkDestDefaults>(GTK_DEST_DEFAULT_MOTION | GTK_DEST_DEFAULT_DROP), nullptr, 0,
                      GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(widget);
    g_signal_connect(widget, "drag-motion", G_CALLBACK(&GtkWebWindow::on_drag_motion), this);
    g_signal_connect(widget, "drag-leave", G_CALLBACK(&GtkWebWindow::on_drag_leave), this);
    g_signal_connect(widget, "drag-data-received", G_CALLBACK(&GtkWebWindow::on_drag_data), this);
  }

  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // The signal comes with every movement of the pointer; the flag reduces that to one script per
    // hover.
    if (!self->drag_hover_) {
      self->drag_hover_ = true;
      self->evaluate_script(page_call_script("onDragHover", nlohmann::ordered_json::array({true})));
    }
    return FALSE;  // the default handling answers the drag
  }

  // GTK emits this before a drop as well as when the drag moves away, so the page hears false
  // first and then receives the paths.
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    self->drag_hover_ = false;
    self->evaluate_script(page_call_script("onDragHover", nlohmann::ordered_json::array({false})));
  }

  static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* selection, guint, guint,
                           gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    gchar** uris = gtk_selection_data_get_uris(selection);
    for (gchar** uri = uris; uri && *uri; ++uri) {
      // Gives null for an address that is not a local file, such as a dragged web link, and that
      // entry is skipped.
      if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
        paths.push_back(path);
        g_free(path);
      }
    }
    g_strfreev(uris);
    // The outer array is the argument list and the paths are its single argument: two files give
    // [["/a","/b"]]. A drop without local files sends nothing.
    if (!paths.empty()) self->evaluate_script(page_call_script("onDropPaths", nlohmann::ordered_json::array({paths})));
  }

  // The user closes the window: it goes at once unless the guard holds it, and
  // then the page decides, provided it can.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // FALSE lets GTK go on to destroy the window, which leads to on_destroy.
    if (!self->close_guard_ || self->close_guard_()) return FALSE;
    static const char* const kAsk =
        "(function () { if (typeof window.onCloseRequest !== 'function') return false;"
        " window.onCloseRequest(); return true; })()";
    // The answer arrives later in on_close_asked. The TRUE returned below keeps the window open
    // until then.
    webkit_web_view_evaluate_javascript(self->view_, kAsk, -1, nullptr, nullptr, nullptr,
                                        &GtkWebWindow::on_close_asked, self);
    return TRUE;
  }

  static void on_close_asked(GObject* view, GAsyncResult* result, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // Null when the script throws. That counts as the page not asking, so a page whose handler
    // fails cannot keep the window open.
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    bool page_asks = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    // The page may have closed the window itself before its answer came back, hence the check of
    // closed_.
    if (!page_asks && !self->closed_) gtk_widget_destroy(self->window_);
  }

  // A dialog waiting for its answer; the bridge thread that asked waits on it.
  struct PendingDialog {
    std::promise<std::vector<std::string>> answer;
  };

  // Shows the dialog that make creates on the main loop and waits for the
  // user's choice without holding up the main loop.
  std::vector<std::string> run_dialog(std::function<GtkFileChooserNative*()> make) {
    // On the main thread, posting and waiting would deadlock, because the loop that drains the
    // queue would be the one waiting. gtk_native_dialog_run keeps events going in a nested loop
    // instead.
    if (on_main_thread()) {
      GtkFileChooserNative* dialog = make();
      std::vector<std::string> chosen;
      if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        chosen = chosen_files(GTK_FILE_CHOOSER(dialog));
      }
      g_object_unref(dialog);
      return chosen;
    }
    // Lives on the waiting thread's stack and is handed to the main loop by reference. That works
    // because answer.get() does not return before set_value has been called, so each path below
    // has to answer exactly once.
    PendingDialog pending;
    std::future<std::vector<std::string>> answer = pending.answer.get_future();
    MainQueue::get().post([this, &pending, make] {
      // With the window gone no dialog can appear; the empty answer, the same as a cancel,
      // releases the waiting thread.
      if (closed_) {
        pending.answer.set_value({});
        return;
      }
      GtkFileChooserNative* dialog = make();
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
      g_signal_connect(dialog, "response", G_CALLBACK(&GtkWebWindow::on_dialog_response), &pending);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
    return answer.get();
  }

  static void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    std::vector<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) chosen = chosen_files(GTK_FILE_CHOOSER(dialog));
    // The names are read before the dialog is released, and the answer is given last: it wakes the
    // bridge thread, whose PendingDialog may then disappear at any moment.
    g_object_unref(dialog);
    pending->answer.set_value(std::move(chosen));
  }

  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    // The text is freed right after, so the parsed call must not point into it.
    std::optional<BridgeCall> call = parse_bridge_message(text);
    g_free(text);
    if (!call) {
      g_warning("lorvex: ignoring a malformed bridge message");
      return;
    }
    // The thread gets its own copies of handler and call, so it needs nothing from this callback's
    // stack after the detach.
    BridgeHandler handler = self->handler_;
    auto mark = std::make_shared<BridgeCallMark>();
    try {
      // The handler runs on the new thread, and evaluate_script brings its answer back through the
      // queue. The main loop is not held up, and calls that overlap may be answered in a different
      // order than they were made.
      std::thread([self, handler, c = *call, mark] { self->evaluate_script(serve_bridge_call(handler, c)); }).detach();
    } catch (const std::system_error& e) {
      // When no thread can be started, the call is served here with a handler that throws, so the
      // page's promise is rejected instead of staying open. Holding e by reference works because
      // the call finishes inside this catch block.
      BridgeHandler refuse = [&e](const std::string&, const nlohmann::ordered_json&) -> nlohmann::ordered_json {
        throw std::runtime_error(e.what());
      };
      self->evaluate_script(serve_bridge_call(refuse, *call));
    }
  }

  // The page (window.close()) or a driving session asked to close: the window goes.
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // gtk_widget_destroy emits no delete-event, so the close guard is not asked a second time.
    if (!self->closed_) gtk_widget_destroy(self->window_);
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // Set first, so work still in the queue sees that the widgets are gone. The preview window
    // then goes with the main one, and the loop ends last.
    self->closed_ = true;
    if (self->preview_window_) gtk_widget_destroy(self->preview_window_);
    gtk_main_quit();
  }

  // The preview window: its own view in the same web context (so that a driving
  // session sees it as a second window), with a content policy that lets
  // nothing be fetched and no script run but the index's sorting and the
  // pages' linked scrolling.
  void make_preview_window() {
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE, nullptr);
    // The digests are computed from the script texts themselves, so an edit to either script
    // carries over into the policy.
    std::string policy = preview_content_policy(
        {sha256_base64(std::string(preview_index_script())), sha256_base64(std::string(preview_page_script()))});
    // The content policy can be given only while the view is being constructed, so it is passed
    // here and not set afterwards. The view shares the main view's context and with it the
    // registered view scheme.
    preview_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(view_),
                                                 "settings", settings, "default-content-security-policy", policy.c_str(),
                                                 "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                                 nullptr));
    g_object_unref(settings);
    g_signal_connect(preview_view_, "decide-policy", G_CALLBACK(&GtkWebWindow::on_preview_policy), this);
    g_signal_connect(preview_view_, "context-menu", G_CALLBACK(&GtkWebWindow::on_preview_menu), nullptr);
    g_signal_connect(preview_view_, "close", G_CALLBACK(&GtkWebWindow::on_preview_view_close), this);
    g_signal_connect(preview_view_, "notify::title", G_CALLBACK(&GtkWebWindow::on_preview_title), this);

    preview_window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(preview_window_), "转换对照预览");
    preview_bar_ = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(preview_bar_), TRUE);
    preview_back_ = gtk_button_new_from_icon_name("go-previous-symbolic", GTK_ICON_SIZE_BUTTON);
    preview_forward_ = gtk_button_new_from_icon_name("go-next-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(preview_back_, "后退");
    gtk_widget_set_tooltip_text(preview_forward_, "前进");
    // There is no history yet; on_preview_load sets both buttons after each committed load.
    gtk_widget_set_sensitive(preview_back_, FALSE);
    gtk_widget_set_sensitive(preview_forward_, FALSE);
    // The swapped form passes the view as first argument, so WebKit's own functions serve as
    // handlers directly.
    g_signal_connect_swapped(preview_back_, "clicked", G_CALLBACK(webkit_web_view_go_back), preview_view_);
    g_signal_connect_swapped(preview_forward_, "clicked", G_CALLBACK(webkit_web_view_go_forward), preview_view_);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(preview_bar_), preview_back_);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(preview_bar_), preview_forward_);
    // A title bar has to be set before the window is shown.
    gtk_window_set_titlebar(GTK_WINDOW(preview_window_), preview_bar_);
    g_signal_connect(preview_view_, "load-changed", G_CALLBACK(&GtkWebWindow::on_preview_load), this);
    gtk_window_set_default_size(GTK_WINDOW(preview_window_), 1240, 820);
    gtk_container_add(GTK_CONTAINER(preview_window_), GTK_WIDGET(preview_view_));
    g_signal_connect(preview_window_, "destroy", G_CALLBACK(&GtkWebWindow::on_preview_destroy), this);
    gtk_widget_show_all(preview_window_);
  }

  static void on_preview_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // With the pointers cleared, the next show_preview builds a new window, and a load still
    // queued for the old view is dropped by its comparison in on_preview_policy.
    self->preview_window_ = nullptr;
    self->preview_view_ = nullptr;
    self->preview_bar_ = self->preview_back_ = self->preview_forward_ = nullptr;
  }

  // Where the window is: the way back and forth, and the file shown under the
  // page's title, relative to the run's output folder.
  static void on_preview_load(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // At the commit the view's address and history already describe the new page; the other load
    // events are ignored.
    if (event != WEBKIT_LOAD_COMMITTED || !self->preview_bar_) return;
    gtk_widget_set_sensitive(self->preview_back_, webkit_web_view_can_go_back(view));
    gtk_widget_set_sensitive(self->preview_forward_, webkit_web_view_can_go_forward(view));
    const gchar* uri = webkit_web_view_get_uri(view);
    // The view scheme is tried first, since file_uri_path answers nullopt for it. Both kinds of
    // address then show the file's real path.
    std::optional<std::string> path = uri ? viewed_path(uri) : std::nullopt;
    if (!path && uri) path = file_uri_path(uri);
    std::string shown = path.value_or("");
    // The slash keeps a neighbouring folder from matching: "/out/run1" is also the beginning of
    // "/out/run10/a". "/out/run1/a.preview.html" is shown as "a.preview.html".
    const std::string root = self->preview_root_ + "/";
    if (shown.compare(0, root.size(), root) == 0) shown = shown.substr(root.size());
    gtk_header_bar_set_subtitle(GTK_HEADER_BAR(self->preview_bar_), shown.c_str());
  }

  // A report or document of the run, as a page: only files inside the run's
  // output folder, as everything else the preview window shows.
  static void on_view_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    std::optional<std::string> path = viewed_path(webkit_uri_scheme_request_get_uri(request));
    std::optional<std::string> inside = path ? file_inside(*path, self->preview_root_) : std::nullopt;
    // Judged by the canonical path, so a symbolic link counts as what it points to. A failure in
    // any of the three steps leaves kind empty and ends in the error below.
    std::optional<TextKind> kind = inside ? text_kind(*inside) : std::nullopt;
    std::string text;
    if (kind) {
      std::ifstream in(*inside, std::ios::binary);
      text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      // A file that could not be opened has its fail bit set without end-of-file, and is answered
      // with the error instead of an empty page.
      if (!in.good() && !in.eof()) kind.reset();
    }
    if (!kind) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "不能显示这个文件");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const std::string name = std::filesystem::path(*inside).filename().string();
    std::string page = *kind == TextKind::report ? report_page(name, text) : document_page(name, text);
    const gsize size = page.size();
    // WebKit reads the stream after this function has returned, when page no longer exists, so the
    // stream gets a copy that it frees with g_free.
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(page.data(), size), static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), "text/html");
    g_object_unref(stream);
  }

  static void on_preview_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // Only the preview goes; the main window and its loop stay.
    if (self->preview_window_) gtk_widget_destroy(self->preview_window_);
  }

  static void on_preview_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    const gchar* title = webkit_web_view_get_title(view);
    if (self->preview_window_) {
      // A missing or empty page title falls back to the window's own.
      gtk_window_set_title(GTK_WINDOW(self->preview_window_), title && *title ? title : "转换对照预览");
    }
  }

  // Pages inside the run's output folder open in the preview window itself;
  // every other address, new windows and anything the view cannot show (which
  // would become a download) go nowhere.
  static gboolean on_preview_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (!uri) break;
        // View addresses are examined first, because preview_may_load accepts nothing but file:
        // addresses. They need both a known ending and a place inside the folder.
        if (std::optional<std::string> viewed = viewed_path(uri)) {
          if (text_kind(*viewed) && file_inside(*viewed, self->preview_root_)) return FALSE;
          break;
        }
        if (!preview_may_load(uri, self->preview_root_)) break;
        if (std::optional<std::string> path = file_uri_path(uri); path && text_kind(*path)) {
          // Read as a page of its own rather than as bytes of unknown encoding.
          std::string target = view_uri(*path);
          // The original navigation is dropped and the view address loaded from the queue, once
          // this decision is over. That load comes through here again and passes by the check for
          // view addresses above.
          webkit_policy_decision_ignore(decision);
          WebKitWebView* view = self->preview_view_;
          MainQueue::get().post([self, view, target] {
            // The preview may have been closed, or closed and reopened, in the meantime; the load
            // is meant for the same view only.
            if (self->preview_view_ == view) webkit_web_view_load_uri(view, target.c_str());
          });
          return TRUE;
        }
        return FALSE;
        break;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
        if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          return FALSE;
        }
        break;
      // New windows end up here and are refused below with everything that left the switch by a
      // break.
      default:
        break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // Reading and going back and forth stay; opening elsewhere, downloading and
  // inspecting go.
  static gboolean on_preview_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Removing an item changes the menu's own list, so the loop walks a copy of it. The items
    // themselves are not copied.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* i = items; i; i = i->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(i->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
          break;
        // Separators have no stock action of their own and are removed here as well.
        default:
          webkit_context_menu_remove(menu, item);
      }
    }
    g_list_free(items);
    // TRUE suppresses the menu, so that an empty one does not pop up.
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  }

  // Only editable fields keep their menu (paste a path); elsewhere the page's
  // menu would offer reloading, which loses the page's state.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    // FALSE lets WebKit show its menu; TRUE suppresses it.
    return webkit_hit_test_result_context_is_editable(hit) ? FALSE : TRUE;
  }

  // The page never leaves itself: links and new windows go nowhere; addresses
  // are opened in the browser through the bridge.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // Only clicked links are refused. Other navigations, among them the one that load_html
      // starts, must pass, or the page itself would never appear.
      if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->options_.app_name.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session asks for a view through this signal, and on_create_web_view answers it.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkWebWindow::on_create_web_view), self);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    // Hands the driving session the existing main view instead of a new one, so it works on the
    // window the user would see. The constructor marked that view as controlled by automation.
    return static_cast<GtkWebWindow*>(data)->view_;
  }

  // A copy, since signal handlers read it long after the constructor has returned.
  WindowOptions options_;
  // Destroyed by GTK together with the view inside it. The pointers are not cleared then, so
  // closed_ has to be checked before either is used.
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  BridgeHandler handler_;
  // When empty, the window closes without asking.
  std::function<bool()> close_guard_;
  bool drag_hover_ = false;  // main thread only
  bool closed_ = false;      // main thread only
  // The preview window, while it is open, and the folder it may show; main thread only.
  GtkWidget* preview_window_ = nullptr;
  WebKitWebView* preview_view_ = nullptr;
  GtkWidget* preview_bar_ = nullptr;
  GtkWidget* preview_back_ = nullptr;
  GtkWidget* preview_forward_ = nullptr;
  // Stays set after the preview closes, until the next show_preview replaces it.
  std::string preview_root_;
};

}  // namespace

// gtk_init_check removes the options GTK understands from argc and argv, so the caller should read
// its own arguments with that in mind. The window it returns stays hidden until run().
std::unique_ptr<Window> create_window(int& argc, char**& argv, const WindowOptions& options) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "lorvex-converter: 无法打开窗口(没有可用的图形显示)\n");
    return nullptr;
  }
  return std::make_unique<GtkWebWindow>(options);
}

}  // namespace lorvex
