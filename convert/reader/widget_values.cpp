// The values a query widget starts with.

#include "convert/reader/widget_values.h"

#include <algorithm>

#include "convert/reader/numbers.h"
#include "convert/text/utf8.h"
#include "convert/translate/expression.h"

namespace lorvex {

// Reads a widget's starting value from its O element and writes epoch milliseconds as text in the
// designer's date patterns. A formula is translated while it is read; a date keeps its stored text
// next to the parsed milliseconds. Formatting and the check for lost time parts share one calendar
// conversion and one pattern scanner, so they agree on the zone and on what is quoted. No state is
// kept between calls.
xml::Node widget_value_element(xml::Node inner) {
  xml::Node value = xml::first_child(inner, "widgetValue");
  return value ? xml::first_child(value, "O") : xml::Node();
}

WidgetValue read_widget_value(xml::Node o) {
  WidgetValue out;
  if (!o) return out;
  // Tested before the date type, so a formula never gets epoch_ms, whatever its t attribute says.
  if (utf8::contains(xml::attr_view(o, "class"), "Formula")) {
    xml::Node attrs = xml::first_child(o, "Attributes");
    std::string text = utf8::trim(xml::whole_text(attrs ? attrs : o));
    // Drops every leading "=", so "==A1" gives "A1". A text of nothing but "=" becomes an empty
    // formula that is still marked as an expression.
    std::size_t eq = text.find_first_not_of('=');
    out.formula = utf8::trim(eq == std::string::npos ? std::string_view() : std::string_view(text).substr(eq));
    out.translation = translate_expression(out.formula);
    out.text = out.translation.text;
    out.expr = true;
    return out;
  }
  out.text = utf8::trim(xml::whole_text(o));
  // A date whose text is no whole number leaves epoch_ms empty and keeps the text.
  if (xml::attr_view(o, "t") == "Date") out.epoch_ms = parse_whole_number(*out.text);
  return out;
}

namespace {

constexpr int64_t kMsPerDay = 86'400'000;

struct DateParts {
  int64_t year = 1970;
  int64_t month = 1;
  int64_t day = 1;
  int64_t hour = 0;
  int64_t minute = 0;
  int64_t second = 0;
  int64_t milli = 0;
};

// C++ division rounds toward zero, which would put moments before 1970 on the wrong day: -1 /
// 86400000 is 0, while the floor is -1.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The calendar date of a day count from 1970-01-01 (proleptic Gregorian).
void civil_from_days(int64_t z, DateParts& d) {
  // Counts from 1 March of year 0 instead, which puts the leap day at the end of a year. Day 0
  // becomes 719468: era 4, year 369 of it, day 306, and so 1 January 1970.
  z += 719468;
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days first, so that dividing by 365 gives a year from 0 to 399 within the
  // 400-year era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d.day = doy - (153 * mp + 2) / 5 + 1;
  d.month = mp < 10 ? mp + 3 : mp - 9;
  // Years run from March here, so January and February belong to the next calendar year.
  d.year = yoe + era * 400 + (d.month <= 2 ? 1 : 0);
}

DateParts parts_of(int64_t epoch_ms) {
  // Far beyond any calendar a report uses; kept in range so the sums below cannot overflow.
  constexpr int64_t kLimit = int64_t{1} << 52;
  // The zone is added to the instant itself, so the parts below are local time: 0 reads as
  // 1970-01-01 08:00:00.
  epoch_ms = std::clamp(epoch_ms, -kLimit, kLimit) + kDesignerUtcOffsetHours * 3'600'000;
  DateParts d;
  const int64_t days = floor_div(epoch_ms, kMsPerDay);
  // Never negative thanks to the floored day: a local time of -1 ms is day -1 with 86399999 left,
  // the last millisecond of 1969.
  int64_t rest = epoch_ms - days * kMsPerDay;
  civil_from_days(days, d);
  d.hour = rest / 3'600'000;
  rest %= 3'600'000;
  d.minute = rest / 60'000;
  rest %= 60'000;
  d.second = rest / 1000;
  d.milli = rest % 1000;
  return d;
}

std::string padded(int64_t v, std::size_t width) {
  // The sign is not counted in the width, so -5 at width 4 gives "-0005". Longer numbers are not
  // cut.
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return v < 0 ? "-" + digits : digits;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Calls on_letters(letter, count) for every run of one pattern letter and
// on_text(text) for everything else; quoted text ('' is a quote) is text.
template <class OnLetters, class OnText>
void walk_pattern(std::string_view pattern, OnLetters&& on_letters, OnText&& on_text) {
  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '\'') {
      std::string text;
      std::size_t j = i + 1;
      // Two quotes in a row outside quoted text stand for one quote; j then points at the second,
      // so both are skipped.
      bool doubled = j < pattern.size() && pattern[j] == '\'';
      if (doubled) {
        text = "'";
        j = i + 1;
      } else {
        // Runs to the closing quote. Without one, the rest of the pattern is taken as text and the
        // outer loop ends.
        for (; j < pattern.size(); ++j) {
          if (pattern[j] != '\'') {
            text += pattern[j];
          } else if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
            text += '\'';
            ++j;
          } else {
            break;
          }
        }
      }
      on_text(text);
      i = j + 1;
      continue;
    }
    std::size_t end = i + 1;
    if (is_ascii_letter(c)) {
      while (end < pattern.size() && pattern[end] == c) ++end;
      on_letters(c, end - i);
    } else {
      // Passes one byte at a time; a multi-byte character comes out whole because its bytes are
      // appended in order.
      on_text(pattern.substr(i, 1));
    }
    i = end;
  }
}

