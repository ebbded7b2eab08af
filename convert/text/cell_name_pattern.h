// The pattern of a cell name in a formula: column letters, then row digits.
// Which letters a step accepts differs (a name the designer writes into a
// formula, a name a reader may type in either case, a name past column ZZ), so
// the pattern takes them; every other part is the same everywhere.
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

enum class ColumnLetters {
  capitals_up_to_two,  // A to ZZ in capitals, as the designer writes them
  up_to_two,           // A to ZZ in either case
  any,                 // any number of letters in either case
};

// The column letters as a possessive pattern piece, without a group.
std::string column_letters_pattern(ColumnLetters letters);

// The row digits as a possessive pattern piece, without a group.
inline constexpr std::string_view kRowDigitsPattern = "[0-9]++";

// A whole cell name: column_letters_pattern, then kRowDigitsPattern.
std::string cell_name_pattern(ColumnLetters letters);

}  // namespace lorvex
