// Which cells count as content for tidying, trimming and grid preparation.
#pragma once

#include "convert/model/model.h"

namespace lorvex {

inline bool is_content(const Cell& cell) { return cell.kind != CellKind::empty; }

}  // namespace lorvex
