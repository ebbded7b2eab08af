// JSON text in the layouts the converter fixes.

#include "convert/text/json_text.h"

#include <cstdio>

#include "convert/text/utf8.h"

namespace lorvex {

namespace {

// Writes one UTF-16 code unit as a backslash, u and four lower-case hex digits. The mask keeps v
// to 16 bits, so the six characters and the terminator fit in buf; a code point past U+FFFF has to
// be split into two calls first.
void append_u(std::string& out, unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", v & 0xFFFFu);
  out += buf;
}

// Recurses once per nesting level, and every level appends to the same out. Members follow the
// order in which ordered_json holds them, so {"b":1,"a":[2,3]} becomes {"b": 1, "a": [2, 3]} on
// one line.
void dump(const nlohmann::ordered_json& v, bool ascii_only, std::string& out) {
  using Kind = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case Kind::null: out += "null"; break;
    case Kind::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Kind::number_integer: out += std::to_string(v.get<int64_t>()); break;
    case Kind::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
    // The library picks the digits that read back to the same double, and writes null for NaN and
    // infinity, which JSON cannot express.
    case Kind::number_float: out += v.dump(); break;
    case Kind::string: append_json_string(out, v.get_ref<const std::string&>(), ascii_only); break;
    case Kind::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        dump(item, ascii_only, out);
      }
      out += ']';
      break;
    }
    case Kind::object: {
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ", ";
        first = false;
        append_json_string(out, it.key(), ascii_only);
        out += ": ";
        dump(it.value(), ascii_only, out);
      }
      out += '}';
      break;
    }
    default: out += "null"; break;
  }
}

}  // namespace

std::string json_string(std::string_view s, bool ascii_only) {
  std::string out;
  out.reserve(s.size() + 2);
  append_json_string(out, s, ascii_only);
  return out;
}

void append_json_string(std::string& out, std::string_view s, bool ascii_only) {
  out += '"';
  // Runs of characters written as they are go in one piece.
  auto plain = [ascii_only](unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && (c < 0x80 || !ascii_only); };
  // No increment here: the plain run, the ASCII escape and the decode each move i forward.
  for (std::size_t i = 0; i < s.size();) {
    std::size_t run = i;
    while (run < s.size() && plain(static_cast<unsigned char>(s[run]))) ++run;
    out.append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: append_u(out, c);
      }
      continue;
    }
    // Only with ascii_only: every other character outside ASCII is plain.
    char32_t cp = utf8::decode(s, i);
    if (cp >= 0x10000) {
      char32_t v = cp - 0x10000;
      append_u(out, 0xD800 + (v >> 10));
      append_u(out, 0xDC00 + (v & 0x3FF));
    } else {
      append_u(out, cp);
    }
  }
  out += '"';
}

std::string json_inline(const nlohmann::ordered_json& v, bool ascii_only) {
  std::string out;
  dump(v, ascii_only, out);
  return out;
}

void append_json_inline(std::string& out, const nlohmann::ordered_json& v, bool ascii_only) {
  dump(v, ascii_only, out);
}

// Emptiness and zero count as false, whatever the content otherwise says: "" and [] are false,
// while "false", "0" and [0] are true.
bool json_truthy(const nlohmann::ordered_json& v) {
  switch (v.type()) {
    case nlohmann::ordered_json::value_t::null: return false;
    case nlohmann::ordered_json::value_t::boolean: return v.get<bool>();
    case nlohmann::ordered_json::value_t::number_integer: return v.get<int64_t>() != 0;
    case nlohmann::ordered_json::value_t::number_unsigned: return v.get<uint64_t>() != 0;
    // Negative zero is false here, and NaN is true because it compares unequal to 0.
    case nlohmann::ordered_json::value_t::number_float: return v.get<double>() != 0;
    case nlohmann::ordered_json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case nlohmann::ordered_json::value_t::array:
    case nlohmann::ordered_json::value_t::object: return !v.empty();
    default: return true;
  }
}

}  // namespace lorvex
