// The documents in a run's output folder set against those the run wrote.

#include "convert/driver/run_documents.h"

#include "convert/driver/archive.h"
#include "convert/driver/folder_walk.h"

namespace lorvex {

OutputDocuments output_documents(const std::string& outdir, const RunOutputs& run) {
  OutputDocuments out;
  const std::string prefix = join_folder(outdir, "");
  for (std::string& rel : list_vrg_documents(outdir)) {
    const std::string path = prefix + rel;
    const std::string* written = run.written_as(path);
    if (written && *written == path) {
      out.to_pack.push_back(std::move(rel));
      continue;
    }
    // The run's targets all lie below outdir, written under the same prefix.
    std::string same;
    if (written) same = written->compare(0, prefix.size(), prefix) == 0 ? written->substr(prefix.size()) : *written;
    if (same.empty()) out.to_pack.push_back(rel);
    out.earlier.push_back({std::move(rel), std::move(same)});
  }
  return out;
}

}  // namespace lorvex
