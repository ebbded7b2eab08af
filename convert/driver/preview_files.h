// The preview files of a run with previews on: NAME.preview.html beside each
// document and the batch's index _preview.html in the output folder.
#pragma once

#include <string>

#include "convert/driver/report.h"
#include "convert/model/model.h"
#include "convert/preview/page.h"
#include "convert/writer/document.h"

namespace lorvex {

constexpr const char* kPreviewSuffix = ".preview.html";
constexpr const char* kPreviewIndexName = "_preview.html";

// The link from a page in the sub-directory subdir of the output folder to
// the batch's index.
std::string preview_index_href(const std::string& subdir);

// What the page of a converted sheet is drawn from: its names and link, the
// counts and rating of its report, its grids and findings as converted.
struct SheetPreviewNames {
  std::string title;
  std::string sheet;
  std::string base_name;
  std::string index_href;
};
PreviewInput sheet_preview(const SheetPreviewNames& names, const ReportText& report, const SheetModel& sm,
                           const WrittenGrid& written, const IssueList& issues, const Settings& settings);

// Renders the page of one sheet and writes it to path, whole or not at all;
// throws as write_file_atomically does.
void write_preview_page(const std::string& path, const PreviewInput& in);

// Writes _preview.html into outdir for the rows of a batch and returns its
// path (outdir joined with the name). Skipped rows link to a page an earlier
// run left beside their document, when there is one.
std::string write_preview_index(const std::string& outdir, const ResultRows& rows);

}  // namespace lorvex
