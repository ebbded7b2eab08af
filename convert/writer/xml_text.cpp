#include "convert/writer/xml_text.h"

#include "convert/text/utf8.h"

namespace lorvex {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool allowed_control(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Byte offset where s first holds something a document cannot carry as it is:
// a character XML does not allow, or a byte outside a UTF-8 sequence; npos when
// the whole text can be written unchanged. Nearly every text is clean, so this
// scan is all most of them cost.
std::size_t first_unfit(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80) {
      ++i;
    } else if (c < 0x20) {
      if (!allowed_control(c)) return i;
      ++i;
    } else {
      std::size_t start = i;
      char32_t cp = utf8::decode(s, i);
      // A lone byte of 0x80 or above is never a whole sequence.
      if (i - start == 1 || cp == 0xFFFE || cp == 0xFFFF) return start;
    }
  }
  return std::string_view::npos;
}

// s itself when it is clean, else its cleaned copy kept in storage.
std::string_view fit(std::string_view s, std::string& storage) {
  std::size_t bad = first_unfit(s);
  if (bad == std::string_view::npos) return s;
  storage.assign(s.substr(0, bad));
  for (std::size_t i = bad; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c >= 0x20 || allowed_control(c)) storage.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t cp = utf8::decode(s, i);
    if (i - start == 1) {
      storage += kReplacement;
    } else if (cp != 0xFFFE && cp != 0xFFFF) {
      storage.append(s.substr(start, i - start));
    }
  }
  return storage;
}

}  // namespace

std::string xml_chars(std::string_view s) {
  std::string storage;
  return std::string(fit(s, storage));
}

void append_escaped(std::string& out, std::string_view s) {
  std::string storage;
  for (char ch : fit(s, storage)) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#x27;"; break;
      default: out.push_back(ch);
    }
  }
}

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_escaped(out, s);
  return out;
}

void append_cdata(std::string& out, std::string_view text) {
  // Cleaned first: leaving out a character may join "]]" and ">".
  std::string storage;
  text = fit(text, storage);
  out += "<![CDATA[";
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find("]]>", pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out += "]]]]><![CDATA[>";
    pos = hit + 3;
  }
  out.append(text.substr(pos));
  out += "]]>";
}

std::string cdata(std::string_view text) {
  std::string out;
  append_cdata(out, text);
  return out;
}

std::string attr(const AttrList& d) {
  std::string out;
  std::string storage;
  for (const auto& [name, value] : d) {
    if (!value) continue;
    // A value made only of characters XML cannot carry is empty as written.
    std::string_view text = fit(*value, storage);
    if (text.empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out += name;
    out += "=\"";
    append_escaped(out, text);
    out.push_back('"');
  }
  return out;
}

}  // namespace lorvex
