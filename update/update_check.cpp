// The update check.

#include "update/update_check.h"

#include <curl/curl.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "convert/text/json_text.h"
#include "convert/text/utf8.h"
#include "version/version.h"

#ifndef LORVEX_UPDATE_HOST_PRIMARY
#define LORVEX_UPDATE_HOST_PRIMARY ""
#endif
#ifndef LORVEX_UPDATE_HOST_FALLBACK
#define LORVEX_UPDATE_HOST_FALLBACK ""
#endif

namespace lorvex {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kManifestPath = "/lorvex-converter/latest.json";

std::vector<std::string> manifest_urls() {
  std::vector<std::string> urls;
  for (const char* host : {LORVEX_UPDATE_HOST_PRIMARY, LORVEX_UPDATE_HOST_FALLBACK}) {
    // A build that leaves a host empty has one address fewer.
    if (*host) urls.push_back(std::string("https://") + host + kManifestPath);
  }
  return urls;
}

// The value of key, or of alt when key's value counts as missing (is not
// truthy: null, false, 0, "" and empty lists or records); null when both do.
const Json& either(const Json& m, const char* key, const char* alt) {
  // Static, because the function returns a reference: the null outlives the call, while the other
  // results point into m and live only as long as it does.
  static const Json kNull;
  auto it = m.find(key);
  if (it != m.end() && json_truthy(*it)) return *it;
  it = m.find(alt);
  if (it != m.end() && json_truthy(*it)) return *it;
  return kNull;
}

// Text as it is; numbers and anything else as their JSON text; null as "".
std::string value_text(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  // The replace handler puts a substitute for invalid UTF-8 where the default one would throw. A
  // version written as the JSON number 1.10 arrives as "1.1", so manifests should quote versions.
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A text field of the manifest, trimmed; "" when missing; a value that is not
// text makes the manifest unusable.
std::string text_field(const Json& m, const char* key, const char* alt) {
  const Json& v = either(m, key, alt);
  if (v.is_null()) return "";
  if (!v.is_string()) throw std::runtime_error(std::string("更新清单的 ") + key + " 不是文本");
  return utf8::trim(v.get_ref<const std::string&>());
}

// The page hands the download address to the system's browser, so only web
// addresses may pass: a manifest must not make it open a local file or start
// another program.
bool is_web_address(const std::string& url) {
  std::string head = utf8::ascii_lower(url.substr(0, 8));
  return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// Concurrent first calls wait here until the one initialisation is done, so fetch can be used from
// several threads.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl may call this many times for one body, so it appends. Returning any other count than it
// was given would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Owns the handle so that fetch frees it on its throwing paths as well; a copy would free it
// twice.
struct Easy {
  CURL* h = curl_easy_init();
  ~Easy() {
    if (h) curl_easy_cleanup(h);
  }
};

// The body of url; throws std::runtime_error with the failure's description.
std::string fetch(const std::string& url, const std::string& user_agent, double timeout) {
  global_init();
  Easy easy;
  if (!easy.h) throw std::runtime_error("libcurl 初始化失败");
  // curl reads 0 as "no limit"; a time-out must always bound the wait.
  double seconds = std::isfinite(timeout) ? std::clamp(timeout, 0.001, 86400.0) : 86400.0;
  // A timeout of 1.5 gives 1500 ms for connecting and, rounded up, 2 s for a stall. The one-day
  // cap, 86,400,000 ms, fits a 32-bit long.
  long ms = std::max(1L, std::lround(seconds * 1000));
  // The stall limit has whole-second granularity in libcurl.
  long stall = std::max(1L, static_cast<long>(std::ceil(seconds)));
  std::string body;
  // Starts zeroed so that an empty buffer after the transfer means libcurl wrote no detail, and
  // the generic text for the code is used.
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* h = easy.h;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, ms);
  // Under 1 byte per second for the stall time ends the transfer. There is no limit on total time,
  // so a slow download that keeps moving continues.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Turns HTTP statuses of 400 and above into errors, so an error page is not parsed as a manifest
  // and the next address gets its turn.
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
#else
  curl_easy_setopt(h, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) throw std::runtime_error(*errbuf ? errbuf : curl_easy_strerror(rc));
  return body;
}

// Throws on an unusable manifest; check_update_urls catches that and moves on to the next address.
UpdateStatus from_manifest(const Json& m, const std::string& current, const std::string& source) {
  if (!m.is_object()) throw std::runtime_error("更新清单不是 JSON 对象");
  UpdateStatus s;
  s.ok = true;
  s.current = current;
  s.latest = utf8::trim(value_text(either(m, "version", "latest")));
  // A manifest without a version still counts as a successful check, with no update to offer.
  s.hasUpdate = !s.latest.empty() && semver_gt(s.latest, current);
  s.url = text_field(m, "url", "download");
  // A rejected address is only blanked: the status stays ok and hasUpdate keeps its value.
  if (!is_web_address(s.url)) s.url.clear();
  s.notes = text_field(m, "notes", "changelog");
  s.source = source;
  return s;
}

}  // namespace

// Must stay above kUpdateCheckUrl, which reads it: globals in one source file are initialised in
// order of definition.
const std::vector<std::string> kUpdateCheckUrls = manifest_urls();
const std::string kUpdateCheckUrl = kUpdateCheckUrls.empty() ? std::string() : kUpdateCheckUrls.front();

Json to_json(const UpdateStatus& s) {
  Json j = Json::object();
  j["ok"] = s.ok;
  j["current"] = s.current;
  if (s.ok) {
    j["latest"] = s.latest;
    j["hasUpdate"] = s.hasUpdate;
    j["url"] = s.url;
    j["notes"] = s.notes;
    j["source"] = s.source;
  } else {
    j["hasUpdate"] = false;
    j["error"] = s.error;
  }
  return j;
}

// Stops at the first part that is empty or not all digits: "1.2.0-rc1" gives (1, 2, 0), "1.2.0-3"
// gives (1, 2, 0, 3) and "v1.2" gives (0).
std::vector<uint64_t> semver_tuple(const std::string& v) {
  std::string_view text = utf8::trim_view(v);
  std::vector<uint64_t> out;
  std::size_t start = 0;
  while (true) {
    std::size_t stop = text.find_first_of(".-+", start);
    std::string_view part = text.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) break;
    uint64_t n = 0;
    for (char c : part) {
      uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tested before multiplying, so n never wraps; once at the maximum it stays there for the
      // remaining digits.
      n = n > (std::numeric_limits<uint64_t>::max() - digit) / 10 ? std::numeric_limits<uint64_t>::max()
                                                                   : n * 10 + digit;
    }
    out.push_back(n);
    if (stop == std::string_view::npos) break;
    // After a trailing separator start equals the text's length, which substr accepts; the empty
    // part then ends the loop.
    start = stop + 1;
  }
  if (out.empty()) out.push_back(0);
  return out;
}

