// Cell styles of the workbook's style list.
#pragma once

#include "convert/model/cell_values.h"
#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// One Style element of the workbook's style list as a record.
Style parse_style(xml::Node st);

}  // namespace lorvex
