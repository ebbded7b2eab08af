// The parameter panel of a workbook as a positioned query form.

#include "convert/reader/query_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "convert/reader/errors.h"
#include "convert/reader/numbers.h"
#include "convert/reader/option_sources.h"
#include "convert/text/regex.h"
#include "convert/text/utf8.h"
#include "convert/translate/expression.h"
#include "convert/reader/class_name.h"

namespace lorvex {

const OrderedMap<std::string, std::string> kWidgetTypes = {
    {"Label", "text"},          {"DateEditor", "date"},           {"TextEditor", "input"},
    {"NumberEditor", "number"}, {"ComboBox", "select"},           {"ComboCheckBox", "multiselect"},
    {"RadioGroup", "radio"},    {"CheckBoxGroup", "checkbox"},    {"CheckBox", "checkbox"},
    {"FormSubmitButton", "query"},
};

OptText child_attr(xml::Node el, std::string_view tag, const char* attr_name) {
  xml::Node child = xml::first_child(el, tag);
  if (!child) return std::nullopt;
  return xml::attr(child, attr_name);
}

OptText child_text(xml::Node el, std::string_view tag) {
  xml::Node child = xml::first_child(el, tag);
  if (!child) return std::nullopt;
  return utf8::trim(xml::whole_text(child));
}

namespace {

// Beyond this a coordinate is no pixel position, and sums of two would not be exact.
constexpr double kMaxCoordinate = 9007199254740992.0;  // 2^53

int64_t bound_value(xml::Node b, const char* name, int64_t dflt) {
  OptText text = xml::attr(b, name);
  if (!text) return dflt;
  std::optional<double> v = parse_decimal(*text);
  if (!v || !std::isfinite(*v) || std::fabs(*v) >= kMaxCoordinate) {
    throw BadTemplateValue("BoundsAttr 属性 " + std::string(name) + " 不是数字:'" + utf8::sanitize(*text) + "'");
  }
  return static_cast<int64_t>(std::trunc(*v));
}

}  // namespace

Position widget_bounds(xml::Node b) {
  Position p;  // x 0, y 0, width 120, height 28
  if (!b) return p;
  p.x = bound_value(b, "x", 0);
  p.y = bound_value(b, "y", 0);
  p.width = bound_value(b, "width", 120);
  p.height = bound_value(b, "height", 28);
  return p;
}

bool has_real_js(xml::Node inner) {
  for (xml::Node content : xml::descendants(inner, "Content")) {
    std::string script = utf8::trim(xml::whole_text(content));
    if (!script.empty() && script != "null" && !utf8::starts_with(script, "//")) return true;
  }
  return false;
}

OptText widget_text(xml::Node inner) { return child_text(inner, "widgetValue"); }

namespace {

// The widget's default value and whether it is a (translated) expression.
std::pair<OptText, bool> widget_default(xml::Node inner) {
  xml::Node value = xml::first_child(inner, "widgetValue");
  if (!value) return {std::nullopt, false};
  xml::Node content = xml::first_child(value, "O");
  if (!content) return {std::nullopt, false};
  if (utf8::contains(xml::attr_view(content, "class"), "Formula")) {
    xml::Node attrs = xml::first_child(content, "Attributes");
    std::string text = utf8::trim(xml::whole_text(attrs ? attrs : content));
    std::size_t eq = text.find_first_not_of('=');
    text = utf8::trim(eq == std::string::npos ? std::string_view() : std::string_view(text).substr(eq));
    return {translate_expression(text).text, true};
  }
  return {utf8::trim(xml::whole_text(content)), false};
}

}  // namespace

namespace {

struct LabelEntry {
  std::string text;
  Position pos;
  bool taken = false;
};

double centre(const Position& p) { return static_cast<double>(p.y) + static_cast<double>(p.height) / 2.0; }

// The caption of a field in a message: trailing colons (ASCII or full-width)
// removed, trimmed, the fallback when nothing is left.
std::string caption(const std::string& label, const std::string& fallback) {
  std::string s = label.empty() ? fallback : label;
  for (;;) {
    if (utf8::ends_with(s, ":")) {
      s.pop_back();
    } else if (utf8::ends_with(s, "：")) {
      s.resize(s.size() - std::string_view("：").size());
    } else {
      break;
    }
  }
  s = utf8::trim(s);
  return s.empty() ? fallback : s;
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return utf8::contains(text, w); });
}

