// Source SQL with ${...} placeholders to the platform's SQL templates.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "convert/translate/translation.h"

namespace lorvex {

using NameSet = std::set<std::string>;

Translation translate_sql(std::string_view sql, const NameSet& ident_params = {},
                          const NameSet& prequoted_params = {}, const NameSet& date_params = {});

// The parameter names a source SQL text refers to.
NameSet extract_sql_params(std::string_view sql);

}  // namespace lorvex
