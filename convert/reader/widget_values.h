// The values a query widget starts with: fixed texts, formulas, dates the
// designer stores as epoch milliseconds, and the lists multi-value widgets join.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/model/model.h"
#include "convert/text/xml_view.h"
#include "convert/translate/translation.h"

namespace lorvex {

// A widget's starting value as the designer stores it in an O element.
struct WidgetValue {
  OptText text;  // the value; for a formula its translation
  bool expr = false;
  std::string formula;  // a formula's source, without its leading "="
  Translation translation;  // a formula's translation, with what it could not map
  std::optional<int64_t> epoch_ms;  // a fixed date: milliseconds since 1970 (t="Date")
};

// The value an O element holds; an empty node gives no value.
WidgetValue read_widget_value(xml::Node o);
// The O element of the widget's first widgetValue child; empty without one.
xml::Node widget_value_element(xml::Node inner);

// Hours the designer's dates are read in: the time zone is not stored, and
// the designer's home zone is UTC+8.
inline constexpr int64_t kDesignerUtcOffsetHours = 8;

// A date of epoch milliseconds written in a date pattern of the designer
// (yyyy, yy, MM, M, dd, d, HH, H, hh, h, mm, m, ss, s, SSS, a, quoted text),
// read in the designer's zone.
std::string format_epoch_date(int64_t epoch_ms, std::string_view pattern);
// The full date and time of epoch milliseconds in the designer's zone
// (yyyy-MM-dd HH:mm:ss, with .SSS when the milliseconds are not 0).
std::string full_epoch_date(int64_t epoch_ms);
// Whether the pattern leaves out a part of the time of day that the value has
// (its hour, minute, second or millisecond is not 0 and the pattern has no
// letter for it).
bool pattern_drops_time(int64_t epoch_ms, std::string_view pattern);

// The values a multi-value widget's default names: the text split at every
// occurrence of the delimiter (the designer's backslash-escaped quotes read
// as quotes first).
std::vector<std::string> split_multi_value(std::string_view text, std::string_view delimiter);

}  // namespace lorvex
