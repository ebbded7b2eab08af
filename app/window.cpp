// The window the desktop program shows.

#include "app/window.h"

namespace lorvex {

// Takes the patterns from the last parentheses when these end the text, trailing spaces aside: "X
// (*.a; *.b)" gives "*.a" and "*.b". Empty pieces between separators are skipped, and a text
// without patterns gets "*.*".
FileType parse_file_type(const std::string& text) {
  FileType type;
  type.label = text;
  std::size_t close = text.find_last_not_of(' ');
  std::size_t open = text.rfind('(');
  if (close != std::string::npos && text[close] == ')' && open != std::string::npos && open < close) {
    std::string inner = text.substr(open + 1, close - open - 1);
    std::size_t start = 0;
    while (start <= inner.size()) {
      std::size_t end = inner.find_first_of("; ", start);
      if (end == std::string::npos) end = inner.size();
      if (end > start) type.patterns.push_back(inner.substr(start, end - start));
      start = end + 1;
    }
  }
  if (type.patterns.empty()) type.patterns.push_back("*.*");
  return type;
}

}  // namespace lorvex