std::string date_picker_type(const std::string& format) {
  static const Regex month(R"(yyyy[-/]?MM)");
  if (utf8::contains(format, "HH") || utf8::contains(format, "hh")) return "datetime";
  if (month.full_match(format)) return "month";
  return "date";
}

// What a widget is called: its class's last segment, its parameter name, its
// label, and the place its findings name.
struct WidgetNames {
  std::string kind;
  std::string name;
  std::string label;
  std::string place;
};

// A TreeComboBoxEditor becomes a tree select over a synthesised dataset, flat
// when the levels allow it and loaded level by level otherwise.
void read_tree_widget(xml::Node inner, xml::Node bounds, const WidgetNames& names, QueryPanel& panel,
                      std::vector<QueryComponent>& fields, DatasetMap& datasets) {
  const std::string& name = names.name;
  const std::string& label = names.label;
  IssueList& issues = panel.issues;
  std::optional<FlatTree> flat = synth_tree_dataset(inner, name, &datasets, panel.ds_used);
  std::optional<LazyTree> lazy;
  if (!flat) lazy = synth_tree_lazy(inner, &datasets, panel.ds_used);
  if (!flat && !lazy) {
    issues.push_back(manual_issue(
        names.place,
        "TreeComboBoxEditor 层级信息不全,无法自动转,需手工加;velmo 有「树形选择」组件(数据集 flat / 懒加载两种)"));
    return;
  }
  Json props = flat ? std::move(flat->props) : std::move(lazy->props);
  bool required = child_text(inner, "allowBlank") == "false";
  if (required) props["required"] = true;
  if (!name.empty()) panel.meta.set(name, ParamMeta{"String", std::nullopt, false, required});
  QueryComponent field;
  field.type = "tree-select";
  field.parameterName = name;
  field.label = label;
  field.position = widget_bounds(bounds);
  field.props = std::move(props);
  fields.push_back(std::move(field));
  std::string how = flat ? "UNION 扁平,数据集 " + flat->ds
                         : "懒加载(" + std::to_string(lazy->levels) + " 层,按需取子)";
  std::string tree_place = "查询面板:" + (!name.empty() ? name : !label.empty() ? label : "树");
  issues.push_back(info_issue(tree_place, "树形下拉已自动转为「树形选择」(" + how + "),连接映射后即生效"));
}

// A parameter field of a known type, with its format or options and the
// parameter's type and default.
void read_field(xml::Node inner, const std::string& type, const Position& pos, const WidgetNames& names,
                QueryPanel& panel, std::vector<QueryComponent>& fields, DatasetMap& datasets) {
  const std::string& name = names.name;
  QueryComponent field;
  field.type = type;
  field.parameterName = name;
  field.label = names.label;
  field.position = pos;
  bool required = child_text(inner, "allowBlank") == "false";
  if (required) field.props["required"] = true;

  std::string format;
  if (type == "date") {
    format = child_attr(inner, "DateAttr", "format").value_or("");
    if (format.empty()) format = "yyyy-MM-dd";
    field.props["format"] = format;
    field.props["valueFormat"] = format;
    field.props["datePickerType"] = date_picker_type(format);
  } else if (type == "select" || type == "multiselect" || type == "radio" || type == "checkbox") {
    fill_options(inner, field, panel.ds_used, panel.issues, !name.empty() ? name : names.label, &datasets);
  }

  auto [dflt, is_expr] = widget_default(inner);
  std::string datatype = "String";
  if (type == "date") {
    datatype = utf8::contains(format, "HH") ? "DateTime" : "Date";
  } else if (type == "number") {
    datatype = "Number";
  }
  if (!name.empty()) panel.meta.set(name, ParamMeta{datatype, dflt, is_expr, required});
  fields.push_back(std::move(field));
}

