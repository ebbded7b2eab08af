// Conditional highlights to render items.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// The source's comparison codes of structured conditions ("0" to "5") to
// VelmoScript operators.
extern const OrderedMap<std::string, std::string> kComparisonOperators;

// Converts each Highlight of the list into a render item of the cell, or reports it.
void parse_highlights(xml::Node hlist, Cell& cell, IssueList& issues);

// A non-formula Condition as (expression, assumed): an empty list condition is
// ("true", false); a comparison of the cell's own value with a literal is
// ("$$value <op> <literal>", true). nullopt for anything else.
std::optional<std::pair<std::string, bool>> structured_cond_expr(xml::Node cond);

// "cell", "row" or "column" from the action's Scope child.
std::string hl_scope(xml::Node action);

// The restyling a HighlightAction applies, or nullopt for an action of another
// kind or one without a usable colour.
std::optional<RenderContent> parse_hl_action(xml::Node action);

}  // namespace lorvex
