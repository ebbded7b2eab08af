#include "convert/writer/xml_text.h"

namespace lorvex {

void append_escaped(std::string& out, std::string_view s) {
  for (char ch : s) {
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
  for (const auto& [name, value] : d) {
    if (!value || value->empty()) continue;
    if (!out.empty()) out.push_back(' ');
    out += name;
    out += "=\"";
    append_escaped(out, *value);
    out.push_back('"');
  }
  return out;
}

}  // namespace lorvex
