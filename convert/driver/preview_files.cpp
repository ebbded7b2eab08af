// The preview files of a run with previews on.

#include "convert/driver/preview_files.h"

#include <algorithm>
#include <filesystem>

#include "convert/driver/atomic_file.h"
#include "convert/driver/convert_one.h"
#include "convert/driver/digest.h"
#include "convert/driver/report.h"
#include "convert/preview/html.h"
#include "convert/preview/index_page.h"

namespace fs = std::filesystem;

namespace lorvex {

namespace {

// The row's manual and degraded findings by issue type, most frequent first
// (equal counts in order of first occurrence): "条件高亮未转换 ×12、数据源未映射".
std::string findings_note(const ResultRow& row) {
  // A vector instead of a map, because it keeps the types in order of first occurrence; the linear
  // search is over distinct types only.
  std::vector<std::pair<std::string, int>> counts;
  for (const Issue& issue : row.issues) {
    std::string type = issue_type(issue.msg);
    auto hit = std::find_if(counts.begin(), counts.end(), [&type](const auto& c) { return c.first == type; });
    if (hit == counts.end()) {
      counts.emplace_back(std::move(type), 1);
    } else {
      ++hit->second;
    }
  }
  // Must be a stable sort to keep equal counts in that order: types A, B, B, C come out as "B
  // ×2、A、C".
  std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string note;
  for (const auto& [type, n] : counts) {
    if (!note.empty()) note += "、";
    note += type;
    if (n > 1) note += " ×" + std::to_string(n);
  }
  return note;
}

}  // namespace

PreviewInput sheet_preview(const SheetPreviewNames& names, const ReportText& report, const SheetModel& sm,
                           const WrittenGrid& written, const IssueList& issues, const Settings& settings) {
  // The sheet model, grid, findings and settings go in by address, so they must outlive the
  // returned PreviewInput. The rating looks at the manual count alone; degraded findings are shown
  // but do not lower it.
  return PreviewInput{.title = names.title,
                      .sheet = names.sheet,
                      .base_name = names.base_name,
                      .index_href = names.index_href,
                      .rating = report_rating(report.manual),
                      .cells = report.cells,
                      .manual = report.manual,
                      .degraded = report.degraded,
                      .sheet_model = &sm,
                      .written = &written,
                      .issues = &issues,
                      .settings = &settings};
}

// Climbs one "../" for each folder name in subdir: "a/b" gives "../../_preview.html", and an empty
// subdir gives "_preview.html".
std::string preview_index_href(const std::string& subdir) {
  std::string up;
  for (const fs::path& part : fs::path(subdir)) {
    // A trailing slash yields an empty last part and "." stays in the same folder; counting either
    // would climb too far.
    if (!part.empty() && part != ".") up += "../";
  }
  return up + kPreviewIndexName;
}

void write_preview_page(const std::string& path, const PreviewInput& in) {
  // The page is rendered in full before the write begins, so a failure in rendering leaves the
  // file at path untouched.
  write_file_atomically(path, render_preview_page(in));
}

// Turns each row into one index entry, in row order, and writes the page once all entries are
// gathered. An entry gets a link only where a page is known to be there, so the index has no dead
// links for failed rows.
std::string write_preview_index(const std::string& outdir, const ResultRows& rows) {
  std::vector<IndexEntry> entries;
  entries.reserve(rows.size());
  for (const ResultRow& row : rows) {
    IndexEntry e;
    e.name = row.name;
    if (row.source) e.source = *row.source;
    // Failure is tested first, so a failed row shows its error and never reaches the counts or the
    // link.
    if (!row.ok()) {
      e.status = IndexEntry::Status::failed;
      e.error = row.error;
    } else if (row.skipped()) {
      e.status = IndexEntry::Status::skipped;
      std::error_code ec;
      // A skipped row made no page in this run, so the disk is asked. With ec, a path that cannot
      // be looked at counts as having no page instead of throwing.
      if (fs::exists(fs::path(outdir) / (row.name + kPreviewSuffix), ec)) e.page = html::href(row.name + kPreviewSuffix);
    } else {
      e.rating = report_rating(row.manual);
      e.cells = row.cells;
      e.manual = row.manual;
      e.degraded = row.degraded;
      e.note = findings_note(row);
      // For a converted row the row's own flag decides, without a look at the disk.
      if (row.preview) e.page = html::href(row.name + kPreviewSuffix);
    }
    entries.push_back(std::move(e));
  }
  std::string path = (fs::path(outdir) / kPreviewIndexName).string();
  write_file_atomically(path, render_preview_index(entries));
  return path;
}

}  // namespace lorvex
