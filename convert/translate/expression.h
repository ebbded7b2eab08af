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
extern const NameTable FR_SAFE;
// Source functions accepted under another target name.
extern const NameTable FR_RENAME;
// The whitelist: both tables together.
extern const NameTable FR_ACCEPT;

// Translates one formula (without its leading "=") by the fixed rewriting steps;
// names the whitelist does not know are left as written and returned. Accepts
// any bytes: text that is not UTF-8 is sanitised first.
Translation translate_expression(std::string_view expr);

// The single steps, on text whose literals are stashed (valid UTF-8); exposed
// for tests.
std::string _unbrace_cells(std::string_view s);
std::string _double_equals(std::string_view s);
std::string _rewrite_date_in_month(std::string_view s);
std::string _rewrite_date_in_quarter(std::string_view s);
std::string _rewrite_date_delta(std::string_view s);
std::string _rewrite_today(std::string_view s);
std::string _rewrite_format(std::string_view s, const std::vector<std::string>& literals);
std::string _rewrite_roundup(std::string_view s);
std::string _apply_whitelist(std::string_view s, std::set<std::string>& unmapped);

}  // namespace lorvex
