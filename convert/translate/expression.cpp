#include "convert/translate/expression.h"

namespace lorvex {

Translation translate_expression(std::string_view expr) { return Translation{std::string(expr), {}}; }

}  // namespace lorvex
