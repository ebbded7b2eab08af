// Widgets of a workbook's parameter panel, as the designer writes them.
#pragma once

#include <cstdint>
#include <string>

namespace lorvex::test {

// One BoundsWidget of the panel; body goes inside the InnerWidget.
inline std::string widget(const std::string& kind, const std::string& name, const std::string& label, int64_t x,
                          int64_t y, int64_t w, int64_t h, const std::string& body = "") {
  std::string s = "<Widget class=\"com.fr.form.ui.container.WAbsoluteLayout$BoundsWidget\">\n";
  s += "<InnerWidget class=\"com.fr.form.ui." + kind + "\">\n";
  if (!name.empty()) s += "<WidgetName name=\"" + name + "\"/>\n";
  if (!label.empty()) s += "<LabelName name=\"" + label + "\"/>\n";
  s += body + "</InnerWidget>\n";
  s += "<BoundsAttr x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(w) +
       "\" height=\"" + std::to_string(h) + "\"/>\n</Widget>\n";
  return s;
}

inline std::string free_label(const std::string& text, int64_t x, int64_t y, int64_t w, int64_t h) {
  return widget("Label", "", "", x, y, w, h, "<widgetValue><O><![CDATA[" + text + "]]></O></widgetValue>\n");
}

}  // namespace lorvex::test
