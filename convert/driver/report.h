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

ReportText write_report(const std::string& title, const SheetModel& sm, const IssueList& issues);

// The issues without repeats (same level, where and message), in order.
IssueList distinct_issues(const IssueList& issues);

}  // namespace lorvex
