// The pattern of a cell name in a formula.

#include "convert/text/cell_name_pattern.h"

namespace lorvex {

std::string column_letters_pattern(ColumnLetters letters) {
  switch (letters) {
    case ColumnLetters::capitals_up_to_two: return "[A-Z]{1,2}+";
    case ColumnLetters::up_to_two: return "[A-Za-z]{1,2}+";
    case ColumnLetters::any: break;
  }
  return "[A-Za-z]++";
}

std::string cell_name_pattern(ColumnLetters letters) {
  return column_letters_pattern(letters) + std::string(kRowDigitsPattern);
}

}  // namespace lorvex
