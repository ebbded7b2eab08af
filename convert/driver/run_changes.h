// What changed since an earlier run: every row of this run is new, changed or
// unchanged against that run's manifest, and the templates that run had and
// this one has not are listed with the documents they left. Nothing is deleted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/driver/manifest.h"

namespace lorvex {

enum class Change { fresh, changed, unchanged };

// As the manifest writes it: "new", "changed", "unchanged".
const char* change_name(Change change);
// What a console row ends with: " [新增]", " [已变更]", or nothing.
const char* change_suffix(Change change);

// A row of this run as the comparison sees it.
struct RunRow {
  std::string source;  // absolute
  std::optional<std::string> source_hash;
  std::string name;
  std::string status;  // as in the manifest
};

struct RemovedSource {
  std::string source;
  std::vector<std::string> documents;  // the documents its rows had, in the earlier run's order
};

struct RunChanges {
  std::vector<Change> rows;             // one per row of this run, in its order
  std::vector<RemovedSource> removed;   // by source, in code-point order
  int64_t count(Change change) const;
};

// A row is new when the earlier run had no row of its source. It is changed
// when the template's bytes, the settings, the converter's version or its
// status differ from that run (or that run had no row of its name for that
// source); otherwise it is unchanged.
// Removed are the earlier run's templates that this run did not list
// (listed: absolute paths; a template a cancelled run did not reach is not
// removed).
RunChanges compare_runs(const Manifest& before, const std::vector<RunRow>& now, const std::vector<std::string>& listed,
                        const std::string& version, const std::string& settings_hash);

// The section "与上次比较" of a summary: the counts, then the names of the new
// and changed reports (names as the summary shows them, one per row of this
// run) and the removed templates with their documents; with a delta package,
// how many reports it holds.
std::string changes_section(const RunChanges& changes, const std::vector<std::string>& shown_names,
                            const std::optional<int64_t>& delta_package);

// "增量包:N 个报表".
std::string delta_package_line(int64_t reports);

}  // namespace lorvex
