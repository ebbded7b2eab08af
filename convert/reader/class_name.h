// The simple name of a template's class attribute ("com.fr.form.ui.TextEditor"
// gives "TextEditor").
#pragma once

#include <string>
#include <string_view>

#include "convert/text/segments.h"

namespace lorvex {

inline std::string simple_class_name(std::string_view dotted) { return last_segment(dotted, '.'); }

}  // namespace lorvex
