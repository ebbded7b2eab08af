// The one base type of the failures that stop the conversion of a template.
#pragma once

#include <stdexcept>

namespace lorvex {

// A template cannot be converted (not well-formed, unreadable, an unreadable
// value, a grid too large, a pattern past its limits, a file of it that
// cannot be written). Which of these end a run and which become a failed row
// is decided in one place: failed_row in the driver (template_failure.h).
struct ConversionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace lorvex
