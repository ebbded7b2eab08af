// What some recorded cell values mean wherever they are used: the source's
// colour numbers and the aggregates that yield numbers.
#pragma once

#include <set>
#include <string>

#include "convert/model/model.h"

namespace lorvex {

// A signed 32-bit ARGB colour in decimal text as "#RRGGBB"; nullopt for absent,
// unreadable text and -1 (the default colour).
OptText colour_to_hex(const OptText& val);

// A style's text colour as "#RRGGBB". Unlike fills and borders, the designer
// writes the default text colour by leaving the colour out, so -1 here is what
// ARGB says it is: opaque white (white headings on dark fills).
OptText text_colour_to_hex(const OptText& val);

// The aggregates whose result is a number (a cell showing one is right-aligned
// and does not expand).
extern const std::set<std::string> kNumericAggregates;
bool is_numeric_aggregate(const SparseText& agg);

}  // namespace lorvex
