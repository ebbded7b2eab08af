// A run's manifest: what a run converted, from which template bytes, with
// which settings and which converter. A later run reads it back to tell which
// reports are new or changed since.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "convert/model/model.h"
#include "convert/model/settings.h"

namespace lorvex {

// The name of the manifest a run keeps in its output folder.
inline constexpr const char* kRunManifestName = "_run.json";

// XXH3-128 of bytes, as 32 lower-case hex digits.
std::string content_hash(std::string_view bytes);
// The same of the file at path, read in pieces; nullopt for anything but a
// regular file that can be read (a FIFO is never waited on).
std::optional<std::string> file_hash(const std::string& path);
// The same of the settings a conversion works with: two settings files that
// come to the same settings (keys in another order, a default restated, a key
// the converter does not read) hash alike.
std::string settings_hash(const Settings& settings);

// One row of an earlier run, as far as a comparison needs it.
struct ManifestRow {
  std::string source;                      // absolute
  std::optional<std::string> source_hash;  // missing in records of older versions
  std::string name;
  std::string status;                      // "converted", "failed" or "skipped"
  std::optional<std::string> document;     // absolute; none for a failed row
};

struct Manifest {
  std::string tool;
  std::string version;
  std::optional<std::string> settings_hash;
  std::vector<ManifestRow> rows;
};

// A file that cannot be read as a manifest; what() is one line, the reason.
class ManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the record that lorvex-import writes for --json (or into its output
// folder) or that the window keeps in its output folder. Throws ManifestError
// for a file that cannot be read, is not JSON, or is not such a record.
Manifest read_manifest(const std::string& path);

}  // namespace lorvex
