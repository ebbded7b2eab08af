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

// The report's automated judgement from the number of distinct manual
// findings: 高 (none), 中 (one to three), 需重点复核 (four or more).
const char* report_rating(int64_t manual);

// What the report counts of a sheet as read: its non-empty cells, the datasets
// they use and the parameters.
struct SheetTally {
  int64_t cells = 0;
  std::size_t datasets = 0;
  std::size_t params = 0;
};
SheetTally tally_sheet(const SheetModel& sm);

ReportText write_report(const std::string& title, const SheetTally& tally, const IssueList& issues);
ReportText write_report(const std::string& title, const SheetModel& sm, const IssueList& issues);

// The issues without repeats (same level, where and message), in order.
IssueList distinct_issues(const IssueList& issues);

}  // namespace lorvex
