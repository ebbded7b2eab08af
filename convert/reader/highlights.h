// Conditional highlights to render items.
#pragma once

#include <optional>
#include <utility>

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// Converts each Highlight of the list into a render item of the cell, or reports it.
void _parse_highlights(xml::Node hlist, Cell& cell, IssueList& issues);

}  // namespace lorvex