// Reads one BoundsWidget: a label entry, a field entry, or only issues.
void read_widget(xml::Node widget, QueryPanel& panel, std::vector<LabelEntry>& labels,
                 std::vector<QueryComponent>& fields, DatasetMap& datasets) {
  xml::Node inner = xml::first_child(widget, "InnerWidget");
  if (!inner) return;
  xml::Node bounds = xml::first_child(widget, "BoundsAttr");

  WidgetNames names;
  names.kind = simple_class_name(xml::attr_view(inner, "class"));
  names.name = child_attr(inner, "WidgetName", "name").value_or("");
  names.label = child_attr(inner, "LabelName", "name").value_or("");
  names.place = "查询面板:" + (!names.name.empty() ? names.name : !names.label.empty() ? names.label : names.kind);
  const std::string* type_hit = kWidgetTypes.find(names.kind);
  IssueList& issues = panel.issues;

  if (has_real_js(inner)) {
    issues.push_back(manual_issue(names.place, "控件含自定义 JS(联动/赋值),已忽略 JS,如需请在设计器重配"));
  }

  if (!type_hit) {
    if (names.kind == "FreeButton") {
      issues.push_back(manual_issue("查询面板", "FreeButton 自定义按钮(常为重置/自定义动作)未转换,需手工加"));
    } else if (names.kind != "TreeComboBoxEditor") {
      issues.push_back(manual_issue(names.place, "查询控件 " + names.kind + " 暂不支持,需手工加"));
    } else {
      read_tree_widget(inner, bounds, names, panel, fields, datasets);
    }
    return;
  }

  const std::string& type = *type_hit;
  Position pos = widget_bounds(bounds);

  if (type == "text") {
    OptText text = widget_text(inner);
    labels.push_back({text && !text->empty() ? *text : names.label, pos, false});
    return;
  }
  if (type == "query") {
    QueryComponent button;
    button.type = "query";
    button.position = pos;
    button.props["buttonText"] = "查询";
    fields.push_back(std::move(button));
    return;
  }
  if ((type == "input" || type == "number") && pos.width < 35) {
    issues.push_back(info_issue(names.place, "隐藏辅助控件(宽 " + std::to_string(pos.width) +
                                                 "px,多为JS驱动)已自动跳过渲染,如需可在设计器补回"));
    return;
  }
  read_field(inner, type, pos, names, panel, fields, datasets);
}

// A field takes the nearest free label on its line just left of it (or slightly
// overlapping) and grows to cover it.
void pair_labels(std::vector<QueryComponent>& fields, std::vector<LabelEntry>& labels) {
  for (QueryComponent& field : fields) {
    if (field.type == "query") continue;
    double line = centre(field.position);
    LabelEntry* best = nullptr;
    int64_t best_gap = 0;
    for (LabelEntry& lab : labels) {
      if (lab.taken) continue;
      if (std::fabs(centre(lab.pos) - line) > 16.0) continue;
      int64_t gap = field.position.x - (lab.pos.x + lab.pos.width);
      if (gap < -12 || gap > 80) continue;
      if (!best || gap < best_gap) {
        best = &lab;
        best_gap = gap;
      }
    }
    if (!best) continue;
    best->taken = true;
    field.label = utf8::trim(best->text.empty() ? field.label : best->text);
    int64_t right = field.position.x + field.position.width;
    field.position.x = best->pos.x;
    field.position.width = right - best->pos.x;
  }
}

void place_buttons(std::vector<QueryComponent>& fields) {
  std::vector<const QueryComponent*> real;
  for (const QueryComponent& f : fields) {
    if (f.type != "query") real.push_back(&f);
  }
  if (real.empty()) return;
  for (QueryComponent& button : fields) {
    if (button.type != "query") continue;
    double line = centre(button.position);
    std::vector<const QueryComponent*> row;
    for (const QueryComponent* f : real) {
      if (std::fabs(centre(f->position) - line) <= 18.0) row.push_back(f);
    }
    if (row.empty()) row = real;
    int64_t right = std::numeric_limits<int64_t>::min();
    for (const QueryComponent* f : row) right = std::max(right, f->position.x + f->position.width);
    button.position.x = right + 12;
  }
}

