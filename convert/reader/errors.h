// Failures of reading a template that its callers tell apart.
#pragma once

#include <string>

#include "convert/text/conversion_error.h"

namespace lorvex {

// The file is not well-formed XML (or cannot be decoded in its declared
// encoding). The message is the parser's description with line and column.
struct XmlParseError : ConversionError {
  using ConversionError::ConversionError;
};

// The template's file cannot be read (missing, no permission, a folder).
struct UnreadableTemplate : ConversionError {
  using ConversionError::ConversionError;
};

// A value in the template cannot be read where the conversion needs it (for
// example a cell coordinate that is not an integer).
struct BadTemplateValue : ConversionError {
  using ConversionError::ConversionError;
};

}  // namespace lorvex
