#include "convert/translate/sql.h"

namespace lorvex {

Translation translate_sql(std::string_view sql, const NameSet&, const NameSet&, const NameSet&) {
  return Translation{std::string(sql), {}};
}

NameSet extract_sql_params(std::string_view) { return {}; }

}  // namespace lorvex
