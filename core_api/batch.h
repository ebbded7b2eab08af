// The batch conversion service behind the desktop window. It holds every piece of
// batch logic and no window code, so it runs the same headless (and in tests).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/driver/digest.h"
#include "convert/driver/overwrite_policy.h"
#include "convert/driver/run_changes.h"
#include "convert/driver/run_documents.h"
#include "convert/model/model.h"

namespace lorvex {

// (absolute source path, mirror sub-directory; "" for a file given directly).
using InputPair = std::pair<std::string, std::string>;

// Where a batch stands. It is reported once before the first source file and once
// after each, always in input order, so a batch that converts several files at
// a time still reports them one after the other; then once before each step of
// its finish (packing, the summary, the digest, the preview index), which can
// take a while after a long batch.
struct BatchProgress {
  int64_t done = 0;      // source files finished
  int64_t total = 0;     // source files listed
  std::string finished;  // absolute path of the file just finished; "" in the first report
  std::string current;   // the next file in input order not finished yet; "" after the last
  // The finishing step under way (打包, 写汇总, 写问题清单, 写预览索引), its number
  // from 1 and the number of steps this batch takes; "" and 0 while converting.
  std::string phase;
  int64_t step = 0;
  int64_t steps = 0;
};
// Called in the batch's own thread; whatever it throws is ignored.
using ProgressFn = std::function<void(const BatchProgress&)>;

// A request to stop a batch, made from any thread. The batch looks at it before
// each source file: the file under way is finished, the ones after it are left,
// and the batch ends as usual with what was converted.
class CancelToken {
 public:
  void cancel() noexcept { requested_.store(true); }
  bool requested() const noexcept { return requested_.load(); }

 private:
  std::atomic<bool> requested_{false};
};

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
  // Source files a cancelled batch left unconverted; 0 for a batch that ran to
  // its end.
  int64_t left = 0;
  // Against the manifest (_run.json) an earlier batch left in the output
  // folder, when there was one it could read: every row's change and the
  // templates that batch had and this one has not.
  std::optional<RunChanges> changes;
  // Documents of the output folder that the archive leaves out: left by an
  // earlier batch, each under a name that differs from one of this batch's
  // documents only in letter case or Unicode normalisation (relative to the
  // output folder).
  std::vector<EarlierDocument> zip_left_out;
};

// Keys in this order: files, reports, ok, failed, skipped, unmapped, zip,
// results, issues, preview only when an index was written; a cancelled batch
// adds cancelled (true) and left. Compared with an earlier batch, every row
// has change ("new", "changed", "unchanged") and the record ends with changes:
// {new, changed, unchanged, removed: [{source, documents}]}. A batch whose
// archive left documents out ends with zip_left_out: [{document, same_name_as}].
Json to_json(const BatchResult& r);

// Absolute form of path, from the working directory, without repeated
// separators, "." or ".." segments, or a trailing separator.
std::string absolute_normal(const std::string& path);
// The folder under which a folder input is mirrored: its last component, or
// "report" for the file-system root. Takes an absolute normal path.
std::string mirror_name(const std::string& folder);

// The .cpt files of the inputs with their mirror sub-directories; duplicates
// dropped, sorted by path, then sub-directory.
std::vector<InputPair> list_cpt(const std::vector<std::string>& inputs);

// The source connection names (the text of DatabaseName elements) of every
// .cpt file of the inputs, sorted by code point.
std::vector<std::string> scan_connections(const std::vector<std::string>& inputs);

// Source connection name to trimmed target name; blank targets dropped. A
// target that is neither text nor a record with a text `name` (and is not
// empty) throws std::invalid_argument.
Json normalize_conn_map(const Json& conn_map);

// What a path given as an input is to list_cpt: a folder to walk, a .cpt file,
// something it ignores, or nothing at all.
enum class InputKind { folder, cpt, other, missing };
InputKind input_kind(const std::string& path);

// Converts every file of the inputs into outdir. Throws std::runtime_error
// "未指定输出目录" for an empty outdir before anything is written, and
// FolderInUse when another batch or lorvex-import runs into outdir; failures
// while creating outdir or writing the archive, summary or digest propagate.
// A batch whose every row is skipped (documents already there under the
// policy "skip") writes no summary and no digest: those of the run that wrote
// the documents stay. With cancel requested the batch stops before its next file and still writes
// the archive, the summary (whatever the number of rows) and the digest of what
// it converted. With preview, every converted sheet gets NAME.preview.html
// beside its document (its row carries the path as `preview`), and the batch
// writes the index _preview.html into outdir after the digest (`preview` of
// the result). Templates are converted side by side on jobs threads (0: one per
// core); rows, files and progress are those of converting them in order.
// keep_source_alignment is the setting of that name; every other setting has
// its default. The batch keeps its manifest in outdir as _run.json, after
// comparing its rows with the one an earlier batch (or lorvex-import) left
// there.
BatchResult run_conversion(const std::vector<std::string>& inputs, const std::string& outdir,
                           const Json& conn_map = Json(), OverwritePolicy overwrite = OverwritePolicy::overwrite,
                           bool make_zip = false, const ProgressFn& progress = {},
                           const CancelToken* cancel = nullptr, bool preview = false, unsigned jobs = 0,
                           bool keep_source_alignment = false);

// The documents (.vrg, relative to outdir, sorted) that a batch of these inputs
// would replace under the policy "overwrite". Reads every template whose
// destination folder already holds a document; writes nothing.
std::vector<std::string> existing_documents(const std::vector<std::string>& inputs, const std::string& outdir);

// The import archive written anew from the last batch's manifest in outdir:
// with changed_only only the documents of the rows that batch found new or
// changed, otherwise every document in the folder. Throws std::runtime_error
// when changed_only and the folder's manifest holds no comparison, and when
// the archive cannot be written; FolderInUse while a run writes into outdir.
struct ReportPackage {
  std::string zip;
  int64_t reports = 0;
};
ReportPackage pack_reports(const std::string& outdir, bool changed_only);

}  // namespace lorvex
