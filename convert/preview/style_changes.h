// Which cells look different in the two panes: the converted grid draws what
// the document holds, and the document holds less than the template (one
// border kind, whole font sizes within bounds, its own alignment rule). Each
// such cell is named with what changed, so a reviewer need not spot it.
#pragma once

#include <string>
#include <vector>

#include "convert/model/model.h"
#include "convert/model/settings.h"
#include "convert/writer/document.h"

namespace lorvex {

struct StyleChange {
  Pos source;     // the cell as read
  Pos converted;  // where the document holds it
  // What changed, aspect by aspect: "对齐 左→居中 · 字号 10.5→11".
  std::string text;
};

// The cells of the source, in row-major order, whose text colour, fill,
// bold/italic, font size, alignment or borders differ between the source pane
// and the converted pane.
std::vector<StyleChange> style_changes(const CellMap& source, const WrittenGrid& written, const Settings& settings);

}  // namespace lorvex
