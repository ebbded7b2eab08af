// The widgets of a parameter panel, read one by one.

#include "convert/reader/panel_widgets.h"

#include "convert/reader/class_name.h"
#include "convert/reader/option_sources.h"
#include "convert/reader/parameter_names.h"
#include "convert/reader/query_panel.h"
#include "convert/reader/widget_values.h"
#include "convert/text/join.h"
#include "convert/text/regex.h"
#include "convert/text/shown_text.h"
#include "convert/text/utf8.h"
#include "convert/translate/param_spelling.h"

namespace lorvex {

// Turns each panel widget into at most one form field or free label, with its parameter entry and
// findings, all gathered in the PanelReading handed through. read_panel_widget works out names,
// state and type, then passes control to the label, button, tree or field reader; read_grid_text
// serves cells that hold only a value. The order of widgets matters: param_name and
// feeds_parameter consult panel.meta, which earlier widgets have filled. A hidden field or tree
// still writes its meta entry before its reader returns, so the parameter outlives the missing
// field.
Position WidgetPlace::position() const { return cell ? *cell : widget_bounds(bounds); }

// Built on the first call and kept for the whole reading, so datasets synthesised after that call
// are not in the set.
const std::set<std::string>& PanelReading::dataset_params() {
  if (!dataset_params_) dataset_params_ = folded_dataset_params(datasets);
  return *dataset_params_;
}

// Keys in panel.meta keep their own spelling, so each one is folded for the comparison. With
// "Region" already entered, "REGION" comes back as "Region" and both widgets share one entry; an
// unknown name comes back unchanged.
std::string PanelReading::param_name(const std::string& name) const {
  const std::string folded = fold_param_name(name);
  for (const auto& [key, meta] : panel.meta) {
    if (fold_param_name(key) == folded) return key;
  }
  return name;
}

namespace {

// Multi-value widgets join their values with this unless told otherwise; the
// platform's lists take them apart again at it, and at "','" (which its
// translated IN lists join with).
constexpr std::string_view kListDelimiter = ",";
constexpr std::string_view kQuotedListDelimiter = "','";

// Hour letters are tested first, so "yyyy-MM-dd HH:mm" is a datetime. The month pattern has to
// cover the whole format: "yyyy-MM" and "yyyyMM" are months, while "yyyy-MM-dd" falls through to
// date, as does a bare "yyyy".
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
  // The widget's own spelling; the readers pass it through param_name before it becomes a key in
  // panel.meta.
  std::string name;
  std::string label;
  std::string place;
};

WidgetNames widget_names(xml::Node inner) {
  WidgetNames names;
  names.kind = simple_class_name(xml::attr_view(inner, "class"));
  names.name = child_attr(inner, "WidgetName", "name").value_or("");
  names.label = child_attr(inner, "LabelName", "name").value_or("");
  // Falls back from name to label to class, so a nameless widget labelled "地区" is reported under
  // "查询面板:地区".
  names.place = "查询面板:" + (!names.name.empty() ? names.name : !names.label.empty() ? names.label : names.kind);
  return names;
}

// What the designer's WidgetAttr says of a widget.
struct WidgetState {
  bool hidden = false;
  bool disabled = false;
};

WidgetState widget_state(xml::Node inner) {
  xml::Node attr = xml::first_child(inner, "WidgetAttr");
  // Only the exact text "true" sets a flag; any other value counts as false.
  return {xml::attr_view(attr, "invisible") == "true", xml::attr_view(attr, "disabled") == "true"};
}

// The widget's starting value: its own, else its grid cell's.
WidgetValue starting_value(xml::Node inner, const WidgetPlace& place) {
  // The element's presence decides, not its content: an own value element that is empty still
  // keeps the cell's value out.
  xml::Node own = widget_value_element(inner);
  return read_widget_value(own ? own : place.cell_value);
}

// A widget the source hides stays out of the form; its parameter stays.
void report_hidden(PanelReading& r, const WidgetNames& names, const std::string& param) {
  // In a panel the source never shows, hiding one widget takes nothing from the user, so there is
  // no finding.
  if (!r.panel_shown) return;
  std::string msg = "控件在源模板中隐藏,未放入查询表单";
  // Buttons pass an empty param, which leaves out the remark about the kept parameter.
  if (!param.empty()) msg += ";参数 " + param + " 及其默认值保留";
  r.panel.issues.push_back(degraded_issue(names.place, msg));
}

// A default formula is translated like a cell's, and reported like one.
void report_translation(PanelReading& r, const std::string& place, const Translation& t, bool unmapped_too) {
  for (const MeaningChange& change : t.changed) r.panel.issues.push_back(degraded_issue(place, meaning_change_message(change)));
  // Parameter labels pass false here because read_parameter_label raises its own manual finding
  // for unmapped functions; passing true would report them twice.
  if (unmapped_too && !t.unmapped.empty()) {
    r.panel.issues.push_back(degraded_issue(place, unmapped_functions_message(t.unmapped, t.text)));
  }
}

// A fixed date, written in the widget's format as the designer's zone reads it.
std::string fixed_date(PanelReading& r, int64_t epoch_ms, const std::string& format, const std::string& place) {
  std::string text = format_epoch_date(epoch_ms, format);
  // The shortened text is used either way; the finding quotes the full date and time so that the
  // dropped part can be checked.
  if (pattern_drops_time(epoch_ms, format)) {
    r.panel.issues.push_back(degraded_issue(
        place, "默认值 " + std::to_string(epoch_ms) + " 是 " + full_epoch_date(epoch_ms) + "(UTC+8),格式 " + format +
                   " 不含其时刻,已写为 " + text));
  }
  return text;
}

// A missing and an empty delimiter both become ",", so callers always have a non-empty string to
// split at.
std::string list_delimiter(xml::Node inner) {
  OptText delimiter = child_attr(inner, "RAAttr", "delimiter");
  return delimiter && !delimiter->empty() ? *delimiter : std::string(kListDelimiter);
}

// A delimiter the platform's lists do not take apart is spliced by the SQL
// that reads the parameter, which has to be rewritten by hand.
void report_delimiter(PanelReading& r, xml::Node inner, const std::string& place, const std::string& param) {
  const std::string delimiter = list_delimiter(inner);
  // "," and "','" need no rewriting and pass silently; a ";" goes on to the manual finding.
  if (delimiter == kListDelimiter || delimiter == kQuotedListDelimiter) return;
  const std::string who = param.empty() ? "多选控件" : "多选参数 " + param;
  r.panel.issues.push_back(manual_issue(place, who + " 的分隔符是「" + delimiter +
                                                   "」,查询表单按值列表传参,引用它的 SQL 若靠此分隔符拼接需手工改写"));
}

// A single CheckBox also has type "checkbox" but holds one true/false value, so the class name
// tells it from a checkbox group. Without that test its value would be split as a list.
bool is_multi_value(const std::string& type, const std::string& kind) {
  return type == "multiselect" || (type == "checkbox" && kind != "CheckBox");
}

// The parameter's default as the document writes it.
OptText field_default(PanelReading& r, xml::Node inner, const WidgetNames& names, const std::string& type,
                      const std::string& format, const WidgetValue& value, const std::string& place) {
  // A formula comes first and is returned whole: its text may contain the delimiter as part of its
  // syntax and must not be split.
  if (value.expr) {
    report_translation(r, place, value.translation, true);
    return value.text;
  }
  // For types other than date the caller's format is empty, so the plain day pattern stands in.
  if (value.epoch_ms) return fixed_date(r, *value.epoch_ms, type == "date" ? format : "yyyy-MM-dd", place);
  if (value.text && is_multi_value(type, names.kind)) {
    // The list is taken apart at the widget's own delimiter and joined with the platform's: with
    // ";" the default "a;b" is written "a,b".
    return join(split_multi_value(*value.text, list_delimiter(inner)), kListDelimiter);
  }
  return value.text;
}

// A single CheckBox: one option, ticked for true, captioned with its text.
void single_checkbox_options(xml::Node inner, QueryComponent& field) {
  std::string caption = child_text(inner, "Text").value_or("");
  if (caption.empty()) caption = field.label;
  Json option = Json::object();
  // The option's value is the string "true", not a JSON boolean.
  option["value"] = "true";
  option["label"] = caption;
  field.props["optionsBindingType"] = "custom";
  // Json::array makes this a list holding one option object, the shape a list of options needs
  // even for a single entry.
  field.props["customBinding"] = Json::array({option});
}

// Never returns an empty string, so the format props and the default's formatting can rely on a
// pattern.
std::string date_format(xml::Node inner) {
  std::string format = child_attr(inner, "DateAttr", "format").value_or("");
  return format.empty() ? "yyyy-MM-dd" : format;
}

// A parameter field of a known type, with its format or options and the
// parameter's type and default.
void read_field(PanelReading& r, xml::Node inner, const WidgetPlace& place, const std::string& type,
                const WidgetNames& names, const WidgetState& state) {
  QueryComponent field;
  field.type = type;
  field.parameterName = names.name.empty() ? "" : r.param_name(names.name);
  field.label = names.label;
  field.position = place.position();
  // A reference into field, so it must not be read once field has been moved into r.fields at the
  // end.
  const std::string& param = field.parameterName;
  const std::string where = param.empty() ? names.place : "查询面板:" + param;
  // Only an explicit "false" makes the field required; a missing allowBlank leaves it optional.
  bool required = child_text(inner, "allowBlank") == "false";
  if (required) field.props["required"] = true;

  const std::string format = type == "date" ? date_format(inner) : "";
  if (type == "date") {
    field.props["format"] = format;
    field.props["valueFormat"] = format;
    field.props["datePickerType"] = date_picker_type(format);
  } else if (names.kind == "CheckBox") {
    // Tested by class ahead of the type list below, since a single CheckBox has its one option
    // built here and needs no dictionary.
    single_checkbox_options(inner, field);
  } else if (!state.hidden && (type == "select" || type == "multiselect" || type == "radio" || type == "checkbox")) {
    // Hidden widgets are left out because fill_options can add findings and synthesised datasets,
    // which would serve a field that never reaches the form.
    fill_options(inner, field, r.panel.ds_used, r.panel.issues, !names.name.empty() ? names.name : names.label,
                 &r.datasets);
  }
  // Runs for hidden widgets too: their parameter stays, and SQL that splices it still depends on
  // the delimiter.
  if (is_multi_value(type, names.kind)) report_delimiter(r, inner, where, param);

  const WidgetValue value = starting_value(inner, place);
  OptText dflt = field_default(r, inner, names, type, format, value, where);
  std::string datatype = "String";
  if (type == "date") {
    datatype = utf8::contains(format, "HH") ? "DateTime" : "Date";
  } else if (type == "number") {
    datatype = "Number";
  }
  // Stored before the hidden check below, so a hidden widget keeps its parameter, default and
  // type. A widget without a name has no key and stores nothing.
  if (!param.empty()) r.panel.meta.set(param, ParamMeta{datatype, std::move(dflt), value.expr, required});
  if (state.hidden) {
    report_hidden(r, names, param);
    return;
  }
  // Comes after the hidden return, so a widget both hidden and disabled gets only the hidden
  // finding.
  if (state.disabled && r.panel_shown) {
    r.panel.issues.push_back(degraded_issue(names.place, "控件在源模板中不可编辑,查询表单无只读设置,转换后可以修改,需复核"));
  }
  r.fields.push_back(std::move(field));
}

// The tree finding names a starting value the tree select does not take.
std::string tree_default_note(xml::Node inner) {
  OptText value = read_widget_value(widget_value_element(inner)).text;
  // An empty note means no default was lost; read_tree_widget relies on this to choose between an
  // info and a degraded finding.
  if (!value || value->empty()) return "";
  return ";源默认值「" + shown_source_text(*value) + "」未带入,需在平台上设置";
}

// A TreeComboBoxEditor becomes a tree select over a synthesised dataset, flat
// when the levels allow it and loaded level by level otherwise.
void read_tree_widget(PanelReading& r, xml::Node inner, const WidgetPlace& place, const WidgetNames& names,
                      const WidgetState& state) {
  const std::string name = names.name.empty() ? "" : r.param_name(names.name);
  const std::string& label = names.label;
  IssueList& issues = r.panel.issues;
  bool required = child_text(inner, "allowBlank") == "false";
  if (state.hidden) {
    // Returning from this branch comes before any synthesis, so a hidden tree adds no dataset and
    // keeps only its parameter, without a default.
    if (!name.empty()) r.panel.meta.set(name, ParamMeta{"String", std::nullopt, false, required});
    report_hidden(r, names, name);
    return;
  }
  const std::string default_note = tree_default_note(inner);
  std::optional<FlatTree> flat = synth_tree_dataset(inner, name, &r.datasets, r.panel.ds_used);
  std::optional<LazyTree> lazy;
  // Tried only when the flat dataset fails, so at most one of flat and lazy is set; the choices
  // further down test flat alone and depend on that.
  if (!flat) lazy = synth_tree_lazy(inner, &r.datasets, r.panel.ds_used);
  if (!flat && !lazy) {
    issues.push_back(manual_issue(
        names.place,
        "TreeComboBoxEditor 层级信息不全,无法自动转,需手工加;velmo 有「树形选择」组件(数据集 flat / 懒加载两种)" +
            default_note));
    return;
  }
  // Only props is moved out; flat->ds and lazy->levels are still read for the message at the end.
  Json props = flat ? std::move(flat->props) : std::move(lazy->props);
  if (required) props["required"] = true;
  // The default is left unset here; a source default appears only in the finding's text, through
  // default_note.
  if (!name.empty()) r.panel.meta.set(name, ParamMeta{"String", std::nullopt, false, required});
  // Whether several nodes can be picked is read from the synthesised props, not from the widget's
  // type as in read_field.
  if (props.value("treeSelectMode", "") == "multiple") report_delimiter(r, inner, names.place, name);
  QueryComponent field;
  field.type = "tree-select";
  field.parameterName = name;
  field.label = label;
  field.position = place.position();
  field.props = std::move(props);
  r.fields.push_back(std::move(field));
  std::string how = flat ? "UNION 扁平,数据集 " + flat->ds : "懒加载(" + std::to_string(lazy->levels) + " 层,按需取子)";
  std::string tree_place = "查询面板:" + (!name.empty() ? name : !label.empty() ? label : "树");
  std::string msg = "树形下拉已自动转为「树形选择」(" + how + "),连接映射后即生效" + default_note;
  // A lost default raises the finding from info to degraded, as someone then has to set it on the
  // platform.
  issues.push_back(default_note.empty() ? info_issue(tree_place, msg) : degraded_issue(tree_place, msg));
}

// A label that carries a value under the name of a dataset parameter sets
// that parameter in the source: it becomes the parameter's default.
bool feeds_parameter(PanelReading& r, const std::string& name, xml::Node value) {
  // Checked before dataset_params(), so labels without a name or value do not cause the SQL of all
  // datasets to be scanned.
  if (name.empty() || !value) return false;
  // A field of that name came first: the label is its caption.
  return r.dataset_params().count(fold_param_name(name)) && !r.panel.meta.contains(r.param_name(name));
}

// The parameter is stored in every case, formula or fixed text; the findings that follow concern
// formulas only.
void read_parameter_label(PanelReading& r, const WidgetNames& names, const WidgetValue& value) {
  const std::string param = r.param_name(names.name);
  const std::string place = "查询面板:" + param;
  r.panel.meta.set(param, ParamMeta{"String", value.text, value.expr, false});
  if (!value.expr) return;
  // Passes false for unmapped functions, since they are reported below as manual work together
  // with the parameters the formula follows.
  report_translation(r, place, value.translation, false);
  const std::set<std::string>& unmapped = value.translation.unmapped;
  // A formula whose functions are all mapped lives on as the parameter's default expression and
  // needs no handwork.
  if (unmapped.empty()) return;
  // The names come from the translated text. For a formula that reads a and b, the message says
  // the parameter no longer follows "a、b".
  const std::set<std::string> follows = formula_param_names(value.text.value_or(""));
  std::string msg = follows.empty() ? "参数 " + param + " 的值来自标签公式"
                                     : "参数 " + param + " 不再随 " + join(follows, "、") + " 变化:其值来自标签公式";
  r.panel.issues.push_back(
      manual_issue(place, msg + ",公式含未映射函数 " + join(unmapped, "、") + ",需手工处理:" +
                              shown_source_text("=" + value.formula)));
}

// A label's formula would show as its source text: the form's texts are fixed.
void report_formula_label(PanelReading& r, const std::string& place, const WidgetValue& value) {
  if (!r.panel_shown) return;
  r.panel.issues.push_back(degraded_issue(
      place, "文字标签的值是公式,查询表单的文字只能是固定文字,未转换:" + shown_source_text("=" + value.formula)));
}

// The parameter test comes before the hidden test, so a hidden label that feeds a dataset
// parameter still sets its default. Only a label that feeds none is treated as visible text.
void read_label(PanelReading& r, xml::Node inner, const WidgetPlace& place, const WidgetNames& names,
                const WidgetState& state) {
  xml::Node own = widget_value_element(inner);
  // Same preference as starting_value, but the element itself is kept because feeds_parameter must
  // know whether one exists.
  xml::Node value_element = own ? own : place.cell_value;
  if (feeds_parameter(r, names.name, value_element)) {
    read_parameter_label(r, names, read_widget_value(value_element));
    return;
  }
  if (state.hidden) {
    if (r.panel_shown) r.panel.issues.push_back(info_issue(names.place, "隐藏的文字标签未放入查询表单"));
    return;
  }
  const WidgetValue value = read_widget_value(value_element);
  if (value.expr) {
    report_formula_label(r, names.place, value);
    return;
  }
  // A label with its own value element takes its text from the widget, otherwise from the grid
  // cell; if that is missing or empty, the LabelName stands in.
  OptText text = own ? widget_text(inner) : value.text;
  r.labels.push_back({text && !text->empty() ? *text : names.label, place.position(), false});
}

void read_button(PanelReading& r, xml::Node inner, const WidgetPlace& place, const WidgetNames& names,
                 const WidgetState& state) {
  if (state.hidden) {
    // A button sets no parameter, hence the empty name.
    report_hidden(r, names, "");
    return;
  }
  QueryComponent button;
  button.type = "query";
  button.position = place.position();
  std::string caption = child_text(inner, "Text").value_or("");
  // The button always gets a caption; a missing or empty Text becomes "查询".
  button.props["buttonText"] = caption.empty() ? "查询" : caption;
  r.fields.push_back(std::move(button));
}

}  // namespace

