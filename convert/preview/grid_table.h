// One pane of the preview: a sheet's grid drawn as an HTML table, with merged
// cells, sizes to scale, styles, row and column headers, and the marks of the
// findings and the layout tidying.
#pragma once

#include <string>
#include <unordered_map>

#include "convert/model/model.h"
#include "convert/model/settings.h"
#include "convert/preview/marks.h"
#include "convert/writer/layout.h"

namespace lorvex {

enum class Pane { source, converted };

// The CSS classes of the styles one pane uses, made once per style record.
class PaneStyles {
 public:
  PaneStyles(Pane pane, const Settings& settings);
  // The class of a style; null gives the pane's class for unstyled cells.
  const std::string& of(const Style* style);
  // The rules of every class handed out so far.
  const std::string& css() const { return css_; }

 private:
  Pane pane_;
  const Settings& settings_;
  std::unordered_map<const Style*, std::string> classes_;
  std::string css_;
};

struct PaneGrid {
  Pane pane = Pane::source;
  const CellMap* cells = nullptr;
  const SizeMap* row_h = nullptr;
  const SizeMap* col_w = nullptr;
  std::optional<double> row_default;  // source lengths of lines without an entry, when given
  std::optional<double> col_default;
  int64_t rows = 1;  // the extent drawn
  int64_t cols = 1;
  const LineRuns* removed_rows = nullptr;  // lines the trim removed (source pane)
  const LineRuns* removed_cols = nullptr;
  const CellMarks* marks = nullptr;
};

// Lines of the extent that no cell covers are drawn one by one up to this
// many in a row; a longer run is one narrow line.
constexpr int64_t kGapRun = 4;
// A pane draws at most this many columns and about this many positions;
// a note under the table tells what was left out.
constexpr int64_t kMaxShownCols = 256;
constexpr int64_t kMaxShownPositions = 60000;

// The CSS line (width and kind, without colour) of a source border kind by its
// number: "1px solid", "2px dashed", …; empty for kind 0, no line.
const char* source_border_css(const std::string& style);

// Appends the pane's table (and the note on left-out lines, if any).
void append_grid_table(std::string& out, const PaneGrid& grid, const Settings& settings, PaneStyles& styles);

// A row height or column width in the target's unit: size / length_divisor
// rounded to hundredths; dflt for a missing or zero size.
double target_length(const SizeMap& sizes, int64_t index, double divisor, double dflt);

// Whether the template hides the line: it sizes it 0.
bool hidden_line(const SizeMap& sizes, int64_t index);

}  // namespace lorvex
