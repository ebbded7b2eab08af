// What a dataset cell asks of its column beyond the binding and the aggregate:
// a filter, a display formula, a sort, a top-N selection or a custom grouping.
// The document has no place for any of them, so each becomes a finding.
#pragma once

#include <string>

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// Appends one manual finding per setting of the cell's content element and its
// Expand element (either may be empty), in the order filter, display formula,
// sort, top-N, custom grouping.
void report_column_settings(xml::Node content, xml::Node expand, const Cell& cell, IssueList& issues);

// A condition element written as one line of text: comparisons as
// "name op value", lists joined with and / or, formulas as written.
std::string condition_text(xml::Node cond);

}  // namespace lorvex
