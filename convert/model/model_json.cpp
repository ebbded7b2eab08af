// JSON forms of the records that reach the page or a file; keys in the order
// the records define them.
#include "convert/model/model.h"

#include "convert/text/json_text.h"

namespace lorvex {

// level goes out as the text level_text gives; the result rows below embed this same object in
// their issues array.
Json to_json(const Issue& issue) {
  Json j = Json::object();
  j["level"] = level_text(issue.level);
  j["where"] = issue.where;
  j["msg"] = issue.msg;
  return j;
}

// The kind decides which keys exist. A converted row has all the counts, its issues and
// assumed_hl; a skipped row has zero counts but neither issues nor assumed_hl; a failed row has
// only ok and error besides the name. Whoever reads the JSON must test ok and skipped before
// reaching for the rest.
Json to_json(const ResultRow& row) {
  Json j = Json::object();
  j["name"] = row.name;
  switch (row.kind) {
    case ResultRow::Kind::converted: {
      j["ok"] = true;
      j["skipped"] = false;
      j["cells"] = row.cells;
      j["manual"] = row.manual;
      j["degraded"] = row.degraded;
      Json issues = Json::array();
      for (const auto& i : row.issues) issues.push_back(to_json(i));
      j["issues"] = std::move(issues);
      j["assumed_hl"] = row.assumed_hl;
      break;
    }
    case ResultRow::Kind::skipped:
      // A skipped row still counts as ok, so skipped is what tells it from a converted one.
      j["ok"] = true;
      j["skipped"] = true;
      j["cells"] = 0;
      j["manual"] = 0;
      j["degraded"] = 0;
      break;
    case ResultRow::Kind::failed:
      j["ok"] = false;
      j["error"] = row.error;
      break;
  }
  // Both are optional for every kind; an unset one leaves its key out instead of writing null.
  if (row.preview) j["preview"] = *row.preview;
  if (row.source) j["source"] = *row.source;
  return j;
}

namespace {

// A member whose value is text; key_and_colon carries the separator before it.
void append_text_member(std::string& out, const char* key_and_colon, std::string_view value) {
  out += key_and_colon;
  append_json_string(out, value);
}

}  // namespace

// Appends straight to out, with the spacing and key order fixed by the literals. The first key
// carries the opening brace and each later one its leading comma, so members can't be reordered
// without moving those.
void append_json(std::string& out, const QueryComponent& comp) {
  append_text_member(out, "{\"id\": ", comp.id);
  append_text_member(out, ", \"type\": ", comp.type);
  append_text_member(out, ", \"label\": ", comp.label);
  append_text_member(out, ", \"parameterName\": ", comp.parameterName);
  out += ", \"position\": {\"x\": ";
  out += std::to_string(comp.position.x);
  out += ", \"y\": ";
  out += std::to_string(comp.position.y);
  out += ", \"width\": ";
  out += std::to_string(comp.position.width);
  out += ", \"height\": ";
  out += std::to_string(comp.position.height);
  out += "}, \"props\": ";
  append_json_inline(out, comp.props);
  // The style object has fixed contents; comp.style only decides whether it is written.
  if (comp.style) out += ", \"style\": {\"showLabel\": true, \"labelPosition\": \"left\"}";
  out += '}';
}

void append_json(std::string& out, const DateOrderRule& rule) {
  append_text_member(out, "{\"type\": ", rule.type);
  append_text_member(out, ", \"start\": ", rule.start);
  append_text_member(out, ", \"end\": ", rule.end);
  append_text_member(out, ", \"message\": ", rule.message);
  out += '}';
}

}  // namespace lorvex
