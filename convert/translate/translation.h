// The result of translating one formula or SQL text.
#pragma once

#include <compare>
#include <set>
#include <string>
#include <string_view>

namespace lorvex {

// A call whose translation means something else than the source for some
// inputs, because the target has no way to say what the source says.
struct MeaningChange {
  // The source call with its literals, as the translation met it: the earlier
  // rewrites (cell braces, "$$$", "=", date calls) applied, function names not
  // yet mapped.
  std::string call;
  std::string what;  // what the translation does differently
  friend auto operator<=>(const MeaningChange&, const MeaningChange&) = default;
};

struct Translation {
  std::string text;
  std::set<std::string> unmapped;  // source function names left unmapped, as written
  std::set<MeaningChange> changed;  // calls translated with a different meaning
};

// The finding text for one changed call: "公式 <call> 与源公式语义不同:<what>",
// the call cut to 50 characters like every formula a finding shows.
std::string meaning_change_message(const MeaningChange& change);

// The finding text for a formula that calls functions the translation could
// not map: "公式含未映射函数 <names>,需复核/AI:<translation>", the names in
// code-point order joined by "、", the translation cut to 50 characters.
std::string unmapped_functions_message(const std::set<std::string>& names, std::string_view translated);

}  // namespace lorvex
