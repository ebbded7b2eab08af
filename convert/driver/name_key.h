// When two output names are one name: on the file systems of macOS and
// Windows, names that differ only in letter case or in Unicode normalisation
// (a precomposed "é" against "e" and a combining accent) open the same file,
// so a run that writes both would keep only one of them there.
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

// The name in composed normal form (NFC) and case-folded; text that is not
// UTF-8 is its own key.
std::string name_key(std::string_view name);

}  // namespace lorvex
