// The one base type of the failures that stop the conversion of a template.
#pragma once

#include <stdexcept>

namespace lorvex {

// A template cannot be converted (not well-formed, an unreadable value, a grid
// too large, a pattern past its limits). Which of these end a run and which
// become a failed row is decided in one place: rows_after_failure in the
// driver; a file that is not well-formed becomes its row inside convert_one.
struct ConversionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace lorvex
