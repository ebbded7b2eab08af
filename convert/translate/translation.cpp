// The finding text for a call translated with a different meaning.

#include "convert/translate/translation.h"

#include "convert/text/join.h"
#include "convert/text/utf8.h"

namespace lorvex {

std::string meaning_change_message(const MeaningChange& change) {
  std::string shown(utf8::prefix(change.call, 50));
  if (utf8::length(change.call) > 50) shown += "…";
  return "公式 " + shown + " 与源公式语义不同:" + change.what;
}

std::string unmapped_functions_message(const std::set<std::string>& names, std::string_view translated) {
  std::string shown(utf8::prefix(translated, 50));
  if (utf8::length(translated) > 50) shown += "…";
  return "公式含未映射函数 " + join(names, "、") + ",需复核/AI:" + shown;
}

}  // namespace lorvex
