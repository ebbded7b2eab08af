// Text the translators can work on: invalid UTF-8 in a template's formula or
// SQL becomes U+FFFD first, so no pattern ever sees a broken sequence.
#pragma once

#include <string>
#include <string_view>

#include "convert/text/utf8.h"

namespace lorvex {

inline std::string valid_utf8(std::string_view s) { return utf8::sanitize(std::string(s)); }

}  // namespace lorvex
