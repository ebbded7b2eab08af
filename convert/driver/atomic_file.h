// Output files that are either whole or not there: every file the converter
// writes goes to a temporary file in the target's folder first and is renamed
// over the target only when it is complete.
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

// Writes bytes to path, replacing any file there in one step. On any failure
// the temporary file is removed, the target keeps what it held before (or
// stays absent), and std::runtime_error names the target.
void write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace lorvex
