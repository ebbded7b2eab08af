// The update check: the program's only network access. It fetches a small JSON
// manifest from the first address that answers and tells whether a newer
// version exists. It never fails towards its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lorvex {

// The manifest addresses, primary first; their hosts are build settings.
extern const std::vector<std::string> kUpdateCheckUrls;
// The older single address: the first entry of kUpdateCheckUrls.
extern const std::string kUpdateCheckUrl;

struct UpdateStatus {
  bool ok = false;
  std::string current;
  bool hasUpdate = false;
  // Success form only.
  std::string latest;
  std::string url;  // only http and https addresses; anything else gives ""
  std::string notes;
  std::string source;
  // Failure form only.
  std::string error;
};

// The success form: ok, current, latest, hasUpdate, url, notes, source; the
// failure form: ok, current, hasUpdate, error.
nlohmann::ordered_json to_json(const UpdateStatus& s);

// The leading run of dot-, dash- or plus-separated decimal parts; (0) when
// there is none. Parts too large for 64 bits saturate.
std::vector<uint64_t> semver_tuple(const std::string& v);
// Any value: text as it is, numbers as their decimal text, null as "".
std::vector<uint64_t> semver_tuple(const nlohmann::ordered_json& v);
// True when version a is newer than version b.
bool semver_gt(const std::string& a, const std::string& b);

// The addresses to ask, in order: a non-empty caller address alone, else the
// built-in ones.
std::vector<std::string> candidate_update_urls(const std::optional<std::string>& url = std::nullopt);

// Asks the given addresses in order under the time-out in seconds; the engine
// of check_update.
UpdateStatus check_update_urls(const std::vector<std::string>& urls, double timeout);

// Fetches the manifest from url, or from the built-in addresses when url is
// absent or empty; timeout in seconds for connecting and for each wait for data.
UpdateStatus check_update(const std::optional<std::string>& url = std::nullopt, double timeout = 4.0);

}  // namespace lorvex
