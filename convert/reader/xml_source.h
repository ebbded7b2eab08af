// Parsing template bytes into a pugixml document, honouring the document's
// encoding declaration.
#pragma once

#include <pugixml.hpp>
#include <string>

namespace lorvex {

// Parses the bytes (from memory; entities are never expanded and no DTD is read).
// UTF-8, UTF-16, UTF-32 and Latin-1 are read by pugixml; any other declared
// encoding is converted to UTF-8 with iconv first. Throws XmlParseError for a
// document that is not well-formed, cannot be decoded, or declares an encoding
// iconv does not know.
void parse_xml_bytes(std::string bytes, pugi::xml_document& doc);

// Whether a template of this many bytes is large enough that its memory is
// worth giving back while it is read. Below that, handing back a subtree costs
// more time than holding the whole document to the end.
bool is_large_template(std::size_t bytes);

}  // namespace lorvex
