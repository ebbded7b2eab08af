// Source formulas to VelmoScript expressions.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "convert/translate/translation.h"

namespace lorvex {

using NameTable = std::map<std::string, std::string, std::less<>>;

// Functions both languages have, by lower-case source name, to the target name.
extern const NameTable kSameNameFunctions;
// Source functions accepted under another target name.
extern const NameTable kRenamedFunctions;
// The whitelist: both tables together.
extern const NameTable kAcceptedFunctions;

// Translates one formula (without its leading "=") by the fixed rewriting steps;
// names the whitelist does not know are left as written and returned. Accepts
// any bytes: text that is not UTF-8 is sanitised first.
Translation translate_expression(std::string_view expr);

}  // namespace lorvex
