// Option lists and tree sources of query widgets.

#include "convert/reader/option_sources.h"

#include <vector>

#include "convert/text/regex.h"
#include "convert/text/utf8.h"
#include "convert/reader/class_name.h"

namespace lorvex {

namespace {

// Gives query widgets their choices: fill_options builds a flat option list from a Dictionary
// element, and the two synth_tree functions build a tree source from the TreeNodeAttr levels.
// synth_tree_dataset merges the levels into one parent and child query, while synth_tree_lazy
// keeps a dataset per level and links them by a parameter. Where new SQL is written, the dataset
// map is first searched for an equal synthesised dataset, and only then is one added under a free
// name. The names of datasets that a widget binds are collected in ds_used. A tree builder returns
// nullopt as soon as one level does not qualify, since a tree with a gap would cut off the levels
// below.
std::string place(const std::string& name) { return "查询面板:" + (name.empty() ? std::string("下拉") : name); }

// An attribute trimmed; empty text when the element or attribute is missing.
std::string trimmed_attr(xml::Node el, const char* name) {
  if (!el) return "";
  return utf8::trim(xml::attr_view(el, name));
}

// The trimmed whole text of the first element tag inside el; nullopt without one.
OptText first_text(xml::Node el, std::string_view tag) {
  // An element that is present but empty gives empty text, not nullopt, so callers have to test
  // for both.
  xml::Node n = xml::first_descendant(el, tag);
  if (!n) return std::nullopt;
  return utf8::trim(xml::whole_text(n));
}

// Keeps the two cases apart in the JSON: a missing attribute becomes null, an empty one "".
Json opt_json(const OptText& v) { return v ? Json(*v) : Json(nullptr); }

// The first free name: base, then base_2, base_3 and so on.
std::string free_name(const DatasetMap& datasets, const std::string& base) {
  if (!datasets.contains(base)) return base;
  for (int k = 2;; ++k) {
    std::string candidate = base + "_" + std::to_string(k);
    if (!datasets.contains(candidate)) return candidate;
  }
}

// The first synthesised dataset with this SQL and connection (absent matches absent only).
const Dataset* reusable(const DatasetMap& datasets, const std::string& sql, const OptText& conn) {
  for (const auto& [name, ds] : datasets) {
    // Only synthesised datasets qualify, so one that is not marked so is never shared, even with
    // equal SQL. The SQL must match character for character. The pointer leads into the map, so
    // callers take the name from it before they change the map.
    if (ds.synthesised && ds.sql && *ds.sql == sql && ds.conn == conn) return &ds;
  }
  return nullptr;
}

// The defaults stand for a widget without a TreeAttr: one choice, and any node may be chosen.
struct TreeOptions {
  bool multiple = false;
  bool leaf_only = false;
};

TreeOptions tree_options(xml::Node inner) {
  TreeOptions opts;
  if (xml::Node attr = xml::first_descendant(inner, "TreeAttr")) {
    // The source spells the multi-selection flag "mutiSelect".
    opts.multiple = xml::attr_view(attr, "mutiSelect") == "true";
    opts.leaf_only = xml::attr_view(attr, "selectLeafOnly") == "true";
  }
  return opts;
}

// One level of the tree. The column names may still be empty here; flat_tree_sql refuses such a
// level.
struct TreeLevel {
  std::string ds;
  std::string value_col;
  std::string display_col;
};

// Every TreeNodeAttr as a level; nullopt when one lacks its FormulaDictAttr or dataset name.
std::optional<std::vector<TreeLevel>> tree_levels(xml::Node inner) {
  // Document order is depth order: the first entry is the root level, and each later one hangs
  // below the entry before it.
  std::vector<TreeLevel> levels;
  for (xml::Node node : xml::descendants(inner, "TreeNodeAttr")) {
    xml::Node fd = xml::first_descendant(node, "FormulaDictAttr");
    std::string ds = first_text(node, "Name").value_or("");
    if (!fd || ds.empty()) return std::nullopt;
    levels.push_back({ds, trimmed_attr(fd, "kiName"), trimmed_attr(fd, "viName")});
  }
  return levels;
}

// The SQL is later placed inside "FROM (...)", where a closing semicolon would break the
// statement.
std::string strip_trailing_semicolons(std::string s) {
  while (!s.empty() && s.back() == ';') s.pop_back();
  return s;
}

// What fill_options needs from a table dictionary: the binding for the widget, and the name, SQL
// and connection for its finding.
struct DbDictionary {
  Json binding;  // datasetName, labelField, valueField
  std::string ds_name;
  std::string sql;
  OptText conn;
};

// A dataset for a DatabaseDictionary (an existing synthesised one with the same
// SQL and connection is reused); nullopt when table or display column is missing.
std::optional<DbDictionary> synth_db_dictionary(xml::Node dic, const std::string& name, DatasetMap* datasets,
                                                 std::set<std::string>& ds_used) {
  if (!datasets) return std::nullopt;
  xml::Node db = xml::first_descendant(dic, "DBDictAttr");
  if (!db) return std::nullopt;
  std::string table = trimmed_attr(db, "tableName");
  std::string schema = trimmed_attr(db, "schemaName");
  std::string display = trimmed_attr(db, "viName");
  std::string value = trimmed_attr(db, "kiName");
  // Without a key column the shown text also serves as the value.
  if (value.empty()) value = display;
  if (table.empty() || display.empty()) return std::nullopt;
  OptText conn = first_text(dic, "DatabaseName");
  // An empty connection name is made absent, so that it matches other datasets without a
  // connection and the finding does not mention one.
  if (conn && conn->empty()) conn.reset();

  std::string table_ref = schema.empty() ? table : schema + "." + table;
  // Names a column once when it serves as both label and value. With viName "name", kiName "id"
  // and table "dept" in schema "hr", the query is SELECT DISTINCT name, id FROM hr.dept ORDER BY
  // name. The sort column is always in the select list, which many databases require together with
  // DISTINCT.
  std::string columns = value == display ? display : display + ", " + value;
  std::string sql = "SELECT DISTINCT " + columns + " FROM " + table_ref + " ORDER BY " + display;

  // Shared by the reuse and the creation path, so both record the dataset as used and return the
  // same kind of binding.
  auto result = [&](const std::string& ds_name) {
    Json binding = Json::object();
    binding["datasetName"] = ds_name;
    binding["labelField"] = display;
    binding["valueField"] = value;
    ds_used.insert(ds_name);
    return DbDictionary{std::move(binding), ds_name, sql, conn};
  };

  // Has to come before a name is chosen, or two widgets with the same dictionary would get two
  // datasets such as "dict_city" and "dict_city_2".
  if (const Dataset* existing = reusable(*datasets, sql, conn)) return result(existing->name);

  const std::string& source = !name.empty() ? name : !display.empty() ? display : table;
  std::string ds_name = free_name(*datasets, "dict_" + sanitize_ds_name(source));
  Dataset ds;
  ds.name = ds_name;
  ds.sql = sql;
  ds.conn = conn;
  ds.fields.set(display, "String");
  ds.fields.set(value, "String");
  ds.synthesised = true;
  datasets->set(ds_name, std::move(ds));
  return result(ds_name);
}

}  // namespace

void fill_options(xml::Node inner, QueryComponent& comp, std::set<std::string>& ds_used, IssueList& issues,
                   const std::string& name, DatasetMap* datasets) {
  // Only a direct child counts. Without one the component's properties stay untouched and nothing
  // is reported.
  xml::Node dic = xml::first_child(inner, "Dictionary");
  if (!dic) return;
  const std::string_view cls = xml::attr_view(dic, "class");
  Json& props = comp.props;
  if (utf8::contains(cls, "CustomDictionary")) {
    Json items = Json::array();
    for (xml::Node d : xml::descendants(dic, "Dict")) {
      Json item = Json::object();
      // The names shift here: the source's "key" is the stored value, and its "value" is the label
      // the user sees.
      item["value"] = opt_json(xml::attr(d, "key"));
      item["label"] = opt_json(xml::attr(d, "value"));
      items.push_back(std::move(item));
    }
    props["optionsBindingType"] = "custom";
    props["customBinding"] = std::move(items);
  } else if (utf8::contains(cls, "TableDataDictionary")) {
    xml::Node fd = xml::first_descendant(dic, "FormulaDictAttr");
    std::string ds = first_text(dic, "Name").value_or("");
    Json binding = Json::object();
    binding["datasetName"] = ds;
    binding["labelField"] = fd ? xml::attr_or_empty(fd, "viName") : "";
    binding["valueField"] = fd ? xml::attr_or_empty(fd, "kiName") : "";
    props["optionsBindingType"] = "dataset";
    props["datasetBinding"] = std::move(binding);
    // A dictionary without a dataset name still gets its binding, but the empty name is kept out
    // of the used set.
    if (!ds.empty()) ds_used.insert(ds);
  } else if (utf8::contains(cls, "DatabaseDictionary")) {
    std::optional<DbDictionary> dict = synth_db_dictionary(dic, name, datasets, ds_used);
    // A generated dataset gives only an info finding, as its connection still has to be mapped.
    // When none could be built, no binding is set and the finding is a manual one.
    if (dict) {
      props["optionsBindingType"] = "dataset";
      props["datasetBinding"] = dict->binding;
      std::string via = dict->conn ? "(连接 " + *dict->conn + ")" : "";
      issues.push_back(info_issue(
          place(name), "字典已自动建数据集 " + dict->ds_name + "(" + dict->sql + ")" + via + ",连接映射后下拉即生效"));
    } else {
      issues.push_back(manual_issue(place(name), "DatabaseDictionary 缺表名/字段名,无法自动建数据集,需手工配置选项"));
    }
  } else if (!cls.empty()) {
    issues.push_back(manual_issue(
        place(name), "字典类型 " + simple_class_name(cls) + " 暂不支持→选项为空,需在设计器手工配置选项或改数据集字典"));
  }
}

// Keeps ASCII letters, digits and CJK characters and turns each run of anything else into one
// underscore. "a - b!" becomes "a_b_" in the loop and "a_b" once the outer underscores are cut.
std::string sanitize_ds_name(const OptText& s) {
  std::string text = utf8::trim(s.value_or(""));
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = utf8::decode(text, i);
    bool keep = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || utf8::is_cjk(cp);
    if (!keep) {
      if (out.empty() || out.back() != '_') out.push_back('_');
    } else {
      utf8::append(out, cp);
    }
  }
  std::size_t start = out.find_first_not_of('_');
  // Reached when the text is empty or holds no character that may stay; the fixed word keeps the
  // name from being empty.
  if (start == std::string::npos) return "dict";
  std::size_t end = out.find_last_not_of('_');
  return out.substr(start, end - start + 1);
}

