// Parsing a workbook held in memory, for the tests of the reader and those above it.
#pragma once

#include <string>

#include "convert/reader/workbook.h"

namespace lorvex::test {

inline TemplateModel parse(const std::string& xml, const std::string& name = "t") { return parse_cpt_bytes(xml, name); }

}  // namespace lorvex::test
