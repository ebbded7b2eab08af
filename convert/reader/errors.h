// Failures of reading a template that its callers tell apart.
#pragma once

#include <stdexcept>
#include <string>

namespace lorvex {

// The file is not well-formed XML (or cannot be decoded in its declared
// encoding). The message is the parser's description with line and column.
struct XmlParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value in the template cannot be read where the conversion needs it (for
// example a cell coordinate that is not an integer).
struct ValueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace lorvex