// Splits "SELECT id FROM t WHERE t.pid = '${up}'" into "SELECT id FROM t" and "pid". The filter
// must be the only condition of a WHERE that ends the text; with "WHERE a = 1 AND pid = '${up}'"
// nothing matches and both results are absent.
std::pair<OptText, OptText> strip_layer_filter(const OptText& sql) {
  if (!sql || sql->empty()) return {std::nullopt, std::nullopt};
  // The possessive quantifiers give nothing back once matched, so long SQL that does not fit fails
  // without heavy backtracking. \z demands the very end of the text.
  static const Regex final_filter(R"(\bwhere\s++([\w.]++)\s*+=\s*+'?+\$\{[^}]++\}'?+\s*+\z)",
                                  Regex::icase | Regex::dotall);
  std::optional<Match> m = final_filter.search(*sql);
  if (!m) return {std::nullopt, std::nullopt};
  std::string base(utf8::rtrim_view(std::string_view(*sql).substr(0, m->start())));
  // The table prefix is dropped because the column is read from outside the subquery, where the
  // alias t is unknown. The class name helper serves here as "the part after the last dot".
  return {base, simple_class_name(m->str(1))};
}

namespace {

// The flat tree's SQL: one SELECT per level, each level's rows under the value
// their query filtered on, joined by UNION ALL; and the first connection a
// level's dataset names. None when a level cannot take part.
struct FlatTreeSql {
  std::string sql;
  OptText conn;
};

std::optional<FlatTreeSql> flat_tree_sql(const std::vector<TreeLevel>& levels, const DatasetMap& datasets) {
  FlatTreeSql out;
  bool conn_found = false;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const TreeLevel& level = levels[i];
    const Dataset* ds = datasets.find(level.ds);
    if (!ds || !ds->sql || ds->sql->empty() || level.value_col.empty() || level.display_col.empty()) {
      return std::nullopt;
    }
    // Goes on looking until a level names a non-empty connection; later levels do not change it.
    if (!conn_found) {
      out.conn = ds->conn;
      conn_found = ds->conn && !ds->conn->empty();
    }
    std::string sql = strip_trailing_semicolons(utf8::trim(*ds->sql));
    std::string base;
    std::string parent;
    if (i == 0) {
      base = sql;
      // Root rows have no parent. The cast gives the NULL a text type, so that the column fits the
      // parent values of the following SELECTs.
      parent = "CAST(NULL AS VARCHAR)";
    } else {
      // A deeper level's query fetches the children of one parent. Without its filter it returns
      // the children of all parents, and the filtered column tells which parent each row belongs
      // to.
      auto [stripped, column] = strip_layer_filter(sql);
      if (!stripped || stripped->empty() || !column || column->empty()) return std::nullopt;
      base = *stripped;
      parent = *column;
    }
    if (!out.sql.empty()) out.sql += "\nUNION ALL\n";
    // A second level with value column "id", display column "name" and filter column "pid" gives
    // SELECT DISTINCT id AS node_id, pid AS parent_id, name AS node_label FROM (...) _l2. The
    // numbered alias is there because many databases demand a name for a subquery.
    out.sql += "SELECT DISTINCT " + level.value_col + " AS node_id, " + parent + " AS parent_id, " +
               level.display_col + " AS node_label FROM (" + base + ") _l" + std::to_string(i + 1);
  }
  return out;
}

