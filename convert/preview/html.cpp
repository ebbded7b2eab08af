// Text written into the preview pages.

#include "convert/preview/html.h"

#include "convert/text/utf8.h"

namespace lorvex::html {

namespace {

// What an ASCII byte becomes: nullptr to keep it, "" to drop it (control
// characters are not allowed in XML, and a browser shows them as boxes), or
// its entity. In attribute values tab and line breaks become references, so
// a hover text keeps its lines.
template <bool kAttr>
const char* ascii_replacement(unsigned char b) {
  switch (b) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    case '\t': return kAttr ? "&#9;" : nullptr;
    case '\n': return kAttr ? "&#10;" : nullptr;
    case '\r': return kAttr ? "&#13;" : nullptr;
    default: return b < 0x20 || b == 0x7F ? "" : nullptr;
  }
}

// Copies runs of plain text in one piece; only the bytes that change are
// looked at one by one.
template <bool kAttr>
void append_escaped(std::string& out, std::string_view s) {
  std::size_t copied = 0;  // s[copied, i) is plain and not yet appended
  std::size_t i = 0;
  auto replace = [&](std::size_t from, std::size_t to, const char* with) {
    out.append(s.data() + copied, from - copied);
    out += with;
    copied = to;
  };
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (const char* with = ascii_replacement<kAttr>(b)) replace(i, i + 1, with);
      ++i;
      continue;
    }
    // A valid sequence stays as it is; decode turns an invalid one into
    // U+FFFD and steps past one byte.
    std::size_t start = i;
    char32_t cp = utf8::decode(s, i);
    if (cp == 0xFFFE || cp == 0xFFFF) {
      replace(start, i, "");  // not characters in XML
    } else if (cp == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) {
      replace(start, i, "\xEF\xBF\xBD");
    }
  }
  out.append(s.data() + copied, s.size() - copied);
}

}  // namespace

void append_text(std::string& out, std::string_view s) { append_escaped<false>(out, s); }

std::string text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_text(out, s);
  return out;
}

void append_attr(std::string& out, std::string_view s) { append_escaped<true>(out, s); }

std::string href(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const unsigned char b = static_cast<unsigned char>(ch);
    bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '_' ||
                 b == '.' || b == '~' || b == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

std::string css_family(std::string_view family) {
  std::string out;
  std::size_t i = 0;
  while (i < family.size()) {
    char32_t cp = utf8::decode(family, i);
    if (cp == 0xFFFD) continue;
    if (utf8::is_word(cp) || cp == ' ' || cp == '-') utf8::append(out, cp);
  }
  return utf8::trim(out);
}

}  // namespace lorvex::html
