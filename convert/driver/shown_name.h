// Names taken from file and sheet names, which may hold control characters
// (a newline in a file name): where a name is shown to a person it must stay
// on its line, and where it names a file it must be harmless.
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

// The text with every control character (U+0000 to U+001F, U+007F to U+009F)
// written as an escape: \n, \r and \t, the others as \xHH or \u00HH.
std::string escape_controls(std::string_view text);

// The text with every control character replaced by "_".
std::string controls_to_underscore(std::string_view text);

}  // namespace lorvex
