// Tests: parameters whose names differ only in letter case are one
// parameter, spelt as the widget spells it everywhere it is named.

#include "convert/reader/parameter_names.h"

#include <gtest/gtest.h>

#include "support/template_parse.h"
#include "tests/convert/reader/query_panel_fixtures.h"

namespace lorvex {
namespace {

// Checks that parameter names differing only in letter case end up with one spelling in SQL,
// defaults, formulas and tree levels. The first case calls unify_parameter_names on sheets,
// datasets and a panel built by hand, and reads the results back from the same objects, which are
// changed in place. The second reads a whole template and expects the names to be unified already.
// The panel's spelling governs; a name the panel lacks takes the spelling of a dataset default.
std::vector<std::string> keys_of(const OrderedMap<std::string, OptText>& map) {
  std::vector<std::string> out;
  for (const auto& [key, value] : map) out.push_back(key);
  return out;
}

TEST(ParameterNames, OneSpellingPerCaseBlindName) {
  DatasetMap datasets;
  datasets.fresh("main");
  datasets.fresh("other");
  // Both references are taken after the last dataset is added, so neither has to outlast a change
  // to the map.
  Dataset& main = *datasets.find("main");
  Dataset& other = *datasets.find("other");
  // The name occurs as a placeholder, as a bare name in a formula, with a dollar sign, and inside
  // a quoted piece of SQL. The last is text, perhaps a column, and must stay as written.
  main.sql = "SELECT * FROM t WHERE px = '${p_px}' AND d >= '${JSDATEStart}' "
             "${if(len(jsdatestart) == 0, \"\", \" and e = '\" + $JSDATESTART + \"' and jsdatestart = 1\")}";
  // Two keys fold to one name, with different values, to show which survives the merge.
  main.defaults.set("p_px", "A");
  main.defaults.set("Mixed", "m");
  main.defaults.set("P_px", "B");
  main.formula_defaults.set("p_px", "=1");
  // MIXED is unknown to the panel, so its spelling has to come from the default in the other
  // dataset; keep has no second spelling to follow.
  other.sql = "SELECT * FROM u WHERE m = ${MIXED} AND k = '${keep}'";

  std::vector<Sheet> sheets(1);
  Cell formula;
  formula.kind = CellKind::expression;
  // Two names to respell, then three that must stay: one within quotes, the doubled dollar sign,
  // and a name no one declares.
  formula.text = "$p_px + $JSDATEstart + '$p_px' + $$value + $unknown";
  formula.highlights.push_back(RenderItem{"h", "$P_px > 1", {}});
  sheets[0].cells.set(Pos{0, 0}, formula);
  Cell plain;
  plain.kind = CellKind::text;
  // The same characters as in the formula, but in a text cell, where they are only text.
  plain.text = "$p_px";
  sheets[0].cells.set(Pos{0, 1}, plain);

  QueryPanel panel;
  panel.meta.set("P_PX", ParamMeta{"String", std::nullopt, false, false});
  panel.meta.set("JSDateStart", ParamMeta{"Date", "addDays($p_PX, 1)", true, false});
  panel.meta.set("LAYER1", ParamMeta{"String", "$p_px", false, false});
  QueryComponent tree;
  // A tree level refers to its parent by parameter name, here in lower case against LAYER1 in the
  // meta.
  tree.props = Json::parse(R"({"treeLevels": [{"datasetName": "a"}, {"datasetName": "b", "parentParam": "layer1"}]})");
  panel.components.push_back(tree);

  unify_parameter_names(sheets, datasets, &panel);

  EXPECT_EQ(*main.sql,
            "SELECT * FROM t WHERE px = '${P_PX}' AND d >= '${JSDateStart}' "
            "${if(len(JSDateStart) == 0, \"\", \" and e = '\" + $JSDateStart + \"' and jsdatestart = 1\")}");
  // The merged key keeps the place of the first one, ahead of Mixed.
  EXPECT_EQ(keys_of(main.defaults), (std::vector<std::string>{"P_PX", "Mixed"}));
  EXPECT_EQ(main.defaults.at("P_PX"), "A");  // the first default met wins
  EXPECT_TRUE(main.formula_defaults.contains("P_PX"));
  EXPECT_EQ(*other.sql, "SELECT * FROM u WHERE m = ${Mixed} AND k = '${keep}'");
  const Cell& cell = sheets[0].cells.at(Pos{0, 0});
  EXPECT_EQ(cell.text, "$P_PX + $JSDateStart + '$p_px' + $$value + $unknown");
  EXPECT_EQ(cell.highlights[0].expr, "$P_PX > 1");
  EXPECT_EQ(sheets[0].cells.at(Pos{0, 1}).text, "$p_px");
  // Defaults marked as expressions are respelt as well, unlike the plain one asserted next.
  EXPECT_EQ(panel.meta.find("JSDateStart")->default_, "addDays($P_PX, 1)");
  EXPECT_EQ(panel.meta.find("LAYER1")->default_, "$p_px");  // a plain value, not a formula
  EXPECT_EQ(panel.components[0].props["treeLevels"][1]["parentParam"], "LAYER1");
}

// Three spellings are in play: the dataset's, the widget's and the cell's. The panel stands last
// in the document, so names can be settled only once everything has been read.
TEST(ParameterNames, ReadingATemplateUnifiesItsParameters) {
  const std::string dataset =
      "<TableDataMap><TableData name=\"main\" class=\"com.fr.data.impl.DBTableData\"><Parameters>"
      "<Parameter><Attributes name=\"JSDATEStart\"/><O><![CDATA[2020-01-01]]></O></Parameter></Parameters>"
      "<Query><![CDATA[SELECT a FROM t WHERE d >= '${JSDATEStart}']]></Query></TableData></TableDataMap>";
  const std::string panel = "<ReportParameterAttr><Layout>" +
                            test::widget("DateEditor", "JSDateStart", "", 0, 0, 100, 20) +
                            "</Layout></ReportParameterAttr>";
  TemplateModel model = test::parse(test::workbook(
      dataset + test::report("s", "<C c=\"0\" r=\"0\"><O><![CDATA[=$jsdatestart]]></O></C>") + panel));
  const Dataset* main = model.datasets->find("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(*main->sql, "SELECT a FROM t WHERE d >= '${JSDateStart}'");
  EXPECT_TRUE(main->defaults.contains("JSDateStart"));
  EXPECT_EQ(model.sheets[0].cells.at(Pos{0, 0}).text, "$JSDateStart");
  // Folded names are in lower case, and the one parameter gives a single entry.
  EXPECT_EQ(folded_dataset_params(*model.datasets), (std::set<std::string>{"jsdatestart"}));
}

}  // namespace
}  // namespace lorvex
