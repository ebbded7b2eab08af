// Row heights, column widths and font sizes of the report document.
#pragma once

#include <cstdint>
#include <string>

namespace lorvex {

// size / divisor rounded to hundredths (the exact quotient, ties to even), in
// its shortest decimal form with at least one digit after the point.
// Throws std::domain_error for a divisor of 0.
std::string format_length(double size, double divisor);

// Nearest integer of num / divisor, ties to even (as a double: the caller clamps).
double round_half_even_div(double num, double divisor);

}  // namespace lorvex
