// The older parameter panel of the designer: widgets placed in the cells of a
// small grid (a CustomParameterUI) instead of at free positions.
#pragma once

#include <vector>

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// One cell of a grid panel that holds a widget or a text, at the pixel
// rectangle its cell covers.
struct GridPanelCell {
  xml::Node widget;  // the cell's Widget element (it carries what an InnerWidget does); empty for a text
  xml::Node value;   // the cell's O element: a widget's starting value, or the text; may be empty
  Position position;
};

// Designer length units per pixel: its default column of 2743200 is 72
// pixels wide, its default row of 723900 is 19 high.
inline constexpr double kDesignerUnitsPerPixel = 38100.0;

// The cells of the panel's first CustomParameterUI that hold a widget or a
// value, in document order; none when the panel has no such grid.
std::vector<GridPanelCell> grid_panel_cells(xml::Node panel);

}  // namespace lorvex
