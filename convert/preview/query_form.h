// The query form of the converted report, drawn at its widgets' positions.
#pragma once

#include <string>
#include <unordered_map>

#include "convert/model/model.h"
#include "convert/preview/marks.h"

namespace lorvex {

// Appends the form (nothing for a panel without components); widgets are
// anchored as "q-" and their id, and outlined by the findings that name them.
void append_query_form(std::string& out, const QueryPanel& query,
                       const std::unordered_map<std::string, CellMark>& marks);

// The widget kind shown to a reviewer (下拉框, 日期, …).
const char* widget_kind_name(const std::string& type);

}  // namespace lorvex
