// lorvex-converter: the desktop window. It reads its page, opens one window that
// shows it with the bridge object Api, and runs until the window is closed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "app/api.h"
#include "app/bridge.h"
#include "app/resource.h"
#include "app/window_state.h"
#include "app/window.h"
#include "version/version.h"

namespace {

// The manual page is made from this text, so it is the one place to describe
// the program's options.
constexpr const char* kHelp =
    "usage: lorvex-converter [-h] [--version]\n\n"
    "帆软 .cpt → Orvane Report 网格报表转换器的桌面窗口\n\n"
    "选择模板和输出目录,映射数据连接,批量转换;\n"
    "查看结果、对照预览和转换报告\n\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --version             show program's version number and exit\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace lorvex;

  WindowOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--automation") options.automation = true;
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("lorvex-converter %s\n", get_version().full.c_str());
      return 0;
    }
  }

  // The page first: without it there is nothing to show, and no window opens.
  std::string page;
  try {
    page = read_page(resource_path({"web", "index.html"}));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lorvex-converter: %s\n", e.what());
    return 1;
  }

  std::unique_ptr<Window> window = create_window(argc, argv, options);
  if (!window) return 1;
  Api api(window.get(), window_state_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
  window->set_title("帆软报表 → Orvane Report 转换器  v" + get_version().version);
  window->set_size(1000, 760);
  window->set_min_size(860, 640);
  window->expose("Api", Api::methods(),
                 [&api](const std::string& method, const nlohmann::ordered_json& args) { return api.call(method, args); });
  // Closing during a batch is the page's question to ask; it cancels the batch
  // and closes the window itself.
  window->set_close_guard([&api] { return !api.running(); });
  window->load_html(page);
  window->run();

  // A batch or an update check may still be running on a bridge thread; it uses
  // the window and the Api, so leave without destroying anything under it.
  if (busy_bridge_calls() > 0) {
    std::fflush(nullptr);
    std::quick_exit(0);
  }
  return 0;
}
