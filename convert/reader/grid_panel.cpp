// The older parameter panel: widgets in the cells of a small grid.

#include "convert/reader/grid_panel.h"

#include <algorithm>
#include <cmath>

#include "convert/reader/numbers.h"
#include "convert/reader/workbook.h"
#include "convert/text/utf8.h"

namespace lorvex {

namespace {

// The sizes of a grid's lines, in designer units: listed ones, else the
// list's default, else the designer's.
class GridLines {
 public:
  GridLines(xml::Node list, double fallback) : sizes_(parse_size_list(list)), default_(fallback) {
    if (!list) return;
    std::optional<double> v = parse_decimal(xml::attr_view(list, "defaultValue"));
    if (v && std::isfinite(*v) && *v > 0) default_ = *v;
  }

  // Pixels from the grid's edge to the start of line `index`.
  int64_t offset(int64_t index) const { return pixels(sum(0, index)); }
  // Pixels that lines [index, index + span) cover.
  int64_t extent(int64_t index, int64_t span) const { return pixels(sum(index, index + span)); }

 private:
  double size(int64_t index) const {
    auto it = sizes_.find(index);
    return it != sizes_.end() && std::isfinite(it->second) && it->second >= 0 ? it->second : default_;
  }
  double sum(int64_t from, int64_t to) const {
    double total = 0;
    for (int64_t i = from; i < to; ++i) total += size(i);
    return total;
  }
  static int64_t pixels(double units) { return static_cast<int64_t>(std::trunc(units / kDesignerUnitsPerPixel)); }

  SizeMap sizes_;
  double default_;
};

// A coordinate of a panel cell; a panel grid is small, so anything beyond this
// is no cell of it.
int64_t grid_index(xml::Node cell, const char* name, int64_t dflt) {
  constexpr int64_t kMaxIndex = 1000;
  std::optional<int64_t> v = parse_whole_number(xml::attr_view(cell, name), /*allow_space=*/true);
  if (!v) return dflt;
  return std::clamp<int64_t>(*v, 0, kMaxIndex);
}

}  // namespace

std::vector<GridPanelCell> grid_panel_cells(xml::Node panel) {
  std::vector<GridPanelCell> out;
  xml::Node ui;
  for (xml::Node candidate : xml::descendants(panel, "ParameterUI")) {
    if (utf8::contains(xml::attr_view(candidate, "class"), "CustomParameterUI")) {
      ui = candidate;
      break;
    }
  }
  xml::Node list = xml::first_descendant(ui, "CellElementList");
  if (!list) return out;
  const GridLines rows(xml::first_descendant(ui, "RowHeight"), 723900.0);
  const GridLines cols(xml::first_descendant(ui, "ColumnWidth"), 2743200.0);
  xml::for_each_child(list, "C", [&](xml::Node cell) {
    GridPanelCell item;
    item.widget = xml::first_child(cell, "Widget");
    item.value = xml::first_child(cell, "O");
    if (!item.widget && !item.value) return;
    const int64_t r = grid_index(cell, "r", 0);
    const int64_t c = grid_index(cell, "c", 0);
    item.position.x = cols.offset(c);
    item.position.y = rows.offset(r);
    item.position.width = cols.extent(c, std::max<int64_t>(grid_index(cell, "cs", 1), 1));
    item.position.height = rows.extent(r, std::max<int64_t>(grid_index(cell, "rs", 1), 1));
    out.push_back(item);
  });
  return out;
}

}  // namespace lorvex
