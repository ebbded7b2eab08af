// The last segment of a dotted name, such as the simple name of a template's
// class attribute ("com.fr.form.ui.TextEditor" gives "TextEditor").
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

inline std::string last_segment(std::string_view s, char sep = '.') {
  std::size_t cut = s.rfind(sep);
  return std::string(cut == std::string_view::npos ? s : s.substr(cut + 1));
}

}  // namespace lorvex
