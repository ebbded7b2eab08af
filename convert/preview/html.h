// Text written into the preview pages. Everything a template supplies passes
// through here, so no template can add markup or script to a page, and every
// page stays valid UTF-8 and well-formed as XML.
#pragma once

#include <string>
#include <string_view>

namespace lorvex::html {

// Text content: invalid UTF-8 replaced by U+FFFD, control characters other
// than tab and line breaks dropped, and "&", "<", ">", the double and the single
// quote written as entities.
void append_text(std::string& out, std::string_view s);
std::string text(std::string_view s);

// An attribute value (for double quotes): as append_text, and tab and line
// breaks as character references, so hover texts keep their lines.
void append_attr(std::string& out, std::string_view s);

// A relative link to a file below the page's folder: every byte outside the
// unreserved characters and "/" percent-encoded, so any file name, valid
// UTF-8 or not, gives an ASCII link.
std::string href(std::string_view path);

// A family name for a CSS string: only letters, digits, blanks, "-" and "_"
// are kept, so the name can neither end the string nor the style sheet.
std::string css_family(std::string_view family);

}  // namespace lorvex::html
