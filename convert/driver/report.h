// The Markdown conversion report written beside every document.
#pragma once

#include <string>

#include "convert/model/model.h"

namespace lorvex {

struct ReportText {
  std::string text;
  int64_t manual = 0;    // distinct manual issues
  int64_t degraded = 0;  // distinct degraded issues
  int64_t cells = 0;     // non-empty cells of the sheet as read
};

// The report's verdict on a sheet with that many distinct manual issues: "高"
// for none, "中" for one to three, "需重点复核" for more.
std::string report_rating(int64_t manual);

ReportText write_report(const std::string& title, const SheetModel& sm, const IssueList& issues);

// The issues without repeats (same level, where and message), in order.
IssueList distinct_issues(const IssueList& issues);

}  // namespace lorvex
