// The documents in a run's output folder set against those the run wrote:
// which of them its import archive takes, and which an earlier run left.
#pragma once

#include <string>
#include <vector>

#include "convert/driver/convert_one.h"

namespace lorvex {

// A document in the output folder that the run did not write.
struct EarlierDocument {
  std::string rel;  // below the output folder, "/" between folders
  // The run's document (below the output folder) whose name differs from rel
  // only in letter case or Unicode normalisation, or "". On the file systems
  // of macOS and Windows the two are one file, and an import there could keep
  // the stale one: such a document is left out of the archive.
  std::string same_name_as;
};

struct OutputDocuments {
  std::vector<std::string> to_pack;      // below the output folder, in walk order (list_vrg_documents)
  std::vector<EarlierDocument> earlier;  // every document the run did not write, in walk order
};

// The documents under outdir against those the run recorded in run (by the
// paths it wrote them under, outdir joined with the document's folder and name).
OutputDocuments output_documents(const std::string& outdir, const RunOutputs& run);

}  // namespace lorvex
