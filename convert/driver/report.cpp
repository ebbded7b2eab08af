// The Markdown conversion report written beside every document.

#include "convert/driver/report.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>

#include "convert/model/cell_datasets.h"

namespace lorvex {

IssueList distinct_issues(const IssueList& issues) {
  IssueList out;
  std::set<std::tuple<FindingLevel, std::string_view, std::string_view>> seen;
  for (const Issue& i : issues) {
    if (seen.emplace(i.level, i.where, i.msg).second) out.push_back(i);
  }
  return out;
}

const char* report_rating(int64_t manual) { return manual == 0 ? "高" : manual <= 3 ? "中" : "需重点复核"; }

SheetTally tally_sheet(const SheetModel& sm) {
  SheetTally tally;
  for (const auto& [pos, cell] : sm.cells) {
    if (cell.kind != CellKind::empty) ++tally.cells;
  }
  tally.datasets = cell_datasets(sm.cells).size();
  tally.params = sm.params.size();
  return tally;
}

ReportText write_report(const std::string& title, const SheetModel& sm, const IssueList& issues) {
  return write_report(title, tally_sheet(sm), issues);
}

namespace {

// Template text as Markdown shows it, not as markup: "<" and "&" as entities,
// so that neither HTML nor an entity in a name or message renders.
std::string markdown_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '&') {
      out += "&amp;";
    } else {
      out += c;
    }
  }
  return out;
}

// A code span that holds text as it is: fenced by one backtick more than its
// longest run of them, with a space inside the fence when the text begins or
// ends with one.
std::string code_span(std::string_view text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  const std::string fence(longest + 1, '`');
  const bool pad = !text.empty() && (text.front() == '`' || text.back() == '`');
  const std::string space = pad ? " " : "";
  return fence + space + std::string(text) + space + fence;
}

}  // namespace

ReportText write_report(const std::string& title, const SheetTally& tally, const IssueList& issues) {
  IssueList manual, degraded;
  for (const Issue& i : distinct_issues(issues)) {
    if (is_manual(i)) manual.push_back(i);
    if (is_degraded(i)) degraded.push_back(i);
  }
  const int64_t cells = tally.cells;
  const char* rating = report_rating(static_cast<int64_t>(manual.size()));

  std::string t;
  t += "# 转换报告:" + markdown_text(title) + "\n\n## 概览\n\n";
  t += "- 数据单元格:" + std::to_string(cells) + "\n";
  t += "- 数据集:" + std::to_string(tally.datasets) + "\n";
  t += "- 参数:" + std::to_string(tally.params) + "\n";
  t += "- 待人工项:" + std::to_string(manual.size()) + "\n";
  t += "- 已降级项(需复核):" + std::to_string(degraded.size()) + "\n\n";
  t += std::string("**自动化判断**:") + rating + "\n\n";
  auto line = [](const Issue& i) { return "- " + code_span(i.where) + " — " + markdown_text(i.msg) + "\n"; };
  if (!manual.empty()) {
    t += "## ⚠️ 待人工处理\n\n";
    for (const Issue& i : manual) t += line(i);
  }
  if (!degraded.empty()) {
    if (!manual.empty()) t += "\n";
    t += "## 🔶 已降级(请复核)\n\n";
    for (const Issue& i : degraded) t += line(i);
  }
  if (manual.empty() && degraded.empty()) t += "✅ 未发现需人工的项,建议导入后在设计器抽查扩展/分组。\n";
  return ReportText{std::move(t), static_cast<int64_t>(manual.size()), static_cast<int64_t>(degraded.size()), cells};
}

}  // namespace lorvex