std::string field_text(const DateParts& d, char letter, std::size_t count) {
  switch (letter) {
    case 'y':
      // The second remainder keeps years before 0 in range: -1 gives 99. Any count other than 2 is
      // a minimum width, so "y" writes 2024 in full.
      return count == 2 ? padded(((d.year % 100) + 100) % 100, 2) : padded(d.year, count);
    case 'M':
      // Capped at two digits, so "MMM" writes March as "03" and not as a name.
      return padded(d.month, std::min<std::size_t>(count, 2));
    case 'd':
      return padded(d.day, count);
    case 'H':
      return padded(d.hour, count);
    case 'h':
      // Hours 0 and 12 both show as 12, and 13 shows as 1.
      return padded(d.hour % 12 == 0 ? 12 : d.hour % 12, count);
    case 'm':
      return padded(d.minute, count);
    case 's':
      return padded(d.second, count);
    case 'S':
      return padded(d.milli, count);
    case 'a':
      return d.hour < 12 ? "AM" : "PM";
    default:
      // Letters without a case here are written as they stand: "EEE" stays "EEE".
      return std::string(count, letter);
  }
}

}  // namespace

std::string format_epoch_date(int64_t epoch_ms, std::string_view pattern) {
  const DateParts d = parts_of(epoch_ms);
  std::string out;
  walk_pattern(
      pattern, [&](char letter, std::size_t count) { out += field_text(d, letter, count); },
      [&](std::string_view text) { out += text; });
  return out;
}

std::string full_epoch_date(int64_t epoch_ms) {
  return format_epoch_date(epoch_ms, parts_of(epoch_ms).milli ? "yyyy-MM-dd HH:mm:ss.SSS" : "yyyy-MM-dd HH:mm:ss");
}

bool pattern_drops_time(int64_t epoch_ms, std::string_view pattern) {
  bool hour = false, minute = false, second = false, milli = false;
  walk_pattern(
      pattern,
      [&](char letter, std::size_t) {
        hour = hour || letter == 'H' || letter == 'h' || letter == 'k' || letter == 'K';
        minute = minute || letter == 'm';
        second = second || letter == 's';
        milli = milli || letter == 'S';
      },
      [](std::string_view) {});
  const DateParts d = parts_of(epoch_ms);
  // A part that is 0 is not lost: 08:00 under "yyyy-MM-dd HH" gives false, 08:30 gives true.
  // Letters inside quotes do not count as shown.
  return (!hour && d.hour) || (!minute && d.minute) || (!second && d.second) || (!milli && d.milli);
}

std::vector<std::string> split_multi_value(std::string_view text, std::string_view delimiter) {
  // Unescaped before the split, so a delimiter containing quotes can match: a\',\'b with the
  // delimiter ',' gives a and b.
  const std::string plain = utf8::replace_all(utf8::replace_all(text, "\\'", "'"), "\\\"", "\"");
  std::vector<std::string> values;
  // An empty delimiter would match at the same place forever and the loop below would not end.
  if (delimiter.empty()) {
    values.push_back(plain);
    return values;
  }
  std::size_t from = 0;
  while (true) {
    const std::size_t at = plain.find(delimiter, from);
    // Empty pieces are kept: "a,,b" split at "," gives three values, and an empty text gives one
    // empty value.
    values.push_back(plain.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + delimiter.size();
  }
  return values;
}

}  // namespace lorvex
