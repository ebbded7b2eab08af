// The parameter panel of a workbook as a positioned query form.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// Widget kinds (last segment of the inner widget's class) to component types.
extern const OrderedMap<std::string, std::string> kWidgetTypes;

// Null when the document has no ReportParameterAttr. Widgets placed freely
// and widgets placed in the cells of an older grid panel are read alike. May
// add synthesised datasets to the map. Throws BadTemplateValue when a
// BoundsAttr coordinate is not a decimal number.
std::shared_ptr<QueryPanel> parse_query_panel(xml::Node root, DatasetMap& datasets);

// The attribute attr_name of el's first direct child tag; nullopt when either is missing.
OptText child_attr(xml::Node el, std::string_view tag, const char* attr_name);
// The trimmed whole text of el's first direct child tag; nullopt without one.
OptText child_text(xml::Node el, std::string_view tag);
// The position of a BoundsAttr element (x 0, y 0, width 120, height 28 for
// whatever is missing), each value truncated toward zero. Throws BadTemplateValue for
// a value that is not a decimal number (or too large to be a pixel position).
Position widget_bounds(xml::Node b);
// True when an event handler of the widget carries script that is not empty,
// "null" or commented out on its first line.
bool has_real_js(xml::Node inner);
// The trimmed whole text of the first widgetValue child; nullopt without one.
OptText widget_text(xml::Node inner);

}  // namespace lorvex
