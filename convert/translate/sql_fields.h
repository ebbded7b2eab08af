// Output column names of a dataset's SELECT list, all or nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

std::vector<std::string> fields_from_sql(std::string_view sql);
std::optional<std::string> col_output_name(std::string_view col);

}  // namespace lorvex
