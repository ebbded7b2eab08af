// Small templates for the preview's tests, and reading a page back as XML.
#pragma once

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "support/test_support.h"

namespace lorvex::test {

// tests/convert/preview/sales_preview.cpt: a sales table with a title over two
// of three columns (widened), a merged header A2:B2, a red header cell C2, a
// data band in row 3, a total whose formula calls an unknown function (a
// degraded finding at C4), a note far right at F5 (moved into the table), the
// empty columns D and E (trimmed), and a query panel whose drop-down carries
// a script (a manual finding on the widget).
inline std::string preview_template() {
  return read_file(std::string(LORVEX_SOURCE_DIR) + "/tests/convert/preview/sales_preview.cpt");
}

// The page as an XML document; fails the test when it is not well-formed.
inline void load_page(pugi::xml_document& doc, const std::string& html) {
  pugi::xml_parse_result ok = doc.load_string(html.c_str(), pugi::parse_default);
  ASSERT_TRUE(ok) << ok.description() << " at " << ok.offset << ": " << html.substr(ok.offset > 60 ? ok.offset - 60 : 0, 160);
}

inline pugi::xml_node by_id(const pugi::xml_document& doc, const std::string& id) {
  return doc.select_node(("//*[@id='" + id + "']").c_str()).node();
}

// The element's classes, space-separated, with blanks around for whole-word tests.
inline std::string classes(pugi::xml_node n) { return " " + std::string(n.attribute("class").value()) + " "; }
inline bool has_class(pugi::xml_node n, const std::string& c) {
  return classes(n).find(" " + c + " ") != std::string::npos;
}

// All text inside an element.
inline std::string text_of(pugi::xml_node n) {
  std::string out;
  for (pugi::xpath_node d : n.select_nodes(".//text()")) out += d.node().value();
  return out;
}

}  // namespace lorvex::test
