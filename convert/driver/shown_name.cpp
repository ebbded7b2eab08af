// Names taken from file and sheet names, shown to a person or naming a file.

#include "convert/driver/shown_name.h"

#include <cstdio>

namespace lorvex {

namespace {

// The length of the control character at text[i] (1, or 2 for U+0080 to
// U+009F in UTF-8), or 0 when there is none.
std::size_t control_at(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

template <class Replace>
std::string replace_controls(std::string_view text, Replace replace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = control_at(text, i)) {
      out += replace(text.substr(i, n));
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  return replace_controls(text, [](std::string_view control) -> std::string {
    char buf[8];
    if (control.size() == 2) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(control[1]));
      return buf;
    }
    switch (control[0]) {
      case '\n': return "\\n";
      case '\r': return "\\r";
      case '\t': return "\\t";
      default: std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(control[0])); return buf;
    }
  });
}

std::string controls_to_underscore(std::string_view text) {
  return replace_controls(text, [](std::string_view) { return std::string("_"); });
}

}  // namespace lorvex
