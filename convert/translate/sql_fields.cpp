#include "convert/translate/sql_fields.h"

namespace lorvex {

std::vector<std::string> fields_from_sql(std::string_view) { return {}; }

std::optional<std::string> _col_output_name(std::string_view) { return std::nullopt; }

}  // namespace lorvex
