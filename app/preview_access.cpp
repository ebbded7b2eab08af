// Which pages and files the preview window may load.

#include "app/preview_access.h"

#include <filesystem>

#include "convert/driver/preview_files.h"
#include "convert/text/utf8.h"

namespace fs = std::filesystem;

namespace lorvex {

namespace {

// Returns -1 for anything but a hex digit, which percent_decoded takes as a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must be there: "%4" has size 2, and 0 + 2 >= 2 refuses it, while "%41" passes
    // and gives "A".
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_value(text[i + 1]);
    int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    char byte = static_cast<char>(hi * 16 + lo);
    // A zero byte would end the path early in system calls that take C strings, so the checked
    // name and the opened one could differ.
    if (byte == '\0') return std::nullopt;
    out += byte;
    i += 2;
  }
  return out;
}

}  // namespace

bool is_preview_file_name(const std::string& name) {
  if (name == kPreviewIndexName) return true;
  const std::string suffix = kPreviewSuffix;
  // The strict comparison refuses a name that is nothing but the suffix.
  return name.size() > suffix.size() && name.ends_with(suffix);
}

std::optional<std::string> file_uri_path(const std::string& uri) {
  constexpr std::string_view kScheme = "file://";
  if (uri.size() < kScheme.size() || utf8::ascii_lower(uri.substr(0, kScheme.size())) != kScheme) return std::nullopt;
  std::string rest = uri.substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::size_t slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string host = utf8::ascii_lower(rest.substr(0, slash));
  // Only an empty host or localhost means this machine; other hosts are refused.
  if (!host.empty() && host != "localhost") return std::nullopt;
  return percent_decoded(rest.substr(slash));
}

std::string file_uri(const std::string& path) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out = "file://";
  // The bytes are read as unsigned so that the shift below yields an index from 0 to 15. A space
  // (0x20) becomes %20, and a UTF-8 character is escaped byte by byte.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> file_inside(const std::string& path, const std::string& root) {
  if (path.empty() || root.empty()) return std::nullopt;
  std::error_code ec;
  // Links and ".." are resolved on both sides before comparing, since the comparison below looks
  // at the text of the paths alone.
  fs::path file = fs::canonical(path, ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  fs::path folder = fs::canonical(root, ec);
  if (ec || !fs::is_directory(folder, ec)) return std::nullopt;
  // Compared by path component: against "/out", "/out/a/x.html" gives "a/x.html", while
  // "/out2/x.html" gives "../out2/x.html" and is refused, though a plain prefix test would accept
  // it.
  fs::path rel = file.lexically_relative(folder);
  if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return std::nullopt;
  return file.string();
}

bool preview_may_load(const std::string& uri, const std::string& root) {
  std::optional<std::string> path = file_uri_path(uri);
  return path && file_inside(*path, root).has_value();
}

std::string preview_content_policy(const std::vector<std::string>& script_sha256_base64) {
  std::string scripts;
  for (const std::string& digest : script_sha256_base64) scripts += " 'sha256-" + digest + "'";
  // Without digests the directive must still name a source, so it says 'none' and no script runs.
  if (scripts.empty()) scripts = " 'none'";
  return "default-src 'none'; style-src 'unsafe-inline'; img-src data:; script-src" + scripts +
         "; form-action 'none'; base-uri 'none'";
}

}  // namespace lorvex
