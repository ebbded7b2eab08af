// Source formulas to VelmoScript expressions.
#pragma once

#include <string_view>

#include "convert/translate/translation.h"

namespace lorvex {

// Translates one formula (without its leading "=") by the fixed rewriting steps;
// names the whitelist does not know are left as written and returned.
Translation translate_expression(std::string_view expr);

}  // namespace lorvex
