// The overwrite policy named by text.

#include "convert/driver/overwrite_policy.h"

#include <stdexcept>

namespace lorvex {

// Compares the text exactly with three lower-case names, so "Skip" or an empty text matches none
// and ends in the exception.
OverwritePolicy parse_overwrite_policy(std::string_view text) {
  if (text == "overwrite") return OverwritePolicy::overwrite;
  if (text == "skip") return OverwritePolicy::skip;
  if (text == "rename") return OverwritePolicy::rename;
  throw std::invalid_argument("overwrite 应为 overwrite、skip 或 rename");
}

}  // namespace lorvex
