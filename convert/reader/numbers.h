// Reading numbers from attribute text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lorvex {

// An optional sign and decimal digits; surrounding white space only when
// allow_space. Values beyond ±2^62 count as unreadable.
std::optional<int64_t> parse_whole_number(std::string_view s, bool allow_space = false);

// The two low bits (bold 1, italic 2) of a whole number (an optional "-" and
// ASCII digits) of any length, negative values in two's complement; nullopt for
// any other text.
std::optional<unsigned> low_style_bits(std::string_view s);

// A decimal floating-point number: optional sign, digits (grouped by single
// underscores or not) with an optional point and exponent, or "inf",
// "infinity" and "nan" in any case; surrounding white space allowed; nullopt
// when unreadable.
std::optional<double> parse_decimal(std::string_view s);

}  // namespace lorvex
