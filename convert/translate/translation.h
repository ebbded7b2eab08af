// The result of translating one formula or SQL text.
#pragma once

#include <set>
#include <string>

namespace lorvex {

struct Translation {
  std::string text;
  std::set<std::string> unmapped;  // source function names left unmapped, as written
};

}  // namespace lorvex