void mark_remote_dictionaries(std::vector<QueryComponent>& comps, IssueList& issues) {
  for (QueryComponent& comp : comps) {
    if (comp.type != "select" && comp.type != "multiselect") continue;
    auto binding_type = comp.props.find("optionsBindingType");
    if (binding_type == comp.props.end() || *binding_type != "dataset") continue;
    auto field = [&](const char* key) -> std::string {
      auto b = comp.props.find("datasetBinding");
      if (b == comp.props.end() || !b->is_object()) return "";
      auto v = b->find(key);
      return v != b->end() && v->is_string() ? v->get<std::string>() : "";
    };
    std::string text = utf8::lower(comp.label + " " + comp.parameterName + " " + field("datasetName") + " " +
                                   field("labelField") + " " + field("valueField"));
    if (!contains_any(text, {"医生", "医师", "患者", "病人", "职工", "人员", "护士", "医护", "yisheng", "yishi",
                             "huanzhe", "bingren", "zhigong", "renyuan", "hushi", "药品名称", "药品目录", "药品字典",
                             "yaopinmc", "ypmc", "drug"})) {
      continue;
    }
    comp.props["optionsBindingType"] = "remote";
    comp.props["remotePageSize"] = 20;
    issues.push_back(
        info_issue("查询面板:" + caption(comp.label, "下拉"), "大字典→远程搜索下拉(服务端按需查),输入关键字即搜"));
  }
}

void drop_auxiliary_boxes(std::vector<QueryComponent>& comps, IssueList& issues) {
  int64_t bottom = 0;
  bool any = false;
  for (const QueryComponent& c : comps) {
    if (c.type == "text" || c.type == "query" || utf8::trim_view(c.label).empty()) continue;
    int64_t b = c.position.y + c.position.height;
    bottom = any ? std::max(bottom, b) : b;
    any = true;
  }
  if (bottom <= 0) return;
  std::vector<QueryComponent> kept;
  for (QueryComponent& c : comps) {
    if ((c.type == "input" || c.type == "number") && utf8::trim_view(c.label).empty() && c.position.y > bottom + 8) {
      issues.push_back(info_issue("查询面板:" + (c.parameterName.empty() ? std::string("辅助框") : c.parameterName),
                                  "主控件带下方的无标签输入(疑帆软JS隐藏辅助框)已自动跳过渲染"));
      continue;
    }
    kept.push_back(std::move(c));
  }
  comps = std::move(kept);
}

void widen_option_groups(std::vector<QueryComponent>& comps) {
  for (std::size_t i = 0; i < comps.size(); ++i) {
    QueryComponent& comp = comps[i];
    if (comp.type != "radio" && comp.type != "checkbox") continue;
    auto options = comp.props.find("customBinding");
    if (options == comp.props.end() || !options->is_array() || options->empty()) continue;
    int64_t needed = 16;
    for (const Json& opt : *options) {
      std::size_t chars = 0;
      if (opt.is_object()) {
        auto l = opt.find("label");
        if (l != opt.end() && l->is_string()) chars = utf8::length(l->get_ref<const std::string&>());
      }
      needed += 34 + 16 * static_cast<int64_t>(chars);
    }
    double line = centre(comp.position);
    std::optional<int64_t> nearest;
    for (std::size_t j = 0; j < comps.size(); ++j) {
      if (j == i) continue;
      const Position& p = comps[j].position;
      if (std::fabs(centre(p) - line) > 18.0 || p.x <= comp.position.x) continue;
      nearest = nearest ? std::min(*nearest, p.x) : p.x;
    }
    int64_t available = nearest ? *nearest - comp.position.x - 8 : needed;
    comp.position.width = std::max(comp.position.width, std::min(needed, available));
  }
}

