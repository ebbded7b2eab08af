// The batch's preview index, _preview.html: every converted report with its
// rating and counts, every failed template with its reason, each linking to
// its preview. Listed worst first (failed, then 需重点复核, 中, 高), so the
// page reads sorted without script; a small inline script lets a reviewer
// re-sort by any column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lorvex {

struct IndexEntry {
  enum class Status { converted, skipped, failed };
  Status status = Status::converted;
  std::string name;    // the row's name: output path below the folder, without extension
  std::string rating;  // converted rows: 高, 中 or 需重点复核
  int64_t cells = 0;
  int64_t manual = 0;
  int64_t degraded = 0;
  std::string error;   // failed rows
  std::string note;    // converted rows: what needs a person, in short
  std::string page;    // link to the row's preview, relative to the index; empty when there is none
  std::string source;  // the template's path, when known
};

std::string render_preview_index(const std::vector<IndexEntry>& entries);

// The index's one script, the re-sorting, exactly as it stands between its
// script tags (an index without rows carries none), so that a viewer can let
// this script run and no other.
std::string_view preview_index_script();

// The order of the index: failed first, then by rating from 需重点复核 to 高,
// skipped last; then more manual findings first, more degraded findings
// first, and names in code-point order.
void sort_index_entries(std::vector<IndexEntry>& entries);

}  // namespace lorvex
