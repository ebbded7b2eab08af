// Names made of segments: a path's folders and file name, a dotted class name.
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

// The text after the last sep, all of it when there is none: the file name of
// a path ('/'), the simple name of a dotted class name ('.').
inline std::string last_segment(std::string_view s, char sep) {
  const std::size_t cut = s.rfind(sep);
  return std::string(cut == std::string_view::npos ? s : s.substr(cut + 1));
}

// The text up to and including the last sep, empty when there is none: the
// folder of a path as written, ready for a name to be added.
inline std::string before_last_segment(std::string_view s, char sep) {
  const std::size_t cut = s.rfind(sep);
  return std::string(cut == std::string_view::npos ? std::string_view() : s.substr(0, cut + 1));
}

}  // namespace lorvex
