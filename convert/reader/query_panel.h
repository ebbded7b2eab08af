// The parameter panel of a workbook as a positioned query form.
#pragma once

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// Null when the document has no ReportParameterAttr. May add synthesised
// datasets to the map.
QueryPanelPtr _parse_query_panel(xml::Node root, DatasetMap& datasets);

}  // namespace lorvex
