// How a finding quotes a piece of the template: on one line and short.
#pragma once

#include <string>
#include <string_view>

namespace lorvex {

// Runs of white space made one blank, at most 60 characters, "…" when cut.
std::string shown_source_text(std::string_view text);

}  // namespace lorvex
