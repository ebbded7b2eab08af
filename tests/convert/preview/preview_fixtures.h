// Small templates for the preview's tests, and reading a page back as XML.
#pragma once

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "support/test_support.h"

namespace lorvex::test {

// A sales table: a title over two of three columns (widened), a merged header
// A2:B2, a red header cell C2, a data band in row 3, a total whose formula
// calls an unknown function (a degraded finding at C4), a note far right at
// F5 (moved into the table), and the empty columns D and E (trimmed).
inline std::string preview_template() {
  const std::string styles = R"(<StyleList>
<Style horizontal_alignment="0"><FRFont name="SimHei" style="1" size="96"><foreground><FineColor color="-16776961"/></foreground></FRFont>
<Background name="ColorBackground"><FineColor color="-65536"/></Background>
<Border><Bottom style="1"><FineColor color="-16744448"/></Bottom></Border></Style>
</StyleList>
<TableDataMap><TableData name="ds1" class="com.fr.data.impl.DBTableData">
<Query><![CDATA[SELECT region, customer, amount FROM sales WHERE day = '${day}']]></Query></TableData></TableDataMap>
)";
  auto ds = [](int r, int c, const std::string& field, const std::string& extra) {
    return "<C c=\"" + std::to_string(c) + "\" r=\"" + std::to_string(r) + "\"><O t=\"DSColumn\"><Attributes dsName=\"ds1\" columnName=\"" +
           field + "\"/>" + extra + "</O><Expand dir=\"0\"/></C>\n";
  };
  const std::string cells =
      text_cell(0, 0, "销售月报", "cs=\"2\"") + text_cell(1, 0, "区域", "cs=\"2\"") + text_cell(1, 2, "金额", "s=\"0\"") +
      ds(2, 0, "region", "") + ds(2, 1, "customer", "") +
      ds(2, 2, "amount", "<RG class=\"com.fr.data.util.function.SummaryGrouper\"><FN><![CDATA[com.fr.data.util.function.SumFunction]]></FN></RG>") +
      text_cell(3, 0, "合计") + "<C c=\"2\" r=\"3\"><O t=\"XMLable\" class=\"com.fr.base.Formula\"><Attributes><![CDATA[=SUM(C3)+FOO(1)]]></Attributes></O></C>\n" +
      text_cell(4, 0, "备注") + text_cell(4, 5, "制表人:张三");
  return workbook(styles + report("月报", cells, "<RowHeight><![CDATA[1016000,762000]]></RowHeight>"));
}

// The page as an XML document; fails the test when it is not well-formed.
inline void load_page(pugi::xml_document& doc, const std::string& html) {
  pugi::xml_parse_result ok = doc.load_string(html.c_str(), pugi::parse_default);
  ASSERT_TRUE(ok) << ok.description() << " at " << ok.offset << ": " << html.substr(ok.offset > 60 ? ok.offset - 60 : 0, 160);
}

inline pugi::xml_node by_id(const pugi::xml_document& doc, const std::string& id) {
  return doc.select_node(("//*[@id='" + id + "']").c_str()).node();
}

// The element's classes, space-separated, with blanks around for whole-word tests.
inline std::string classes(pugi::xml_node n) { return " " + std::string(n.attribute("class").value()) + " "; }
inline bool has_class(pugi::xml_node n, const std::string& c) {
  return classes(n).find(" " + c + " ") != std::string::npos;
}

// All text inside an element.
inline std::string text_of(pugi::xml_node n) {
  std::string out;
  for (pugi::xpath_node d : n.select_nodes(".//text()")) out += d.node().value();
  return out;
}

}  // namespace lorvex::test
