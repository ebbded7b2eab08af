// Guards for translated expressions: cell-by-cell divisions and date
// parameters joined to text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvex {

// Parameter name (without "$") to date pattern, in the caller's order.
using DateFormatMap = std::vector<std::pair<std::string, std::string>>;

std::string guard_zero_division(std::string_view expr);
std::string wrap_date_params_in_concat(std::string_view text, const DateFormatMap& date_fmt);

}  // namespace lorvex
