#include "convert/preview/html.h"

#include "convert/text/utf8.h"

namespace lorvex::html {

namespace {

// Control characters are not allowed in XML, and a browser shows them as boxes.
bool dropped(char32_t cp) { return (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0x7F; }

template <class Special>
void append_escaped(std::string& out, std::string_view s, Special special) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      // Multi-byte sequences are copied as they are when valid; decode
      // replaces an invalid one by U+FFFD and steps past one byte.
      std::size_t start = i;
      char32_t cp = utf8::decode(s, i);
      if (cp == 0xFFFE || cp == 0xFFFF) continue;  // not characters in XML
      if (cp == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(s.substr(start, i - start));
      }
      continue;
    }
    ++i;
    if (dropped(b)) continue;
    switch (b) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (!special(out, static_cast<char>(b))) out.push_back(static_cast<char>(b));
    }
  }
}

}  // namespace

void append_text(std::string& out, std::string_view s) {
  append_escaped(out, s, [](std::string&, char) { return false; });
}

std::string text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_text(out, s);
  return out;
}

void append_attr(std::string& out, std::string_view s) {
  append_escaped(out, s, [](std::string& o, char ch) {
    switch (ch) {
      case '\n': o += "&#10;"; return true;
      case '\r': o += "&#13;"; return true;
      case '\t': o += "&#9;"; return true;
      default: return false;
    }
  });
}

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
