// Spreadsheet cell names: columns as letters, rows 1-based.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lorvex {

// 1 gives A, 26 Z, 27 AA; 0 (or less) gives empty text.
std::string col_letter(int64_t col);

// The name of the 0-based position (row, col), such as B3 for (2, 1).
std::string cellref(int64_t row, int64_t col);
// The same name added to out, without a text of its own (the document writer
// names every position of the grid).
void append_cellref(std::string& out, int64_t row, int64_t col);
// The same name written at out, which has room for kCellrefMax bytes; returns
// the end of the name.
inline constexpr std::size_t kCellrefMax = 40;
char* write_cellref(char* out, int64_t row, int64_t col);

// The 1-based column of letters A..ZZ...; nullopt when the text holds anything else.
std::optional<int64_t> col_number(std::string_view letters);

}  // namespace lorvex
