// The XML text functions of the report document.

#include "convert/writer/xml_text.h"

#include <charconv>

#include "convert/text/utf8.h"

namespace lorvex {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool allowed_control(unsigned char c) { return c == '\t' || c == '\n' || c == '\r'; }

const char* entity(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#x27;";
    default: return nullptr;
  }
}

// Appends s, leaving out the characters XML does not allow and writing U+FFFD
// for every byte outside a UTF-8 sequence; with Escape, markup characters
// become entities. One pass that copies runs of plain bytes at once: this is
// the writer's hottest loop.
template <bool Escape>
void append_clean(std::string& out, std::string_view s) {
  const auto byte = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  std::size_t copied = 0;  // s[copied, i) is plain and not yet appended
  auto replace = [&](std::size_t at, std::size_t end, std::string_view with) {
    out.append(s.substr(copied, at - copied));
    out.append(with);
    copied = end;
  };
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = byte(i);
    if (c >= 0x80) {
      // Most of U+1000..U+CFFF, CJK among them: always allowed.
      if (c >= 0xE1 && c <= 0xEC && i + 2 < s.size() && (byte(i + 1) & 0xC0) == 0x80 &&
          (byte(i + 2) & 0xC0) == 0x80) {
        i += 3;
        continue;
      }
      std::size_t start = i;
      char32_t cp = utf8::decode(s, i);
      if (i - start == 1) {  // a lone byte of 0x80 or above is never a whole sequence
        replace(start, i, kReplacement);
      } else if (cp == 0xFFFE || cp == 0xFFFF) {
        replace(start, i, "");
      }
      continue;
    }
    if (c < 0x20 && !allowed_control(c)) {
      replace(i, i + 1, "");
    } else if (const char* e = Escape ? entity(c) : nullptr) {
      replace(i, i + 1, e);
    }
    ++i;
  }
  out.append(s.substr(copied));
}

}  // namespace

std::string xml_chars(std::string_view s) {
  std::string out;
  append_clean<false>(out, s);
  return out;
}

void append_escaped(std::string& out, std::string_view s) { append_clean<true>(out, s); }

std::string escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_escaped(out, s);
  return out;
}

void append_cdata(std::string& out, std::string_view text) {
  out += "<![CDATA[";
  const std::size_t start = out.size();
  append_clean<false>(out, text);
  // Split every "]]>" of the cleaned text (leaving a character out may have
  // joined "]]" and ">"); rare, so only then is the text copied again.
  if (out.find("]]>", start) != std::string::npos) {
    std::string clean = out.substr(start);
    out.resize(start);
    std::size_t pos = 0;
    for (std::size_t hit; (hit = clean.find("]]>", pos)) != std::string::npos; pos = hit + 3) {
      out.append(clean, pos, hit - pos);
      out += "]]]]><![CDATA[>";
    }
    out.append(clean, pos);
  }
  out += "]]>";
}

std::string cdata(std::string_view text) {
  std::string out;
  append_cdata(out, text);
  return out;
}

void append_attr(std::string& out, std::string_view name, std::string_view value, IfEmpty if_empty) {
  if (value.empty() && if_empty == IfEmpty::leave_out) return;
  const std::size_t before = out.size();
  out += ' ';
  out += name;
  out += "=\"";
  const std::size_t value_start = out.size();
  append_escaped(out, value);
  if (out.size() == value_start && if_empty == IfEmpty::leave_out) {
    out.resize(before);
    return;
  }
  out += '"';
}

void append_attr(std::string& out, std::string_view name, int64_t value) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out += ' ';
  out += name;
  out += "=\"";
  out.append(digits, end);
  out += '"';
}

bool plain_attr_value(std::string_view value) {
  for (unsigned char c : value) {
    if (c < 0x20 || c > 0x7E || entity(c)) return false;
  }
  return true;
}

}  // namespace lorvex
