#include "convert/translate/guards.h"

namespace lorvex {

std::string guard_zero_division(std::string_view expr) { return std::string(expr); }

std::string wrap_date_params_in_concat(std::string_view text, const DateFormatMap&) { return std::string(text); }

}  // namespace lorvex
