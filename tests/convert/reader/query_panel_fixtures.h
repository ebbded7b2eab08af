// Widgets of a workbook's parameter panel, as the designer writes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "convert/reader/query_panel.h"
#include "support/test_support.h"

namespace lorvex::test {

// One BoundsWidget of the panel; body goes inside the InnerWidget.
inline std::string widget(const std::string& kind, const std::string& name, const std::string& label, int64_t x,
                          int64_t y, int64_t w, int64_t h, const std::string& body = "") {
  // Empty names and labels leave their element out, so the reader meets a missing element, not an
  // empty one.
  std::string s = "<Widget class=\"com.fr.form.ui.container.WAbsoluteLayout$BoundsWidget\">\n";
  s += "<InnerWidget class=\"com.fr.form.ui." + kind + "\">\n";
  if (!name.empty()) s += "<WidgetName name=\"" + name + "\"/>\n";
  if (!label.empty()) s += "<LabelName name=\"" + label + "\"/>\n";
  // The body is inserted as it stands: callers must pass well-formed XML.
  s += body + "</InnerWidget>\n";
  s += "<BoundsAttr x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) +
       "\" height=\"" + std::to_string(h) + "\"/>\n</Widget>\n";
  return s;
}

inline std::string free_label(const std::string& text, int64_t x, int64_t y, int64_t w, int64_t h) {
  // Having no name, such a label is placed in findings by its kind, Label.
  return widget("Label", "", "", x, y, w, h, "<widgetValue><O><![CDATA[" + text + "]]></O></widgetValue>\n");
}

// A workbook holding only a parameter panel with these widgets.
inline std::string panel_xml(const std::string& widgets, const std::string& attributes = "") {
  // Attributes belongs directly under ReportParameterAttr, ahead of the panel's layout; showWindow
  // and delayPlaying go there.
  return "<WorkBook><ReportParameterAttr>" + attributes +
         "<ParameterUI class=\"com.fr.form.main.parameter.FormParameterUI\"><Layout "
         "class=\"com.fr.form.ui.container.WParameterLayout\">\n" +
         widgets + "</Layout></ParameterUI></ReportParameterAttr></WorkBook>";
}

// Keys and values are written into attributes without escaping, so they must not contain quotes,
// ampersands or angle brackets.
inline std::string custom_dict(std::initializer_list<std::pair<const char*, const char*>> items) {
  std::string s = "<Dictionary class=\"com.fr.data.impl.CustomDictionary\"><CustomDictAttr>";
  for (const auto& [k, v] : items) s += std::string("<Dict key=\"") + k + "\" value=\"" + v + "\"/>";
  return s + "</CustomDictAttr></Dictionary>\n";
}

inline QueryPanelPtr read_panel(const std::string& xml, DatasetMap& datasets) {
  XmlSnippet doc(xml);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(doc.ok());
  return parse_query_panel(doc.root(), datasets);
}

// For panels that need no datasets: the map starts empty and ends with this call, so a test that
// inspects it must use the other overload.
inline QueryPanelPtr read_panel(const std::string& xml) {
  DatasetMap datasets;
  return read_panel(xml, datasets);
}

}  // namespace lorvex::test
