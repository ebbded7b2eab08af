// Texts joined by a separator, as findings list names.
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

// The texts in order with sep between them. Until some text has been written
// an empty one adds no separator, so empty texts at the front leave no trace.
template <class Texts>
std::string join(const Texts& texts, std::string_view sep) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += sep;
    out += text;
  }
  return out;
}

}  // namespace lorvex
