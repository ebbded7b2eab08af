// Converting one template into its documents and conversion reports.
#pragma once

#include <set>
#include <string>

#include "convert/model/model.h"

namespace lorvex {

// Converts the template at path into outdir (below subdir) under the overwrite
// policy ("overwrite", "skip" or "rename"); one row per sheet with content, or
// one failed row for a file that is not well-formed XML or has no content.
// With preview, every converted sheet also gets NAME.preview.html beside its
// document, and its row the page's path.
// Any other failure propagates; files already written stay.
ResultRows convert_one(const std::string& path, const std::string& outdir, const Config& cfg,
                       const std::string& subdir = "", const std::string& overwrite = "overwrite",
                       bool preview = false);

// The report parameters of the used datasets: their defaults, then the names
// their SQL refers to.
ParamMap compute_params(const DatasetMap& datasets, const std::set<std::string>& used_ds);

// What the writer gets for one sheet: its parameters, and the sheet's cells and
// sizes moved out of it (the sheet keeps its name and issues).
SheetModel make_sheet_model(const TemplateModel& model, Sheet& sheet, const std::string& report_name);

// Writes text to a file in one piece, replacing it; throws std::runtime_error.
void write_text_file(const std::string& path, const std::string& text);

}  // namespace lorvex
