// Row heights, column widths and font sizes of the report document.
#pragma once

#include <cstdint>
#include <string>

#include "convert/text/conversion_error.h"

namespace lorvex {

// A divisor of the settings is 0, so no size of the template can be written.
struct ZeroDivisorError : ConversionError {
  using ConversionError::ConversionError;
};

// size / divisor rounded to hundredths (the exact quotient, ties to even), in
// its shortest decimal form with at least one digit after the point.
// Throws ZeroDivisorError for a divisor of 0.
std::string format_length(double size, double divisor);

// Nearest integer of num / divisor, ties to even (as a double: the caller
// clamps); ZeroDivisorError for a divisor of 0.
double round_half_even_div(double num, double divisor);

}  // namespace lorvex
