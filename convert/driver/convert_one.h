// Converting one template into its documents and conversion reports.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "convert/model/model.h"

namespace lorvex {

// Converts the template at path into outdir (below subdir) under the overwrite
// policy ("overwrite", "skip" or "rename"); one row per sheet with content, or
// one failed row for a file that is not well-formed XML or has no content.
// Any other failure propagates; files already written stay.
ResultRows convert_one(const std::string& path, const std::string& outdir, const Config& cfg,
                       const std::string& subdir = "", const std::string& overwrite = "overwrite");

// What a content sheet's outputs are called: the base name of its files, its
// report name inside the target platform and the title of its conversion report.
struct SheetNames {
  std::string base;
  std::string report_name;
  std::string title;
};
SheetNames sheet_names(const std::string& template_name, const std::string& sheet_name, bool multi_sheet);

// The documents convert_one would write for the template at path, before any
// overwrite policy: subdir joined with each base name, plus ".vrg". None for a
// file that is not well-formed XML or has no content. Reads the template and
// writes nothing; other failures of the reader propagate.
std::vector<std::string> planned_documents(const std::string& path, const std::string& subdir = "");

// The report parameters of the used datasets: their defaults, then the names
// their SQL refers to.
ParamMap compute_params(const DatasetMap& datasets, const std::set<std::string>& used_ds);

// What the writer gets for one sheet: its parameters, and the sheet's cells and
// sizes moved out of it (the sheet keeps its name and issues).
SheetModel make_sheet_model(const TemplateModel& model, Sheet& sheet, const std::string& report_name);

// Writes text to a file in one piece, replacing it; throws std::runtime_error.
void write_text_file(const std::string& path, const std::string& text);

}  // namespace lorvex
