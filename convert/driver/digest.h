// The issue digest of a batch: _issues.csv and _issues.txt in the output folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "convert/model/model.h"

namespace lorvex {

struct IssueDigest {
  struct TypeCount {
    FindingLevel level = FindingLevel::manual;  // manual or degraded
    std::string type;
    int64_t count = 0;
  };
  struct ConnCount {
    std::string conn;
    int64_t reports = 0;
  };
  std::string csv;
  std::string txt;
  int64_t count = 0;
  std::vector<TypeCount> by_type;
  std::vector<ConnCount> datasource_conns;
  int64_t assumed_highlights = 0;
};

Json to_json(const IssueDigest& d);

// The issue type of a finding's message, by the ordered rule table.
std::string issue_type(const std::string& msg);

// Writes both files and returns the digest; nullopt (and nothing written) when
// the batch has no finding and no assumed highlight. A batch that was
// cancelled with left files not converted says so under its count.
std::optional<IssueDigest> write_issues_report(const std::string& outdir, const ResultRows& results,
                                               int64_t left = 0);

}  // namespace lorvex
