// How calls and results travel between the page and the program, the same for
// every window toolkit: the page posts {id, method, args} as JSON text on the
// message channel window.webkit.messageHandlers.<channel> (WebKitGTK and
// WKWebView both offer it), a bridge thread serves the call, and the program
// settles the page's promise by evaluating a script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/window.h"

namespace lorvex {

// The message channel the page posts its calls on.
inline constexpr const char* kBridgeChannel = "lorvex";

struct BridgeCall {
  int64_t id = 0;
  std::string method;
  nlohmann::ordered_json args = nlohmann::ordered_json::array();
};

// A call of the page from the text it posted; nullopt for anything that is not
// a JSON object with an integer id and a text method (args defaults to none).
std::optional<BridgeCall> parse_bridge_message(const std::string& text);

// The script, run at the start of every page load, that defines
// window.<object_name> with one promise-returning function per method.
std::string bridge_script(const std::string& object_name, const std::vector<std::string>& methods);

// Serves the call with handler and returns the script that settles the page's
// promise: resolved with the result, or rejected with the failure's description.
// Safe on any thread; the script is ASCII whatever the result holds.
std::string serve_bridge_call(const BridgeHandler& handler, const BridgeCall& call);

// The script that calls the page function window.<function> with the given
// arguments, when the page defines it; ASCII whatever the arguments hold.
std::string page_call_script(const std::string& function, const nlohmann::ordered_json& args);

// Counts a bridge call as under way for as long as it lives. Made on the window's
// thread before the call is handed to its own thread, and kept by that thread
// until it is done with the window, so the count never misses a call in flight.
class BridgeCallMark {
 public:
  BridgeCallMark();
  ~BridgeCallMark();
  BridgeCallMark(const BridgeCallMark&) = delete;
  BridgeCallMark& operator=(const BridgeCallMark&) = delete;
};

// Bridge calls under way right now. A program that ends while some are still
// running must not destroy what they use (the window, the Api, statics).
int busy_bridge_calls();

}  // namespace lorvex
