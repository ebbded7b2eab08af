// Spreadsheet cell names.

#include "convert/model/cellname.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace lorvex {

// Turns column numbers into letters and back in a base 26 that has no zero digit, hence the 1
// taken off before each division. The functions for whole cell names all end in write_cellref and
// take 0-based positions, while those for columns alone count from 1.
std::string col_letter(int64_t col) {
  std::string out;
  while (col > 0) {
    int64_t rem = (col - 1) % 26;
    out.push_back(static_cast<char>('A' + rem));
    col = (col - 1) / 26;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::string cellref(int64_t row, int64_t col) {
  std::string out;
  append_cellref(out, row, col);
  return out;
}

char* write_cellref(char* out, int64_t row, int64_t col) {
  char letters[16];
  char* start = letters + sizeof letters;
  // Filled from the back, last letter first: col 27 gives n = 28, so B, then n = 1, so A: AB.
  for (int64_t n = col + 1; n > 0; n = (n - 1) / 26) *--start = static_cast<char>('A' + (n - 1) % 26);
  const std::size_t count = static_cast<std::size_t>(letters + sizeof letters - start);
  std::memcpy(out, start, count);
  return std::to_chars(out + count, out + count + 24, row + 1).ptr;
}

void append_cellref(std::string& out, int64_t row, int64_t col) {
  char text[kCellrefMax];
  out.append(text, write_cellref(text, row, col));
}

std::optional<int64_t> col_number(std::string_view letters) {
  // Twelve letters stay below 10^17, so n cannot overflow.
  if (letters.empty() || letters.size() > 12) return std::nullopt;
  int64_t n = 0;
  for (char ch : letters) {
    if (ch < 'A' || ch > 'Z') return std::nullopt;
    n = n * 26 + (ch - 'A' + 1);
  }
  return n;
}

}  // namespace lorvex
