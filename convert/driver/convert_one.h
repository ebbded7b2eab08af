// Converting one template into its documents and conversion reports.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "convert/driver/atomic_file.h"
#include "convert/driver/name_key.h"
#include "convert/driver/overwrite_policy.h"
#include "convert/model/model.h"
#include "convert/model/settings.h"

namespace lorvex {

// The documents one run has written, by target path. A front end hands the
// same object to every convert_one call of its run, so that no document of the
// run replaces another of the same run (two templates A.cpt and A.CPT, two
// sheets whose names give the same safe name). Targets that differ only in
// letter case or Unicode normalisation count as one (name_key).
class RunOutputs {
 public:
  bool has(const std::string& target) const { return targets_.count(name_key(target)) != 0; }
  // The target the run wrote that counts as target (target itself, or a name
  // that differs from it only in letter case or normalisation), or nullptr.
  const std::string* written_as(const std::string& target) const {
    auto it = targets_.find(name_key(target));
    return it == targets_.end() ? nullptr : &it->second;
  }
  void add(const std::string& target) { targets_.emplace(name_key(target), target); }

 private:
  std::unordered_map<std::string, std::string> targets_;  // by name_key, the target as written
};

// Converts the template at path into outdir (below subdir) under the overwrite
// policy; one row per sheet with content, or
// the failed row of a template that is one whatever the run (failed_row: not
// well-formed XML, no regular file, no content). Any other failure propagates;
// files already written stay.
//
// A sheet's base name is shortened (on a character boundary) so that its
// files' names, a preview page's included, fit in 255 bytes. Under
// "overwrite" a target that this run has written is never replaced: the
// document goes under BASE_1, BASE_2, ... (the
// first that this run has not written), while files of earlier runs are
// replaced. "skip" leaves an existing target alone, "rename" writes beside it.
// With preview, every converted sheet also gets NAME.preview.html beside its
// document, and its row the page's path.
ResultRows convert_one(const std::string& path, const std::string& outdir, const Settings& settings,
                       const std::string& subdir, OverwritePolicy overwrite, RunOutputs& run,
                       bool preview = false);
// The same as a run of its own.
ResultRows convert_one(const std::string& path, const std::string& outdir, const Settings& settings,
                       const std::string& subdir = "", OverwritePolicy overwrite = OverwritePolicy::overwrite,
                       bool preview = false);

// The output folders a run has made (or found there), shared by the threads
// of its batch: each folder is looked up on disk once per run, not once for
// every file written into it.
class OutputFolders {
 public:
  // Makes dir and any missing parents; throws when that fails. With
  // tidy, the first call for dir also removes the temporary files that a
  // killed run left in it.
  void make(const std::string& dir, bool tidy = false);
  // The same, but a failure is left for a later make() of dir to report.
  void try_make(const std::string& dir, bool tidy = false);
  // Removes the folders this run made that hold nothing, deepest first: a
  // folder made ahead for templates that then all failed.
  void remove_empty_made();

 private:
  void make_locked(const std::string& dir, bool tidy);
  std::mutex mutex_;
  std::unordered_set<std::string> made_;
  std::vector<std::string> created_;  // folders that did not exist before, in the order they were made
};

// One template to convert, as a front end hands it on.
struct ConversionJob {
  std::string path;
  std::string outdir;
  std::string subdir;
  const Settings* settings = nullptr;
  OverwritePolicy overwrite = OverwritePolicy::overwrite;
  bool preview = false;
  OutputFolders* folders = nullptr;  // the run's, when it has them
};

// A content sheet converted up to the name of its files: its document waits in
// a temporary file in its folder (removed when the record goes away
// uncommitted), its report and preview page in memory.
struct PreparedSheet {
  std::string wanted;  // the base name the sheet asks for
  std::string base;    // the base name its files were planned under
  bool skip = false;   // planned to be skipped ("skip": the document exists)
  std::optional<AtomicFile> document;
  std::string report;
  std::string page;  // the preview page, when asked for
  ResultRow row;
};

// A template converted as far as can be done before earlier templates of the
// run have their files: its sheets in order, possibly followed by the failure
// that stopped it (for a file that is not well-formed XML, no regular file or
// without content, before any sheet).
struct PreparedTemplate {
  std::optional<std::string> source_hash;  // of the template's bytes, once they were read
  std::string dest;
  std::vector<PreparedSheet> sheets;
  std::exception_ptr failure;
};

// Converts a template without making anything visible. The names its files
// will get depend on what the run writes before it: run is the run's exact
// record when no other template can still come before this one, and nullptr
// when that is not known yet (templates converted side by side); names and
// the "skip" decisions are then planned from the files present, and checked
// again when the template is committed.
PreparedTemplate prepare_template(const ConversionJob& job, const RunOutputs* run);

// Gives a prepared template's files their names, in order, and returns its rows;
// when the names planned no longer hold, the template is converted again first.
// A failure of the template is rethrown after the sheets before it are written,
// for the front end to judge (rows_after_failure).
ResultRows commit_template(const ConversionJob& job, PreparedTemplate prepared, RunOutputs& run);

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

}  // namespace lorvex
