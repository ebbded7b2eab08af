// How calls and results travel between the page and the program, the same for every window toolkit.

#include "app/bridge.h"

#include <atomic>
#include <exception>

#include "convert/text/json_text.h"

namespace lorvex {

namespace {

using Json = nlohmann::ordered_json;

// Atomic because the marks that change it are made and destroyed on different threads.
std::atomic<int> g_busy{0};

// value_literal is pasted in as script text, so callers must pass a finished literal: id 7, true
// and "null" give a call ending in (7,true,null).
std::string settle(int64_t id, bool ok, const std::string& value_literal) {
  return "window.__lorvexSettle && window.__lorvexSettle(" + std::to_string(id) + "," + (ok ? "true" : "false") + "," +
         value_literal + ")";
}

}  // namespace

// With exceptions off, broken text parses to a discarded value, which is not an object and so
// takes the same way out as a wrong shape. An id of 1.5 is refused, null args count as none, and
// args of another kind reject the whole message.
std::optional<BridgeCall> parse_bridge_message(const std::string& text) {
  Json msg = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!msg.is_object()) return std::nullopt;
  auto id = msg.find("id");
  auto method = msg.find("method");
  if (id == msg.end() || !id->is_number_integer() || method == msg.end() || !method->is_string()) return std::nullopt;
  BridgeCall call;
  call.id = id->get<int64_t>();
  call.method = method->get<std::string>();
  auto args = msg.find("args");
  if (args != msg.end() && !args->is_null()) {
    if (!args->is_array()) return std::nullopt;
    call.args = *args;
  }
  return call;
}

// The script's first test makes a second run in the same page do nothing, which keeps the promises
// already pending. Ids count up from 1, and an entry is removed before its promise is settled, so
// a repeated or unknown id is ignored. If posting throws, the promise is rejected at once.
std::string bridge_script(const std::string& object_name, const std::vector<std::string>& methods) {
  Json names = Json::array();
  for (const auto& m : methods) names.push_back(m);
  // Plain ES5 so that it runs before anything else on any engine; the promise map
  // lives in the closure, and only the settle function is reachable from outside.
  return std::string("(function () {\n"
                     "  \"use strict\";\n"
                     "  if (window.__lorvexSettle) return;\n"
                     "  var pending = new Map();\n"
                     "  var next = 0;\n"
                     "  function call(method, args) {\n"
                     "    return new Promise(function (resolve, reject) {\n"
                     "      var id = ++next;\n"
                     "      pending.set(id, {resolve: resolve, reject: reject});\n"
                     "      try {\n"
                     "        window.webkit.messageHandlers.") +
         kBridgeChannel +
         ".postMessage(JSON.stringify({id: id, method: method, args: args}));\n"
         "      } catch (e) {\n"
         "        pending.delete(id);\n"
         "        reject(e);\n"
         "      }\n"
         "    });\n"
         "  }\n"
         "  Object.defineProperty(window, \"__lorvexSettle\", {value: function (id, ok, value) {\n"
         "    var p = pending.get(id);\n"
         "    if (!p) return;\n"
         "    pending.delete(id);\n"
         "    if (ok) p.resolve(value); else p.reject(new Error(value));\n"
         "  }});\n"
         "  var api = {};\n"
         "  " +
         json_inline(names, /*ascii_only=*/true) +
         ".forEach(function (m) {\n"
         "    api[m] = function () { return call(m, Array.prototype.slice.call(arguments)); };\n"
         "  });\n"
         "  Object.defineProperty(window, " +
         json_string(object_name, /*ascii_only=*/true) +
         ", {value: Object.freeze(api), enumerable: true});\n"
         "})();\n";
}

std::string serve_bridge_call(const BridgeHandler& handler, const BridgeCall& call) {
  std::string failure;
  try {
    Json result = handler(call.method, call.args);
    // Turning the result into text happens inside the try, so a result that cannot be serialized
    // also rejects the promise rather than leaving the page waiting.
    return settle(call.id, true, json_inline(result, /*ascii_only=*/true));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "未知错误";
  }
  return settle(call.id, false, json_string(failure, /*ascii_only=*/true));
}

// The function name goes into the script unquoted and must be a plain property name. "onFinishing"
// with ["zip", 1, 2] gives window.onFinishing && window.onFinishing("zip",1,2); an empty list
// gives empty parentheses.
std::string page_call_script(const std::string& function, const Json& args) {
  std::string call = "window." + function + " && window." + function + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) call += ",";
    call += json_inline(args[i], /*ascii_only=*/true);
  }
  return call + ")";
}

BridgeCallMark::BridgeCallMark() { ++g_busy; }
BridgeCallMark::~BridgeCallMark() { --g_busy; }

// A snapshot: the number may have changed by the time the caller looks at it.
int busy_bridge_calls() { return g_busy.load(); }

}  // namespace lorvex