// The name of the dataset that runs the tree's SQL: an equal one already there,
// or a new one named after source.
std::string flat_tree_dataset(DatasetMap& datasets, const FlatTreeSql& tree, const std::string& source) {
  if (const Dataset* existing = reusable(datasets, tree.sql, tree.conn)) return existing->name;
  std::string ds_name = free_name(datasets, "tree_" + sanitize_ds_name(source));
  Dataset ds;
  ds.name = ds_name;
  ds.sql = tree.sql;
  ds.conn = tree.conn;
  ds.synthesised = true;
  // These names must equal the aliases in flat_tree_sql and the field names in synth_tree_dataset.
  ds.fields.set("node_id", "String");
  ds.fields.set("parent_id", "String");
  ds.fields.set("node_label", "String");
  datasets.set(ds_name, std::move(ds));
  return ds_name;
}

// What both kinds of tree take from the source's choice settings.
void add_tree_choice(Json& props, const TreeOptions& opts) {
  props["treeSelectMode"] = opts.multiple ? "multiple" : "single";
  props["treeOnlyLeaf"] = opts.leaf_only;
  props["treeFilterable"] = true;
  props["treeClearable"] = true;
}

}  // namespace

// All checks come before the first change, so a nullopt leaves the dataset map and ds_used as they
// were.
std::optional<FlatTree> synth_tree_dataset(xml::Node inner, const std::string& name, DatasetMap* datasets,
                                           std::set<std::string>& ds_used) {
  if (!datasets) return std::nullopt;
  TreeOptions opts = tree_options(inner);
  std::optional<std::vector<TreeLevel>> levels = tree_levels(inner);
  if (!levels || levels->size() < 2) return std::nullopt;
  std::optional<FlatTreeSql> tree = flat_tree_sql(*levels, *datasets);
  if (!tree) return std::nullopt;

  // Without a widget name the dataset is named after the value column of the deepest level.
  std::string ds_name = flat_tree_dataset(*datasets, *tree, !name.empty() ? name : levels->back().value_col);
  ds_used.insert(ds_name);

  Json tree_ds = Json::object();
  tree_ds["datasetName"] = ds_name;
  tree_ds["dataStructure"] = "flat";
  tree_ds["idField"] = "node_id";
  tree_ds["parentIdField"] = "parent_id";
  tree_ds["labelField"] = "node_label";
  tree_ds["valueField"] = "node_id";
  Json props = Json::object();
  props["treeDataSourceType"] = "dataset";
  props["treeDataset"] = std::move(tree_ds);
  add_tree_choice(props, opts);
  return FlatTree{ds_name, static_cast<int64_t>(levels->size()), std::move(props)};
}