std::vector<uint64_t> semver_tuple(const Json& v) { return semver_tuple(json_truthy(v) ? value_text(v) : ""); }

// Vectors compare part by part as numbers, so 1.10.0 beats 1.9.0. When one is a prefix of the
// other the longer is greater: 1.0.0 beats 1.0.
bool semver_gt(const std::string& a, const std::string& b) { return semver_tuple(a) > semver_tuple(b); }

std::vector<std::string> candidate_update_urls(const std::optional<std::string>& url) {
  if (url && !url->empty()) return {*url};
  if (!kUpdateCheckUrls.empty()) return kUpdateCheckUrls;
  if (!kUpdateCheckUrl.empty()) return {kUpdateCheckUrl};
  return {};
}

// The first address that yields a usable manifest wins. Failures of any kind are kept as text,
// each overwriting the one before, so only the last is reported; an empty list gives a failure
// with an empty error.
UpdateStatus check_update_urls(const std::vector<std::string>& urls, double timeout) {
  const std::string current = kVersion;
  std::string last_error;
  for (const std::string& url : urls) {
    try {
      std::string body = fetch(url, "lorvex-converter/" + current, timeout);
      // Sanitizing comes first because the JSON parser throws on invalid UTF-8.
      return from_manifest(Json::parse(utf8::sanitize(body)), current, url);
    } catch (const std::exception& e) {
      last_error = e.what();
    } catch (...) {
      last_error = "未知错误";
    }
  }
  UpdateStatus s;
  s.current = current;
  s.error = last_error;
  return s;
}

UpdateStatus check_update(const std::optional<std::string>& url, double timeout) {
  return check_update_urls(candidate_update_urls(url), timeout);
}

}  // namespace lorvex
