// The finding text for a call translated with a different meaning.

#include "convert/translate/translation.h"

#include "convert/text/utf8.h"

namespace lorvex {

std::string meaning_change_message(const MeaningChange& change) {
  std::string shown(utf8::prefix(change.call, 50));
  if (utf8::length(change.call) > 50) shown += "…";
  return "公式 " + shown + " 与源公式语义不同:" + change.what;
}

}  // namespace lorvex
