// JSON text in the layouts the converter fixes: one line, ", " between items and
// ": " between a key and its value, keys in insertion order.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lorvex {

// A JSON string literal. With ascii_only every non-ASCII character is written as
// \u and four lower-case hex digits (a surrogate pair beyond U+FFFF).
std::string json_string(std::string_view s, bool ascii_only = false);
// The same literal added to out.
void append_json_string(std::string& out, std::string_view s, bool ascii_only = false);

// The value on one line; non-ASCII characters stay as they are unless ascii_only.
std::string json_inline(const nlohmann::ordered_json& v, bool ascii_only = false);
// The same text added to out.
void append_json_inline(std::string& out, const nlohmann::ordered_json& v, bool ascii_only = false);

// Truth as the settings and the page mean it: false, null, 0, "" and empty lists
// or objects are false; everything else is true.
bool json_truthy(const nlohmann::ordered_json& v);

}  // namespace lorvex
