// The batch conversion service behind the desktop window. It holds every piece of
// batch logic and no window code, so it runs the same headless (and in tests).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/driver/digest.h"
#include "convert/model/model.h"

namespace lorvex {

// (absolute source path, mirror sub-directory; "" for a file given directly).
using InputPair = std::pair<std::string, std::string>;

// Called after each source file with (files done counting from 1, number of
// files, absolute path of the file just finished). Whatever it throws is ignored.
using ProgressFn = std::function<void(int64_t done, int64_t total, const std::string& path)>;

struct BatchResult {
  int64_t files = 0;
  int64_t reports = 0;
  int64_t ok = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
  std::vector<std::string> unmapped;  // sorted by code point
  std::optional<std::string> zip;
  ResultRows results;  // every row carries `source`
  // The record of an empty input list has no `issues` member at all; any other
  // record has one, null when the digest had nothing to report.
  bool has_issues_member = false;
  std::optional<IssueDigest> issues;
  // The batch's preview index (_preview.html), when previews were asked for
  // and the batch had files.
  std::optional<std::string> preview;
};

// Keys in this order: files, reports, ok, failed, skipped, unmapped, zip,
// results, issues, and preview only when an index was written.
Json to_json(const BatchResult& r);

// Absolute form of path, from the working directory, without repeated
// separators, "." or ".." segments, or a trailing separator.
std::string _absolute_normal(const std::string& path);
// The folder under which a folder input is mirrored: its last component, or
// "report" for the file-system root. Takes an absolute normal path.
std::string _mirror_name(const std::string& folder);

// The .cpt files of the inputs with their mirror sub-directories; duplicates
// dropped, sorted by path, then sub-directory.
std::vector<InputPair> list_cpt(const std::vector<std::string>& inputs);

// The source connection names (the text of DatabaseName elements) of every
// .cpt file of the inputs, sorted by code point.
std::vector<std::string> scan_connections(const std::vector<std::string>& inputs);

// Source connection name to trimmed target name; blank targets dropped. A
// target that is neither text nor a record with a text `name` (and is not
// empty) throws std::invalid_argument.
Json _normalize_conn_map(const Json& conn_map);

// Converts every file of the inputs into outdir. Throws std::runtime_error
// "未指定输出目录" for an empty outdir before anything is written; failures
// while creating outdir or writing the archive, summary or digest propagate.
// With preview, every converted sheet gets NAME.preview.html beside its
// document (its row carries the path as `preview`), and the batch writes the
// index _preview.html into outdir after the digest (`preview` of the result).
BatchResult run_conversion(const std::vector<std::string>& inputs, const std::string& outdir,
                           const Json& conn_map = Json(), const std::string& overwrite = "overwrite",
                           bool make_zip = false, const ProgressFn& progress = {}, bool preview = false);

// Writes the service's _summary.md (with skipped rows) into outdir; ok, skipped
// and failed are the sizes of the three classes of rows.
void _write_summary(const std::string& outdir, const ResultRows& results, int64_t ok, int64_t skipped,
                    int64_t failed);

}  // namespace lorvex