void read_panel_widget(PanelReading& r, xml::Node inner, const WidgetPlace& place) {
  const WidgetNames names = widget_names(inner);
  const std::string* type_hit = kWidgetTypes.find(names.kind);
  IssueList& issues = r.panel.issues;
  // Raised before the type is looked at, so widgets that end up unconverted are also reported for
  // their script.
  if (has_real_js(inner)) {
    issues.push_back(manual_issue(names.place, "控件含自定义 JS(联动/赋值),已忽略 JS,如需请在设计器重配"));
  }
  const WidgetState state = widget_state(inner);
  // Classes outside kWidgetTypes end here: trees have a reader of their own, the others leave a
  // manual finding and no field.
  if (!type_hit) {
    if (names.kind == "FreeButton") {
      issues.push_back(manual_issue("查询面板", "FreeButton 自定义按钮(常为重置/自定义动作)未转换,需手工加"));
    } else if (names.kind != "TreeComboBoxEditor") {
      issues.push_back(manual_issue(names.place, "查询控件 " + names.kind + " 暂不支持,需手工加"));
    } else {
      read_tree_widget(r, inner, place, names, state);
    }
    return;
  }
  const std::string& type = *type_hit;
  if (type == "text") {
    read_label(r, inner, place, names, state);
    return;
  }
  if (type == "query") {
    read_button(r, inner, place, names, state);
    return;
  }
  // Read only now, once labels, buttons and unknown classes have left, because the bounds are
  // meant to be read just for widgets that are converted.
  const Position pos = place.position();
  // A visible input 34 px wide is skipped and one of 35 px is kept. Hidden inputs are exempt
  // whatever their width, so that read_field can still record their parameter.
  if (!state.hidden && (type == "input" || type == "number") && pos.width < 35) {
    issues.push_back(info_issue(names.place, "隐藏辅助控件(宽 " + std::to_string(pos.width) +
                                                 "px,多为JS驱动)已自动跳过渲染,如需可在设计器补回"));
    return;
  }
  read_field(r, inner, place, type, names, state);
}

// With no widget there is no name to report, so a formula is listed under a fixed place; empty
// text adds no label.
void read_grid_text(PanelReading& r, xml::Node value, const Position& pos) {
  const WidgetValue text = read_widget_value(value);
  if (text.expr) {
    report_formula_label(r, "查询面板:Label", text);
    return;
  }
  if (text.text && !text.text->empty()) r.labels.push_back({*text.text, pos, false});
}

}  // namespace lorvex
