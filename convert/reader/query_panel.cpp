// The parameter panel of a workbook as a positioned query form.

#include "convert/reader/query_panel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "convert/reader/errors.h"
#include "convert/reader/grid_panel.h"
#include "convert/reader/numbers.h"
#include "convert/reader/panel_widgets.h"
#include "convert/text/utf8.h"

namespace lorvex {

// Turns the ReportParameterAttr subtree into positioned components, date rules and findings.
// Widgets and grid cells are first gathered as fields and labels in a PanelReading. Pairing and
// button placement then adjust those lists in place, components_in_order moves them into the
// panel, and the later passes rewrite the panel's own list. The order counts: pairing decides
// which labels remain as text and which fields count as labelled, and the box filter and date
// rules read those labels. Positions are whole pixels, and two controls share a line when their
// vertical centres lie close together.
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

// Only a missing attribute takes the default. One that is present but unreadable, infinite, NaN or
// at least 2^53 in size throws, with its text sanitised for the message.
int64_t bound_value(xml::Node b, const char* name, int64_t dflt) {
  OptText text = xml::attr(b, name);
  if (!text) return dflt;
  std::optional<double> v = parse_decimal(*text);
  // The range test has to come before the cast below: converting a double that does not fit into
  // int64_t is undefined. "12.9" passes and becomes 12, "-12.9" becomes -12.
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

// Kept as a double so that odd heights do not lose their half pixel: y 10 with height 25 gives
// 22.5. Comparing centres instead of tops lets a low label match a taller field beside it.
double centre(const Position& p) { return static_cast<double>(p.y) + static_cast<double>(p.height) / 2.0; }

// The caption of a field in a message: trailing colons (ASCII or full-width)
// removed, trimmed, the fallback when nothing is left.
std::string caption(const std::string& label, const std::string& fallback) {
  std::string s = label.empty() ? fallback : label;
  // Loops because both kinds of colon may follow each other; a label made of colons alone ends up
  // empty and yields the fallback.
  for (;;) {
    if (utf8::ends_with(s, ":")) {
      s.pop_back();
    } else if (utf8::ends_with(s, "：")) {
      // The full-width colon is several bytes in UTF-8, so its whole length is cut; a single
      // pop_back would leave a broken character.
      s.resize(s.size() - std::string_view("：").size());
    } else {
      break;
    }
  }
  s = utf8::trim(s);
  return s.empty() ? fallback : s;
}

// Plain substring search without case folding: both callers lower the text first, and their words
// are written in lower case.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return utf8::contains(text, w); });
}

// A field takes the nearest free label on its line just left of it (or slightly
// overlapping) and grows to cover it.
void pair_labels(std::vector<QueryComponent>& fields, std::vector<LabelEntry>& labels) {
  // Fields choose in list order and a taken label is gone for the later ones, so the order of the
  // fields can decide who gets a label.
  for (QueryComponent& field : fields) {
    if (field.type == "query") continue;
    double line = centre(field.position);
    LabelEntry* best = nullptr;
    int64_t best_gap = 0;
    for (LabelEntry& lab : labels) {
      if (lab.taken) continue;
      if (std::fabs(centre(lab.pos) - line) > 16.0) continue;
      // The distance from the label's right edge to the field's left edge. A label at x 10 with
      // width 60 and a field at x 80 give 10; a negative gap is an overlap, accepted down to -12.
      int64_t gap = field.position.x - (lab.pos.x + lab.pos.width);
      if (gap < -12 || gap > 80) continue;
      // The smallest signed gap wins, so an overlap of -5 beats a distance of 3. On a tie the
      // earlier label stays.
      if (!best || gap < best_gap) {
        best = &lab;
        best_gap = gap;
      }
    }
    if (!best) continue;
    best->taken = true;
    // A label without text is still taken and covered, but the field then keeps the label it had.
    field.label = utf8::trim(best->text.empty() ? field.label : best->text);
    // The right edge is saved before x moves, so the field grows only to the left. With x 80,
    // width 120 and a label at x 10, the field becomes x 10, width 190.
    int64_t right = field.position.x + field.position.width;
    field.position.x = best->pos.x;
    field.position.width = right - best->pos.x;
  }
}

void place_buttons(std::vector<QueryComponent>& fields) {
  // Holds pointers into fields, which stay valid because the list is not resized here. Only
  // buttons are moved, so the edges measured below do not shift during the loop.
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
    // A button on a line of its own is placed to the right of the whole panel's fields; its y
    // stays as it was.
    if (row.empty()) row = real;
    // The row cannot be empty at this point, so the lowest value is always replaced before 12 is
    // added. A row reaching to x 200 puts the button at 212.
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
    // Missing or oddly typed binding entries read as empty text, so an incomplete binding adds
    // nothing to the search instead of failing.
    auto field = [&](const char* key) -> std::string {
      auto b = comp.props.find("datasetBinding");
      if (b == comp.props.end() || !b->is_object()) return "";
      auto v = b->find(key);
      return v != b->end() && v->is_string() ? v->get<std::string>() : "";
    };
    // The parts are joined with spaces, and no keyword contains one, so a match cannot arise
    // across two neighbouring names.
    std::string text = utf8::lower(comp.label + " " + comp.parameterName + " " + field("datasetName") + " " +
                                   field("labelField") + " " + field("valueField"));
    if (!contains_any(text, {"医生", "医师", "患者", "病人", "职工", "人员", "护士", "医护", "yisheng", "yishi",
                             "huanzhe", "bingren", "zhigong", "renyuan", "hushi", "药品名称", "药品目录", "药品字典",
                             "yaopinmc", "ypmc", "drug"})) {
      continue;
    }
    // Only the binding type changes and a page size is added; datasetBinding stays as it was.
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
    // The lower edge is measured on labelled fields only. An unlabelled box must not push down the
    // very edge it is judged against.
    if (c.type == "text" || c.type == "query" || utf8::trim_view(c.label).empty()) continue;
    int64_t b = c.position.y + c.position.height;
    bottom = any ? std::max(bottom, b) : b;
    any = true;
  }
  // Without a labelled field bottom is still 0, and nothing is dropped because there is no main
  // band to compare with.
  if (bottom <= 0) return;
  std::vector<QueryComponent> kept;
  for (QueryComponent& c : comps) {
    // Strictly more than 8 below: with bottom 40 a box at y 48 stays and one at 49 goes.
    // Unlabelled dates and selects are kept wherever they are.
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
    // An estimate of 16 plus, for each option, 34 and 16 per character. Three options of two
    // characters need 16 + 3 * 66 = 214; an option without a text label still counts 34.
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
      // Buttons and free texts count as neighbours too, provided they start strictly to the right
      // of the group's own x.
      if (std::fabs(centre(p) - line) > 18.0 || p.x <= comp.position.x) continue;
      nearest = nearest ? std::min(*nearest, p.x) : p.x;
    }
    int64_t available = nearest ? *nearest - comp.position.x - 8 : needed;
    // A group never shrinks, even when the space is smaller than its width or negative. At x 10
    // with width 120, needing 214 and with a neighbour at x 180, it gets 180 - 10 - 8 = 162.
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
  // One shift for all components keeps their layout, and it only goes left or up. A smallest x of
  // 30 moves everything by 24 to start at 6; a smallest x of 2 moves nothing.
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
    // A name that matches both word lists, or neither, is ambiguous and joins no pair.
    if (is_start && !is_end) starts.push_back(&c);
    if (is_end && !is_start) ends.push_back(&c);
  }
  std::vector<DateOrderRule> rules;
  // With unequal counts there is no telling which start belongs to which end, so no rule is made
  // at all.
  if (starts.empty() || starts.size() != ends.size()) return rules;
  auto by_x = [](const QueryComponent* a, const QueryComponent* b) { return a->position.x < b->position.x; };
  // Pairs are formed from left to right: starts at x 10 and 400 with ends at 200 and 600 give
  // 10-200 and 400-600. Equal x keeps the component order.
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
  // Numbering starts at qc_1 and happens before auxiliary boxes are dropped, so the final ids may
  // have gaps.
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

