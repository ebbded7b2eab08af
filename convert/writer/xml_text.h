// The XML text functions of the report document: markup escaping, CDATA
// sections and attribute lists. Each of them leaves out the characters XML 1.0
// does not allow (control characters other than tab, line feed and carriage
// return; U+FFFE and U+FFFF) and writes U+FFFD for every byte that is not part
// of a UTF-8 sequence, so the document is well-formed UTF-8 whatever it holds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvex {

// The text with every character XML cannot carry left out and every byte that
// is not UTF-8 replaced by U+FFFD.
std::string xml_chars(std::string_view s);

// "&", "<", ">", double and single quote as entities ("&" first).
std::string escape(std::string_view s);
void append_escaped(std::string& out, std::string_view s);

// Text as a CDATA section; every "]]>" inside is split over two sections.
std::string cdata(std::string_view text);
void append_cdata(std::string& out, std::string_view text);

// Attribute name and value; an absent or empty value leaves the attribute out.
using AttrList = std::vector<std::pair<const char*, std::optional<std::string>>>;
// The attributes as name="value", escaped, joined by single blanks.
std::string attr(const AttrList& d);

}  // namespace lorvex
