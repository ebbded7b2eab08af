// What a run does with a document of the name it is about to write.
#pragma once

#include <string_view>

namespace lorvex {

// overwrite: the documents of earlier runs are replaced; skip: an existing
// document is left alone and its template not converted; rename: the new
// document is written beside it under the first untaken name.
enum class OverwritePolicy { overwrite, skip, rename };

// The policy a caller names ("overwrite", "skip" or "rename"); throws
// std::invalid_argument, naming the three, for any other text.
OverwritePolicy parse_overwrite_policy(std::string_view text);

}  // namespace lorvex
