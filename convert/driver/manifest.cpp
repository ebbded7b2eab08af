// A run's manifest: hashes of what went in, and reading a manifest back.

#include "convert/driver/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include <xxhash.h>

#include "convert/model/settings_table.h"

namespace lorvex {

namespace {

// Hashes bytes, files and settings with XXH3-128 and reads back the JSON record of an earlier run.
// All three hash functions end in the same 32-digit hex text, so their results can be compared as
// plain strings. Settings are first turned into one JSON text and then hashed as bytes, while a
// file is fed through in pieces. The canonical form fixes the byte order, so a hash recorded on
// one machine matches on another. Reading is strict about the tool name and each row's source and
// name, and lenient about the other fields.
std::string hex(const XXH128_hash_t& hash) {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, hash);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (unsigned char byte : canonical.digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  }
  return out;
}

// Closes the descriptor on whichever return path file_hash takes. It must not be copied, since
// each copy would close the same fd.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// A member of another type, such as null or a number, counts as absent instead of raising a JSON
// type error.
std::optional<std::string> text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string content_hash(std::string_view bytes) { return hex(XXH3_128bits(bytes.data(), bytes.size())); }

std::optional<std::string> file_hash(const std::string& path) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once; the S_ISREG test below
  // then turns it away.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FdCloser closer{fd};
  struct stat st {};
  // Asks the open descriptor, not the path, so the answer is about the very file that is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(), &XXH3_freeState);
  if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return std::nullopt;
  std::unique_ptr<char[]> buffer(new char[1 << 16]);
  while (true) {
    ssize_t n = ::read(fd, buffer.get(), 1 << 16);
    if (n < 0 && errno == EINTR) continue;
    // A read error drops the whole result, so the hash of a partly read file is never returned.
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    XXH3_128bits_update(state.get(), buffer.get(), static_cast<size_t>(n));
  }
  // The streamed digest equals the one-shot content_hash of the same bytes.
  return hex(XXH3_128bits_digest(state.get()));
}

std::string settings_hash(const Settings& s) {
  // A plain JSON object keeps its keys, and those of the maps within, in
  // code-point order, so that the order of a settings file's entries never
  // reaches the hash.
  nlohmann::json j = nlohmann::json::object();
  for (const SettingKey& k : setting_keys()) j[k.key] = nlohmann::json(k.value(s));
  // With the replace handler, invalid UTF-8 in a setting becomes U+FFFD, where the default handler
  // would throw.
  return content_hash(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Manifest read_manifest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ManifestError("cannot read '" + path + "': " + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw ManifestError("cannot read '" + path + "'");
  Json record;
  try {
    record = Json::parse(buffer.str());
  } catch (const Json::exception&) {
    throw ManifestError("'" + path + "' is not JSON");
  }
  const std::string foreign = "'" + path + "' is not the record of a lorvex run (--json, or _run.json in an output folder)";
  if (!record.is_object()) throw ManifestError(foreign);
  Manifest m;
  m.tool = text_member(record, "tool").value_or("");
  if (m.tool != "lorvex-import" && m.tool != "lorvex-converter") throw ManifestError(foreign);
  m.version = text_member(record, "version").value_or("");
  m.settings_hash = text_member(record, "settings_hash");
  auto rows = record.find("rows");
  if (rows == record.end() || !rows->is_array()) throw ManifestError(foreign + ": it has no rows");
  for (const Json& row : *rows) {
    ManifestRow r;
    std::optional<std::string> source = row.is_object() ? text_member(row, "source") : std::nullopt;
    std::optional<std::string> name = row.is_object() ? text_member(row, "name") : std::nullopt;
    // One incomplete row rejects the entire manifest; a missing hash, status or document does not.
    if (!source || !name) throw ManifestError(foreign + ": a row without source or name");
    r.source = std::move(*source);
    r.name = std::move(*name);
    r.source_hash = text_member(row, "source_hash");
    r.status = text_member(row, "status").value_or("");
    r.document = text_member(row, "document");
    m.rows.push_back(std::move(r));
  }
  return m;
}

}  // namespace lorvex