void move_to_margin(std::vector<QueryComponent>& comps) {
  if (comps.empty()) return;
  int64_t min_x = comps.front().position.x;
  int64_t min_y = comps.front().position.y;
  for (const QueryComponent& c : comps) {
    min_x = std::min(min_x, c.position.x);
    min_y = std::min(min_y, c.position.y);
  }
  int64_t dx = std::max<int64_t>(min_x - 6, 0);
  int64_t dy = std::max<int64_t>(min_y - 6, 0);
  if (dx == 0 && dy == 0) return;
  for (QueryComponent& c : comps) {
    c.position.x -= dx;
    c.position.y -= dy;
  }
}

std::vector<DateOrderRule> date_order_rules(const std::vector<QueryComponent>& comps) {
  std::vector<const QueryComponent*> starts;
  std::vector<const QueryComponent*> ends;
  for (const QueryComponent& c : comps) {
    if (c.type != "date" || c.parameterName.empty()) continue;
    std::string text = utf8::lower(c.parameterName + " " + c.label);
    bool is_start = contains_any(text, {"kaishi", "start", "begin", "qishi", "开始", "起始"});
    bool is_end = contains_any(text, {"jieshu", "end", "zhongzhi", "结束", "截止", "终止"});
    if (is_start && !is_end) starts.push_back(&c);
    if (is_end && !is_start) ends.push_back(&c);
  }
  std::vector<DateOrderRule> rules;
  if (starts.empty() || starts.size() != ends.size()) return rules;
  auto by_x = [](const QueryComponent* a, const QueryComponent* b) { return a->position.x < b->position.x; };
  std::stable_sort(starts.begin(), starts.end(), by_x);
  std::stable_sort(ends.begin(), ends.end(), by_x);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    DateOrderRule rule;
    rule.start = starts[i]->parameterName;
    rule.end = ends[i]->parameterName;
    rule.message = caption(starts[i]->label, "开始") + "不能晚于" + caption(ends[i]->label, "结束");
    rules.push_back(std::move(rule));
  }
  return rules;
}

// Fields first, then the labels no field took, as text components; ids count
// up in that order.
std::vector<QueryComponent> components_in_order(std::vector<QueryComponent>& fields,
                                                const std::vector<LabelEntry>& labels) {
  int counter = 0;
  auto next_id = [&counter] { return "qc_" + std::to_string(++counter); };
  std::vector<QueryComponent> comps;
  for (QueryComponent& f : fields) {
    f.id = next_id();
    f.style = f.type != "query" && !f.label.empty();
    comps.push_back(std::move(f));
  }
  for (const LabelEntry& lab : labels) {
    if (lab.taken) continue;
    QueryComponent text;
    text.id = next_id();
    text.type = "text";
    text.position = lab.pos;
    text.props["content"] = lab.text;
    comps.push_back(std::move(text));
  }
  return comps;
}

}  // namespace

QueryPanelPtr parse_query_panel(xml::Node root, DatasetMap& datasets) {
  xml::Node attr = xml::first_descendant(root, "ReportParameterAttr", true);
  if (!attr) return nullptr;
  auto panel = std::make_shared<QueryPanel>();
  xml::Node attributes = xml::first_child(attr, "Attributes");
  panel->delay = attributes && xml::attr_view(attributes, "delayPlaying") == "true";

  std::vector<LabelEntry> labels;
  std::vector<QueryComponent> fields;
  for (xml::Node widget : xml::descendants(attr, "Widget")) {
    if (!utf8::contains(xml::attr_view(widget, "class"), "BoundsWidget")) continue;
    read_widget(widget, *panel, labels, fields, datasets);
  }
  pair_labels(fields, labels);
  place_buttons(fields);

  std::vector<QueryComponent>& comps = panel->components;
  comps = components_in_order(fields, labels);
  mark_remote_dictionaries(comps, panel->issues);
  drop_auxiliary_boxes(comps, panel->issues);
  widen_option_groups(comps);
  move_to_margin(comps);
  panel->validations = date_order_rules(comps);
  return panel;
}

}  // namespace lorvex