// Needs no change to the SQL: each level keeps its own dataset, and a level below the root names
// the parameter that takes the parent's value. The dataset map is only read.
std::optional<LazyTree> synth_tree_lazy(xml::Node inner, DatasetMap* datasets, std::set<std::string>& ds_used) {
  if (!datasets) return std::nullopt;
  TreeOptions opts = tree_options(inner);
  // Takes word characters only: "${city}" gives "city", while a placeholder with spaces or an
  // expression inside does not match.
  static const Regex placeholder(R"(\$\{(\w++)\})");
  Json levels = Json::array();
  for (xml::Node node : xml::descendants(inner, "TreeNodeAttr")) {
    xml::Node fd = xml::first_descendant(node, "FormulaDictAttr");
    std::string ds_name = first_text(node, "Name").value_or("");
    if (!fd || ds_name.empty()) return std::nullopt;
    const Dataset* ds = datasets->find(ds_name);
    if (!ds || !ds->sql || ds->sql->empty()) return std::nullopt;
    Json level = Json::object();
    level["datasetName"] = ds_name;
    level["labelField"] = trimmed_attr(fd, "viName");
    level["valueField"] = trimmed_attr(fd, "kiName");
    if (level["labelField"].get_ref<const std::string&>().empty() ||
        level["valueField"].get_ref<const std::string&>().empty()) {
      return std::nullopt;
    }
    // The root level loads without a parent. Each later level must have a placeholder, and the
    // first one in its SQL becomes the parent parameter.
    if (!levels.empty()) {
      std::optional<Match> m = placeholder.search(*ds->sql);
      if (!m) return std::nullopt;
      level["parentParam"] = std::string(m->str(1));
    }
    ds_used.insert(ds_name);
    levels.push_back(std::move(level));
  }
  if (levels.size() < 2) return std::nullopt;
  // Counted before the array is moved into the properties, after which its size could no longer be
  // relied on.
  int64_t count = static_cast<int64_t>(levels.size());
  Json props = Json::object();
  props["treeLazy"] = true;
  props["treeLevels"] = std::move(levels);
  add_tree_choice(props, opts);
  return LazyTree{count, std::move(props)};
}

}  // namespace lorvex