// A panel the source never shows has no form: its parameters keep their
// defaults, and the report, which nobody can query, fetches its data on opening.
void drop_unshown_form(QueryPanel& panel) {
  // Cleared before the early return, so a hidden panel without components does not delay the
  // report either.
  panel.delay = false;
  if (panel.components.empty()) return;
  panel.components.clear();
  panel.validations.clear();
  panel.issues.push_back(
      info_issue("查询面板", "源模板不显示参数面板(showWindow=false),未生成查询表单;参数及其默认值保留,报表打开即取数"));
}

}  // namespace

std::shared_ptr<QueryPanel> parse_query_panel(xml::Node root, DatasetMap& datasets) {
  xml::Node attr = xml::first_descendant(root, "ReportParameterAttr", true);
  if (!attr) return nullptr;
  auto panel = std::make_shared<QueryPanel>();
  xml::Node attributes = xml::first_child(attr, "Attributes");
  panel->delay = attributes && xml::attr_view(attributes, "delayPlaying") == "true";

  // Only the exact text "false" hides the panel, while delayPlaying above needs the exact text
  // "true".
  PanelReading reading(*panel, datasets, xml::attr_view(attributes, "showWindow") != "false");
  for (xml::Node widget : xml::descendants(attr, "Widget")) {
    if (!utf8::contains(xml::attr_view(widget, "class"), "BoundsWidget")) continue;
    xml::Node inner = xml::first_child(widget, "InnerWidget");
    // A free widget hands over its BoundsAttr element, a grid widget its cell's position and value
    // instead.
    if (inner) read_panel_widget(reading, inner, WidgetPlace{xml::first_child(widget, "BoundsAttr"), {}, {}});
  }
  for (const GridPanelCell& cell : grid_panel_cells(attr)) {
    if (cell.widget) {
      read_panel_widget(reading, cell.widget, WidgetPlace{{}, cell.position, cell.value});
    } else {
      read_grid_text(reading, cell.value, cell.position);
    }
  }
  std::vector<QueryComponent>& fields = reading.fields;
  std::vector<LabelEntry>& labels = reading.labels;
  pair_labels(fields, labels);
  place_buttons(fields);

  std::vector<QueryComponent>& comps = panel->components;
  // Moves the fields out, so the fields reference must not be read after this; the steps below
  // work on comps.
  comps = components_in_order(fields, labels);
  mark_remote_dictionaries(comps, panel->issues);
  drop_auxiliary_boxes(comps, panel->issues);
  widen_option_groups(comps);
  // Follows the dropping of auxiliary boxes, so a removed box no longer counts towards the margin.
  move_to_margin(comps);
  panel->validations = date_order_rules(comps);
  // Comes last so that it also clears the date rules just built; findings from the earlier steps
  // stay in the panel.
  if (!reading.panel_shown) drop_unshown_form(*panel);
  return panel;
}

}  // namespace lorvex
