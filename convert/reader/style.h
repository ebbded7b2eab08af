// Cell styles and the source's colour numbers.
#pragma once

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// One Style element of the workbook's style list as a record.
Style _parse_style(xml::Node st);

// A signed 32-bit ARGB colour in decimal text as "#RRGGBB"; nullopt for absent,
// unreadable text and -1 (the default colour).
OptText fr_color_to_hex(const OptText& val);

}  // namespace lorvex
