// The widgets of a parameter panel, read one by one into the form's fields and
// free labels, the parameters they set and the findings they raise; the
// layout steps of the query panel reader then work on the fields and labels.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// A free-standing label: its text and place, and whether a field took it.
struct LabelEntry {
  std::string text;
  Position pos;
  bool taken = false;
};

// Where a widget sits: its BoundsAttr (read only when the widget is
// converted), or the rectangle of its grid cell. A grid cell may also hold the
// widget's starting value.
struct WidgetPlace {
  xml::Node bounds;
  std::optional<Position> cell;
  xml::Node cell_value;
  Position position() const;
};

struct PanelReading {
  PanelReading(QueryPanel& panel_read, DatasetMap& workbook_datasets, bool shown)
      : panel(panel_read), datasets(workbook_datasets), panel_shown(shown) {}

  QueryPanel& panel;
  DatasetMap& datasets;
  bool panel_shown;  // false: the source never shows the panel
  std::vector<LabelEntry> labels;
  std::vector<QueryComponent> fields;

  // The case-blind names of the datasets' parameters, read when first needed.
  const std::set<std::string>& dataset_params();
  // The spelling a parameter takes: that of the first widget whose name is
  // the same but for letter case, else its own.
  std::string param_name(const std::string& name) const;

 private:
  std::optional<std::set<std::string>> dataset_params_;
};

// One widget; inner is its InnerWidget (in a grid panel, the Widget element).
void read_panel_widget(PanelReading& reading, xml::Node inner, const WidgetPlace& place);
// A grid panel's cell that holds a value and no widget: a free label.
void read_grid_text(PanelReading& reading, xml::Node value, const Position& pos);

}  // namespace lorvex
