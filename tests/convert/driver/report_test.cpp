// Tests: the Markdown conversion report written beside every document.

#include "convert/driver/report.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

// The cells are chosen so that each count in the report differs from a plain cell count: five
// cells, of which one is empty, and three dataset cells over the two datasets a and b.
SheetModel sheet_with_cells() {
  SheetModel sm;
  auto add = [&](int64_t c, CellKind kind, OptText ds) {
    Cell cell;
    cell.c = c;
    cell.kind = kind;
    cell.dsName = ds;
    sm.cells.set(Pos{0, c}, cell);
  };
  add(0, CellKind::text, std::nullopt);
  add(1, CellKind::dataset, "a");
  add(2, CellKind::dataset, "a");
  add(3, CellKind::dataset, "b");
  // An empty cell must not be counted, which is why the report says 4 and not 5.
  add(4, CellKind::empty, std::nullopt);
  sm.params.set("p", std::nullopt);
  return sm;
}

TEST(WriteReport, FullTextWithBothSections) {
  // The B3 finding appears twice and is reported once, giving two manual items instead of three.
  // The info finding is dropped.
  IssueList issues = {{FindingLevel::manual, "B3", "m1"}, {FindingLevel::info, "-", "i"}, {FindingLevel::degraded, "数据集:a", "d1"},
                      {FindingLevel::manual, "B3", "m1"}, {FindingLevel::manual, "C3", "m2"}};
  ReportText r = write_report("t / s", sheet_with_cells(), issues);
  EXPECT_EQ(r.text,
            "# 转换报告:t / s\n\n## 概览\n\n- 数据单元格:4\n- 数据集:2\n- 参数:1\n- 待人工项:2\n- 已降级项(需复核):1\n\n"
            "**自动化判断**:中\n\n## ⚠️ 待人工处理\n\n- `B3` — m1\n- `C3` — m2\n\n## 🔶 已降级(请复核)\n\n"
            "- `数据集:a` — d1\n");
  EXPECT_EQ(r.manual, 2);
  EXPECT_EQ(r.degraded, 1);
  EXPECT_EQ(r.cells, 4);
}

TEST(WriteReport, NoFindingsAndRatings) {
  // An info finding alone still gives the report for a sheet with nothing to do by hand.
  ReportText clean = write_report("t", SheetModel{}, {{FindingLevel::info, "-", "x"}});
  EXPECT_EQ(clean.text.substr(clean.text.find("**")),
            "**自动化判断**:高\n\n✅ 未发现需人工的项,建议导入后在设计器抽查扩展/分组。\n");
  // Returns the rating word for the given numbers of findings. Each finding gets its own place or
  // text, because identical ones are merged and would lower the count.
  auto rating = [](int manual, int degraded) {
    IssueList issues;
    for (int i = 0; i < manual; ++i) issues.push_back({FindingLevel::manual, "A" + std::to_string(i), "m"});
    for (int i = 0; i < degraded; ++i) issues.push_back({FindingLevel::degraded, "-", "d" + std::to_string(i)});
    std::string t = write_report("t", SheetModel{}, issues).text;
    std::size_t at = t.find("**自动化判断**:") + std::string("**自动化判断**:").size();
    return t.substr(at, t.find('\n', at) - at);
  };
  // Degraded findings do not lower the rating, here five of them. Three manual items still rate as
  // medium, and the fourth tips it over.
  EXPECT_EQ(rating(0, 5), "高");
  EXPECT_EQ(rating(3, 0), "中");
  EXPECT_EQ(rating(4, 0), "需重点复核");
  // With no manual findings their section is left out, heading included.
  std::string degraded_only = write_report("t", SheetModel{}, {{FindingLevel::degraded, "-", "d"}}).text;
  EXPECT_EQ(degraded_only.substr(degraded_only.find("\n\n## 🔶") + 2), "## 🔶 已降级(请复核)\n\n- `-` — d\n");
}

}  // namespace
}  // namespace lorvex
