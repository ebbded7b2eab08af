// The name a sheet's output files get from its (untrusted) sheet name.
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

// Text usable in a file name: every run of characters other than word
// characters, CJK ideographs, parentheses (ASCII and full-width) and "-" becomes
// one "_"; "_" is stripped from both ends; an empty result is "sheet".
std::string safe_name(std::string_view s);

}  // namespace lorvex
