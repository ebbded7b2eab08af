// JSON forms of the records that reach the page or a file; keys in the order
// the records define them.
#include "convert/model/model.h"

namespace lorvex {

Json to_json(const Issue& issue) {
  Json j = Json::object();
  j["level"] = issue.level;
  j["where"] = issue.where;
  j["msg"] = issue.msg;
  return j;
}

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
  if (row.preview) j["preview"] = *row.preview;
  if (row.source) j["source"] = *row.source;
  return j;
}

Json to_json(const QueryComponent& comp) {
  Json j = Json::object();
  j["id"] = comp.id;
  j["type"] = comp.type;
  j["label"] = comp.label;
  j["parameterName"] = comp.parameterName;
  Json pos = Json::object();
  pos["x"] = comp.position.x;
  pos["y"] = comp.position.y;
  pos["width"] = comp.position.width;
  pos["height"] = comp.position.height;
  j["position"] = std::move(pos);
  j["props"] = comp.props;
  if (comp.style) {
    Json st = Json::object();
    st["showLabel"] = true;
    st["labelPosition"] = "left";
    j["style"] = std::move(st);
  }
  return j;
}

Json to_json(const DateOrderRule& rule) {
  Json j = Json::object();
  j["type"] = rule.type;
  j["start"] = rule.start;
  j["end"] = rule.end;
  j["message"] = rule.message;
  return j;
}

}  // namespace lorvex
