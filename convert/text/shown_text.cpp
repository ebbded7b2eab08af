// How a finding quotes a piece of the template.

#include "convert/text/shown_text.h"

#include "convert/text/utf8.h"

namespace lorvex {

namespace {

constexpr std::size_t kShownLength = 60;

}  // namespace

std::string shown_source_text(std::string_view text) {
  std::string flat;
  bool blank = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const char32_t cp = utf8::decode(text, i);
    if (utf8::is_space(cp)) {
      // The blank is only noted here and written before the next visible character, so white space
      // at either end vanishes: " a \n b " becomes "a b".
      blank = !flat.empty();
      continue;
    }
    if (blank) flat += ' ';
    blank = false;
    flat.append(text.substr(start, i - start));
  }
  // Lengths count code points, so the cut never splits a multi-byte character.
  std::string shown(utf8::prefix(flat, kShownLength));
  if (utf8::length(flat) > kShownLength) shown += "…";
  return shown;
}

}  // namespace lorvex
