// Tests: option lists and tree sources of query widgets.

#include "convert/reader/option_sources.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

#include <pugixml.hpp>

#include "convert/text/json_text.h"

namespace lorvex {
namespace {

// Checks how the option sources of dropdown and tree widgets become component properties and,
// where needed, new datasets. Helpers build small XML widgets, the code under test reads them, and
// the results are compared as JSON text, issue lists and sets of used dataset names. The dataset
// map is the shared state: new datasets are written into it and later calls search it for a match.
// Several tests therefore run their calls in a fixed order, and moving one changes the names that
// follow.
struct Filled {
  std::string props;
  IssueList issues;
  std::set<std::string> ds_used;
};

// Runs fill_options on an InnerWidget holding body.
Filled run_fill(const std::string& body, const std::string& name, DatasetMap* datasets) {
  std::string xml = "<InnerWidget class=\"com.fr.form.ui.ComboBox\">" + body + "</InnerWidget>";
  test::XmlSnippet doc(xml);
  EXPECT_TRUE(doc.ok());
  // The component, issues and used names start empty on each run. Just the dataset map, which may
  // be null, outlives the call, so reuse between two runs can come from nowhere else.
  QueryComponent comp;
  Filled out;
  fill_options(doc.root(), comp, out.ds_used, out.issues, name, datasets);
  // Comparing the printed JSON checks names, nested values and their printed order together, and
  // "{}" proves that nothing was set.
  out.props = json_inline(comp.props);
  return out;
}

// Builds a database table dictionary from raw attributes, so a row can leave out the table or a
// column.
std::string db_dict(const std::string& attrs, const std::string& conn = "HIS") {
  std::string s = "<Dictionary class=\"com.fr.data.impl.DatabaseDictionary\"><FormulaDictAttr ki=\"0\" vi=\"1\"/>"
                  "<DBDictAttr " + attrs + "/>";
  // An empty conn omits the Connection element, while " " writes one whose name is blank. The name
  // is padded with blanks on purpose: the tests expect "HIS", so the reader has to trim it.
  if (!conn.empty()) {
    s += "<Connection class=\"com.fr.data.impl.NameDatabaseConnection\"><DatabaseName><![CDATA[ " + conn +
         " ]]></DatabaseName></Connection>";
  }
  return s + "</Dictionary>";
}

// Complete table dictionary with schema, value column and display column, shared by the tests that
// vary one other thing, such as the connection.
const std::string kDept = R"(tableName="dept" schemaName="hr" kiName="dept_id" viName="dept_name")";

// Runs of characters that are not kept collapse into one underscore, and underscores at both ends
// are removed. " 科室 名称(A) " becomes 科室_名称_A: the blank and the bracket each turn into a separator,
// and the outer ones are cut. Chinese characters are kept but Ä is not, so "Äb" leaves "b". When
// nothing remains, or the name is absent, the result is "dict".
TEST(OptionSources, SanitizeDatasetName) {
  const std::pair<OptText, std::string> cases[] = {
      {" 科室 名称(A) ", "科室_名称_A"}, {"dept-id", "dept_id"}, {"!@#", "dict"}, {std::nullopt, "dict"},
      {"", "dict"},                       {"__a__b__", "a_b"},  {"Äb", "b"},    {"部门", "部门"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_ds_name(in), out) << in.value_or("<absent>");
}

// The filter is split off when the last WHERE holds nothing but a column compared with one
// placeholder. The result is the query without that clause plus the bare column name; otherwise
// both parts are absent, so a caller cannot get one without the other.
TEST(OptionSources, StripLayerFilter) {
  struct Case {
    OptText sql;
    OptText base;
    OptText column;
  };
  // Quotes around the placeholder are optional, case and line breaks do not matter, and a
  // qualified t.x.pid gives pid. The WHERE inside a subquery stays in the base query. Refused are
  // a further AND or OR term, an IN list, a placeholder without a name, and "somewhere pid", where
  // the letters of the keyword merely end another word.
  const Case cases[] = {
      {"SELECT id, name, pid FROM area WHERE pid = '${layer1}'", "SELECT id, name, pid FROM area", "pid"},
      {"select * from t where a.pid=${p} and x=1", std::nullopt, std::nullopt},
      {"SELECT a FROM t\nwhere\n  t.x.pid\t=${p}  \n", "SELECT a FROM t", "pid"},
      {"SELECT a FROM (SELECT b FROM u WHERE c = 1) s WHERE s.pid = ${p}", "SELECT a FROM (SELECT b FROM u WHERE c = 1) s",
       "pid"},
      {"SELECT a FROM t WHERE pid IN (${p})", std::nullopt, std::nullopt},
      {"SELECT a FROM t WHERE pid = ${p} OR 1 = 1", std::nullopt, std::nullopt},
      {"SELECT a FROM t WHERE pid = ${} ", std::nullopt, std::nullopt},
      {"SELECT a FROM somewhere pid = ${p}", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto [base, column] = strip_layer_filter(c.sql);
    EXPECT_EQ(base, c.base) << c.sql.value_or("<absent>");
    EXPECT_EQ(column, c.column) << c.sql.value_or("<absent>");
  }
}

// Covers dictionaries that need no new dataset: fixed lists are copied into customBinding, and
// dataset dictionaries are bound by name.
TEST(OptionSources, FixedAndDatasetDictionaries) {
  DatasetMap datasets;
  struct Case {
    std::string body;
    std::string props;
    std::set<std::string> ds_used;
  };
  // A fixed entry that lacks its key or its value is kept, with null in the missing place. A
  // dataset dictionary with no name or columns still writes a binding with empty strings, but adds
  // no empty name to the used set.
  const Case cases[] = {
      {"", "{}", {}},
      // Only a direct child counts.
      {"<TreeAttr><Dictionary class=\"com.fr.data.impl.CustomDictionary\"/></TreeAttr>", "{}", {}},
      {"<Dictionary class=\"com.fr.data.impl.CustomDictionary\"/>",
       R"({"optionsBindingType": "custom", "customBinding": []})", {}},
      {"<Dictionary class=\"com.fr.data.impl.CustomDictionary\"><CustomDictAttr><Dict value=\"A\"/>"
       "<Dict key=\"2\" value=\"乙\"/><Dict key=\"3\"/></CustomDictAttr></Dictionary>",
       R"({"optionsBindingType": "custom", "customBinding": [{"value": null, "label": "A"}, )"
       R"({"value": "2", "label": "乙"}, {"value": "3", "label": null}]})",
       {}},
      // Bound to a dataset the template does not have: no issue.
      {"<Dictionary class=\"com.fr.data.impl.TableDataDictionary\"><FormulaDictAttr kiName=\"id\" viName=\"nm\"/>"
       "<TableDataDictAttr><TableData><Name><![CDATA[ ds1 ]]></Name></TableData></TableDataDictAttr></Dictionary>",
       R"({"optionsBindingType": "dataset", "datasetBinding": {"datasetName": "ds1", "labelField": "nm", "valueField": "id"}})",
       {"ds1"}},
      {"<Dictionary class=\"com.fr.data.impl.TableDataDictionary\"/>",
       R"({"optionsBindingType": "dataset", "datasetBinding": {"datasetName": "", "labelField": "", "valueField": ""}})",
       {}},
      {"<Dictionary/>", "{}", {}},
  };
  for (const Case& c : cases) {
    Filled f = run_fill(c.body, "w", &datasets);
    EXPECT_EQ(f.props, c.props) << c.body;
    EXPECT_TRUE(f.issues.empty()) << c.body;
    EXPECT_EQ(f.ds_used, c.ds_used) << c.body;
  }
  // The same map served all the rows, so this proves that binding to the unknown ds1 did not
  // create it.
  EXPECT_TRUE(datasets.empty());
}

// Dictionary classes without a conversion leave the properties empty and raise a manual issue. The
// issue shows the class name after its last dot, or the whole name when there is none.
TEST(OptionSources, UnsupportedDictionaryKinds) {
  DatasetMap datasets;
  Filled formula = run_fill("<Dictionary class=\"com.fr.data.impl.FormulaDictionary\"/>", "w", &datasets);
  EXPECT_EQ(formula.props, "{}");
  EXPECT_EQ(formula.issues,
            (IssueList{{FindingLevel::manual, "查询面板:w",
                        "字典类型 FormulaDictionary 暂不支持→选项为空,需在设计器手工配置选项或改数据集字典"}}));
  // Without a widget name the location falls back to 下拉.
  Filled unnamed = run_fill("<Dictionary class=\"DynamicSQLDict\"/>", "", &datasets);
  EXPECT_EQ(unnamed.issues[0].where, "查询面板:下拉");
  EXPECT_EQ(unnamed.issues[0].msg, "字典类型 DynamicSQLDict 暂不支持→选项为空,需在设计器手工配置选项或改数据集字典");
}

// A database table dictionary has no dataset to bind to, so one is created from its table and
// columns, named after the widget, and put into the map. The calls build on each other: the later
// names depend on the datasets that earlier ones left behind.
TEST(OptionSources, TableDictionaryBecomesADataset) {
  DatasetMap datasets;
  Filled first = run_fill(db_dict(kDept), "部门", &datasets);
  EXPECT_EQ(first.props, R"({"optionsBindingType": "dataset", "datasetBinding": {"datasetName": "dict_部门", )"
                         R"("labelField": "dept_name", "valueField": "dept_id"}})");
  // The issue quotes the generated SQL and the connection, so any change to the query text must be
  // made here as well.
  const IssueList info = {{FindingLevel::info, "查询面板:部门",
                           "字典已自动建数据集 dict_部门(SELECT DISTINCT dept_name, dept_id FROM hr.dept ORDER BY "
                           "dept_name)(连接 HIS),连接映射后下拉即生效"}};
  EXPECT_EQ(first.issues, info);
  EXPECT_EQ(first.ds_used, (std::set<std::string>{"dict_部门"}));
  ASSERT_EQ(datasets.size(), 1u);
  const Dataset& ds = datasets.at("dict_部门");
  EXPECT_EQ(ds.name, "dict_部门");
  EXPECT_EQ(ds.sql, "SELECT DISTINCT dept_name, dept_id FROM hr.dept ORDER BY dept_name");
  EXPECT_EQ(ds.conn, "HIS");
  EXPECT_TRUE(ds.synthesised);
  EXPECT_TRUE(ds.defaults.empty());
  // The display column comes first, as in the SELECT list, and both columns are typed String.
  EXPECT_EQ(ds.fields, (OrderedMap<std::string, std::string>{{"dept_name", "String"}, {"dept_id", "String"}}));

  // The same table, columns and connection: reused, and reported again.
  Filled again = run_fill(db_dict(kDept), "科室", &datasets);
  // The properties match the first widget's, so the binding still says dict_部门 although this
  // widget is called 科室.
  EXPECT_EQ(again.props, first.props);
  EXPECT_EQ(again.issues[0].msg, info[0].msg);
  EXPECT_EQ(datasets.size(), 1u);

  // Another table on a widget of the same name, and the same table on another connection.
  EXPECT_EQ(run_fill(db_dict(R"(tableName="dept2" viName="n")"), "部门", &datasets).ds_used,
            (std::set<std::string>{"dict_部门_2"}));
  // The connection is part of the match, so identical SQL on ERP needs its own dataset. dict_部门
  // and dict_部门_2 are taken by now, which makes the suffix _3.
  EXPECT_EQ(run_fill(db_dict(kDept, "ERP"), "部门", &datasets).ds_used, (std::set<std::string>{"dict_部门_3"}));
  EXPECT_EQ(datasets.at("dict_部门_3").conn, "ERP");
}

// Covers name clashes with the template's own datasets, and dictionaries that give just the
// minimum.
TEST(OptionSources, TableDictionaryNamingAndShortForms) {
  // A template dataset already named dict_部门, even with the same SQL, is neither reused nor overwritten.
  DatasetMap datasets;
  // Name, SQL and connection equal what the dictionary would generate. The false value is the
  // synthesised flag, the one thing that rules out reuse here.
  datasets.set("dict_部门", Dataset{"dict_部门", "SELECT DISTINCT dept_name, dept_id FROM hr.dept ORDER BY dept_name",
                                    "HIS", {}, {}, false, {}});
  EXPECT_EQ(run_fill(db_dict(kDept), "部门", &datasets).ds_used, (std::set<std::string>{"dict_部门_2"}));
  EXPECT_FALSE(datasets.at("dict_部门").synthesised);

  // No value column: the display column serves for both; no connection, no name.
  DatasetMap short_forms;
  // With no widget name the display column supplies the base, giving dict_name. Table and column
  // names are trimmed, an empty schema adds no prefix, the shared column is selected once, and the
  // message omits the connection part.
  Filled one = run_fill(db_dict(R"(tableName=" 客户 " schemaName="" viName=" name ")", ""), "", &short_forms);
  EXPECT_EQ(one.props, R"({"optionsBindingType": "dataset", "datasetBinding": {"datasetName": "dict_name", )"
                       R"("labelField": "name", "valueField": "name"}})");
  EXPECT_EQ(one.issues[0], (Issue{FindingLevel::info, "查询面板:下拉",
                                  "字典已自动建数据集 dict_name(SELECT DISTINCT name FROM 客户 ORDER BY name),连接映射后下拉即生效"}));
  const Dataset& ds = short_forms.at("dict_name");
  EXPECT_EQ(ds.conn, std::nullopt);
  // Value and display column are the same, so one field remains instead of two.
  EXPECT_EQ(ds.fields.size(), 1u);

  // An empty connection is no connection, and matches a dataset without one.
  Filled empty_conn = run_fill(db_dict(R"(tableName=" 客户 " viName="name")", " "), "x", &short_forms);
  // The blank connection name is trimmed to empty. Since the generated SQL is the same too, the
  // widget called x gets dict_name rather than a dataset of its own.
  EXPECT_EQ(empty_conn.ds_used, (std::set<std::string>{"dict_name"}));
}

// Table and display column are both required. The fallback works one way: a missing value column
// is replaced by the display column, but a value column alone does not stand in for a missing
// display column.
TEST(OptionSources, TableDictionaryWithoutTableOrColumn) {
  const IssueList manual = {
      {FindingLevel::manual, "查询面板:w", "DatabaseDictionary 缺表名/字段名,无法自动建数据集,需手工配置选项"}};
  DatasetMap datasets;
  for (const std::string& body : {db_dict(R"(viName="n" kiName="k")"), db_dict(R"(tableName="t" kiName="k")"),
                                  std::string("<Dictionary class=\"com.fr.data.impl.DatabaseDictionary\"/>")}) {
    Filled f = run_fill(body, "w", &datasets);
    EXPECT_EQ(f.props, "{}") << body;
    EXPECT_EQ(f.issues, manual) << body;
    EXPECT_TRUE(f.ds_used.empty());
  }
  EXPECT_TRUE(datasets.empty());
  // The dictionary itself is complete here; without a map to store a dataset in, the same manual
  // issue is raised.
  EXPECT_EQ(run_fill(db_dict(kDept), "w", nullptr).issues, manual);
}

// A tree widget whose levels name these datasets (value column code, display column name).
std::string tree_xml(std::initializer_list<const char*> level_ds, const std::string& tree_attr = "") {
  // The value column is written as " code " with blanks, so the trees below come out right only if
  // it is trimmed. tree_attr goes in front of the levels as raw XML, and leaving it out tests the
  // default selection settings.
  std::string s = "<InnerWidget class=\"com.fr.form.ui.TreeComboBoxEditor\">" + tree_attr;
  for (const char* ds : level_ds) {
    s += std::string("<TreeNodeAttr><Dictionary class=\"com.fr.data.impl.TableDataDictionary\">") +
         "<FormulaDictAttr kiName=\" code \" viName=\"name\"/><TableDataDictAttr><TableData><Name><![CDATA[" + ds +
         "]]></Name></TableData></TableDataDictAttr></Dictionary></TreeNodeAttr>";
  }
  return s + "</InnerWidget>";
}

// Stands for a dataset that came with the template, so synthesised is false. It has a connection
// unless the test passes another.
Dataset sql_ds(const std::string& name, const std::string& sql, OptText conn = "GEO") {
  return Dataset{name, sql, conn, {}, {}, false, {}};
}

// The city query is filtered by its parent's code, which is what links the two levels. The
// semicolon after the province query is deliberate: it would break the SQL once the query is
// nested in a subselect.
DatasetMap province_city() {
  DatasetMap ds;
  ds.set("prov", sql_ds("prov", "SELECT code, name FROM province;"));
  ds.set("city", sql_ds("city", "SELECT code, name, pcode FROM city c WHERE c.pcode = '${layer1}'"));
  return ds;
}

// One SELECT per level, joined with UNION ALL. The top level has no parent, so its parent_id is a
// typed NULL. For the second level the filter on pcode is cut from the query and the column
// becomes parent_id, which turns a query per parent into one that returns the cities of all
// provinces.
const std::string kProvinceCitySql =
    "SELECT DISTINCT code AS node_id, CAST(NULL AS VARCHAR) AS parent_id, name AS node_label FROM (SELECT code, name "
    "FROM province) _l1\nUNION ALL\n"
    "SELECT DISTINCT code AS node_id, pcode AS parent_id, name AS node_label FROM (SELECT code, name, pcode FROM city "
    "c) _l2";

// Merges the levels into one dataset of nodes with parent ids, then repeats the call to show when
// that dataset is reused and when a new one is made.
TEST(OptionSources, FlatTreeOfProvincesAndCities) {
  DatasetMap datasets = province_city();
  std::set<std::string> used;
  // The attribute name mutiSelect has to be spelled this way to be read. Both settings differ from
  // the defaults seen in the LazyTree test, single and false.
  std::string xml = tree_xml({"prov", "city"}, "<TreeAttr mutiSelect=\"true\" selectLeafOnly=\"true\"/>");
  test::XmlSnippet doc(xml);
  ASSERT_TRUE(doc.ok());
  auto tree = synth_tree_dataset(doc.root(), "地区", &datasets, used);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->ds, "tree_地区");
  EXPECT_EQ(tree->levels, 2);
  EXPECT_EQ(json_inline(tree->props),
            R"({"treeDataSourceType": "dataset", "treeDataset": {"datasetName": "tree_地区", "dataStructure": "flat", )"
            R"("idField": "node_id", "parentIdField": "parent_id", "labelField": "node_label", "valueField": "node_id"}, )"
            R"("treeSelectMode": "multiple", "treeOnlyLeaf": true, "treeFilterable": true, "treeClearable": true})");
  const Dataset& ds = datasets.at("tree_地区");
  EXPECT_EQ(ds.sql, kProvinceCitySql);
  EXPECT_EQ(ds.conn, "GEO");
  EXPECT_TRUE(ds.synthesised);
  std::vector<std::string> fields;
  for (const auto& [f, type] : ds.fields) fields.push_back(f + ":" + type);
  EXPECT_EQ(fields, (std::vector<std::string>{"node_id:String", "parent_id:String", "node_label:String"}));
  // The source datasets prov and city are not marked as used, since the tree binds to the merged
  // dataset alone.
  EXPECT_EQ(used, (std::set<std::string>{"tree_地区"}));

  // A second tree over the same levels reuses the dataset; without a name the
  // base comes from the last level's value column.
  std::set<std::string> used2;
  EXPECT_EQ(synth_tree_dataset(doc.root(), "", &datasets, used2)->ds, "tree_地区");
  // The three are prov, city and the one merged dataset, so the second call added nothing.
  EXPECT_EQ(datasets.size(), 3u);
  // Changing a source query changes the merged SQL, so the existing tree dataset no longer
  // matches. Both semicolons are removed but the blank before them stays, which is why the
  // expected text reads "province )".
  datasets.set("prov", sql_ds("prov", "SELECT code, name FROM province ;;"));
  auto other = synth_tree_dataset(doc.root(), "", &datasets, used2);
  EXPECT_EQ(other->ds, "tree_code");
  EXPECT_NE(datasets.at("tree_code").sql->find("FROM (SELECT code, name FROM province ) _l1"), std::string::npos);
  EXPECT_EQ(json_inline(other->props["treeSelectMode"]), R"("multiple")");
}

// Covers which level's connection the merged dataset takes, and the inputs for which no tree is
// built.
TEST(OptionSources, FlatTreeConnectionAndFailures) {
  // Takes the map by value, so each call starts from its own datasets and cannot reuse a tree made
  // by an earlier one. The merged dataset is returned as a copy because the map ends with the
  // call.
  auto run = [](DatasetMap datasets, std::initializer_list<const char*> levels) -> std::optional<Dataset> {
    std::string xml = tree_xml(levels);
    test::XmlSnippet doc(xml);
    EXPECT_TRUE(doc.ok());
    std::set<std::string> used;
    auto tree = synth_tree_dataset(doc.root(), "t", &datasets, used);
    if (!tree) {
      // A failed flat tree must leave the used set untouched, unlike the lazy variant tested
      // below.
      EXPECT_TRUE(used.empty());
      return std::nullopt;
    }
    return datasets.at(tree->ds);
  };
  const std::string child = "SELECT code, name, pid FROM area WHERE pid = ${p}";
  // The first level with a connection gives it; without any, the last level's.
  EXPECT_EQ(run({{"a", sql_ds("a", "SELECT 1", "")}, {"b", sql_ds("b", child, "B")}, {"c", sql_ds("c", child, "C")}},
                {"a", "b", "c"})
                ->conn,
            "B");
  // An empty and an absent connection are kept apart: with neither level naming one, the last
  // level's value is passed on as it is, "" here and absent in the next check.
  EXPECT_EQ(run({{"a", sql_ds("a", "SELECT 1", std::nullopt)}, {"b", sql_ds("b", child, "")}}, {"a", "b"})->conn, "");
  EXPECT_EQ(run({{"a", sql_ds("a", "SELECT 1", "")}, {"b", sql_ds("b", child, std::nullopt)}}, {"a", "b"})->conn,
            std::nullopt);

  DatasetMap ok = {{"a", sql_ds("a", "SELECT 1")}, {"b", sql_ds("b", child)}};
  EXPECT_FALSE(run(ok, {"a"}));                                                       // one level
  EXPECT_FALSE(run(ok, {"a", "missing"}));                                            // unknown dataset
  EXPECT_FALSE(run({{"a", sql_ds("a", "SELECT 1")}, {"b", sql_ds("b", "")}}, {"a", "b"}));  // no SQL
  // The extra condition after the placeholder means the filter cannot be split off, so there is no
  // parent column for the lower level.
  EXPECT_FALSE(run({{"a", sql_ds("a", "SELECT 1")}, {"b", sql_ds("b", child + " AND flag = 1")}}, {"a", "b"}));
  EXPECT_FALSE(run(ok, {"a", ""}));  // a level without a dataset name

  DatasetMap datasets = ok;
  std::set<std::string> used;
  test::XmlSnippet doc(
      "<I><TreeNodeAttr><FormulaDictAttr kiName=\"\" viName=\"n\"/><Name>a</Name></TreeNodeAttr>"
      "<TreeNodeAttr><FormulaDictAttr kiName=\"k\" viName=\"n\"/><Name>b</Name></TreeNodeAttr></I>");
  ASSERT_TRUE(doc.ok());
  EXPECT_FALSE(synth_tree_dataset(doc.root(), "t", &datasets, used));  // empty value column
  // A null map gives no tree, as there is nowhere to look up the levels or store the result.
  EXPECT_FALSE(synth_tree_dataset(doc.root(), "t", nullptr, used));
}

// In lazy mode the levels stay separate queries and the children are fetched by parent value. No
// dataset is created; each level is bound to its own source, and a lower level also names the
// parameter that receives the parent.
TEST(OptionSources, LazyTree) {
  DatasetMap datasets;
  datasets.set("prov", sql_ds("prov", "SELECT code, name FROM province"));
  // The flat tree would refuse this query because of its second condition. Here the SQL is not
  // rewritten, and the first placeholder, layer1, becomes the parent parameter while f is passed
  // over.
  datasets.set("city", sql_ds("city", "SELECT code, name FROM city WHERE pid = '${layer1}' AND flag = ${f}"));
  datasets.set("flat", sql_ds("flat", "SELECT code, name FROM town"));
  // The caller supplies the used set, so it can still be inspected when no tree is returned.
  auto run = [&](std::initializer_list<const char*> levels, std::set<std::string>& used) {
    std::string xml = tree_xml(levels);
    test::XmlSnippet doc(xml);
    EXPECT_TRUE(doc.ok());
    return synth_tree_lazy(doc.root(), &datasets, used);
  };
  std::set<std::string> used;
  auto tree = run({"prov", "city"}, used);
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->levels, 2);
  // The top level has no parentParam, since nothing is chosen above it.
  EXPECT_EQ(json_inline(tree->props),
            R"({"treeLazy": true, "treeLevels": [{"datasetName": "prov", "labelField": "name", "valueField": "code"}, )"
            R"({"datasetName": "city", "labelField": "name", "valueField": "code", "parentParam": "layer1"}], )"
            R"("treeSelectMode": "single", "treeOnlyLeaf": false, "treeFilterable": true, "treeClearable": true})");
  // The levels refer to the source datasets directly, so these are the ones marked as used.
  EXPECT_EQ(used, (std::set<std::string>{"city", "prov"}));
  EXPECT_EQ(datasets.size(), 3u);

  // A lower level without a placeholder fails, but the levels read before stay used.
  std::set<std::string> partial;
  EXPECT_FALSE(run({"prov", "flat", "city"}, partial));
  EXPECT_EQ(partial, (std::set<std::string>{"prov"}));
  std::set<std::string> single;
  // One level does not make a tree, yet its dataset was already recorded before the call gave up.
  EXPECT_FALSE(run({"city"}, single));
  EXPECT_EQ(single, (std::set<std::string>{"city"}));
  std::set<std::string> missing;
  // A name that is not in the map ends the run and is not recorded itself.
  EXPECT_FALSE(run({"prov", "nope"}, missing));
  EXPECT_EQ(missing, (std::set<std::string>{"prov"}));
}

}  // namespace
}  // namespace lorvex
