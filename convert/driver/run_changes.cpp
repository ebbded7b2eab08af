// Comparing a run with an earlier run's manifest.

#include "convert/driver/run_changes.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace lorvex {

// Judges the rows of a run against an earlier manifest grouped by source, then turns the verdicts
// into summary text. compare_runs yields one Change per row, in row order, and changes_section
// relies on that order to pair verdicts with names; its totals come from count. Nothing is kept
// between calls, and the manifest is only read.
const char* change_name(Change change) {
  switch (change) {
    case Change::fresh: return "new";
    case Change::changed: return "changed";
    case Change::unchanged: break;
  }
  return "unchanged";
}

const char* change_suffix(Change change) {
  switch (change) {
    case Change::fresh: return " [新增]";
    case Change::changed: return " [已变更]";
    case Change::unchanged: break;
  }
  return "";
}

int64_t RunChanges::count(Change change) const { return std::count(rows.begin(), rows.end(), change); }

RunChanges compare_runs(const Manifest& before, const std::vector<RunRow>& now, const std::vector<std::string>& listed,
                        const std::string& version, const std::string& settings_hash) {
  // A run converts the same bytes with the same settings and converter into
  // the same rows, so anything that differs in these makes every row of the
  // template changed.
  const bool same_run_settings = before.version == version && before.settings_hash == settings_hash;
  // The pointers refer into before.rows, which must stay as it is while they are used. The map's
  // key order also becomes the order of out.removed.
  std::map<std::string, std::vector<const ManifestRow*>> by_source;
  for (const ManifestRow& row : before.rows) by_source[row.source].push_back(&row);

  RunChanges out;
  // Starting from the listed paths keeps a template that was listed but gave no row from being
  // counted as removed.
  std::set<std::string> sources_now(listed.begin(), listed.end());
  for (const RunRow& row : now) {
    sources_now.insert(row.source);
    auto earlier = by_source.find(row.source);
    if (earlier == by_source.end()) {
      out.rows.push_back(Change::fresh);
      continue;
    }
    const auto& rows = earlier->second;
    // A row without a hash counts as changed, even if the earlier run had none either. Otherwise
    // every earlier row of the source must carry the same hash.
    const bool same_bytes = row.source_hash && std::all_of(rows.begin(), rows.end(), [&](const ManifestRow* r) {
                              return r->source_hash == row.source_hash;
                            });
    // If the earlier run had rows A and B of this source and this run has A and C, C finds no
    // namesake and is changed, not new, because its source is known.
    auto named = std::find_if(rows.begin(), rows.end(), [&](const ManifestRow* r) { return r->name == row.name; });
    const bool same_status = named != rows.end() && (*named)->status == row.status;
    out.rows.push_back(same_run_settings && same_bytes && same_status ? Change::unchanged : Change::changed);
  }
  for (const auto& [source, rows] : by_source) {
    if (sources_now.count(source)) continue;
    RemovedSource removed{source, {}};
    for (const ManifestRow* r : rows) {
      if (r->document) removed.documents.push_back(*r->document);
    }
    out.removed.push_back(std::move(removed));
  }
  return out;
}

std::string delta_package_line(int64_t reports) { return "增量包:" + std::to_string(reports) + " 个报表"; }

std::string changes_section(const RunChanges& changes, const std::vector<std::string>& shown_names,
                            const std::optional<int64_t>& delta_package) {
  std::string t = "\n## 与上次比较\n\n新增 " + std::to_string(changes.count(Change::fresh)) + " / 已变更 " +
                  std::to_string(changes.count(Change::changed)) + " / 未变更 " +
                  std::to_string(changes.count(Change::unchanged)) + " / 已移除 " +
                  std::to_string(changes.removed.size()) + "\n";
  for (Change kind : {Change::fresh, Change::changed}) {
    if (changes.count(kind) == 0) continue;
    t += kind == Change::fresh ? "\n新增的报表:\n\n" : "\n已变更的报表:\n\n";
    // The shorter of the two lists sets the end: a row without a shown name is left out here,
    // though the counts above still include it.
    for (std::size_t i = 0; i < changes.rows.size() && i < shown_names.size(); ++i) {
      if (changes.rows[i] == kind) t += "- " + shown_names[i] + "\n";
    }
  }
  if (!changes.removed.empty()) {
    t += "\n已移除的模板(上次转出的文件仍在原处):\n\n";
    for (const RemovedSource& r : changes.removed) {
      t += "- " + r.source;
      // Two documents give "source:a、b"; a source that left none ends after its path.
      for (std::size_t i = 0; i < r.documents.size(); ++i) t += (i == 0 ? ":" : "、") + r.documents[i];
      t += "\n";
    }
  }
  // Tests for presence, not for zero: a package of 0 reports still gets its line.
  if (delta_package) t += "\n" + delta_package_line(*delta_package) + "\n";
  return t;
}

}  // namespace lorvex
