// The XML text functions of the report document: markup escaping, CDATA
// sections and attribute lists. Each of them leaves out the characters XML 1.0
// does not allow (control characters other than tab, line feed and carriage
// return; U+FFFE and U+FFFF) and writes U+FFFD for every byte that is not part
// of a UTF-8 sequence, so the document is well-formed UTF-8 whatever it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// Whether an attribute with an empty value is written or left out.
enum class IfEmpty { leave_out, write };

// The one way the document writes an attribute: a blank, the name, and the
// value in double quotes, escaped. A value that is empty as written (empty, or
// made only of characters XML cannot carry) leaves the attribute out unless
// if_empty says otherwise.
void append_attr(std::string& out, std::string_view name, std::string_view value,
                 IfEmpty if_empty = IfEmpty::leave_out);
// The same for an optional value: an absent one leaves the attribute out.
template <class Optional>
  requires requires(const Optional& v) {
    v.has_value();
    std::string_view(*v);
  }
void append_attr(std::string& out, std::string_view name, const Optional& value) {
  if (value) append_attr(out, name, std::string_view(*value));
}
void append_attr(std::string& out, std::string_view name, int64_t value);

// Whether append_attr writes the value as it stands (printable ASCII that
// needs no entity), so a writer may copy it without escaping.
bool plain_attr_value(std::string_view value);

}  // namespace lorvex
