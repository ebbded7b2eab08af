// What the preview window may show. A run's previews are static pages in its
// output folder that link to each other, to their index and to the files
// beside them; the window that shows them loads nothing from anywhere else and
// runs no script but the index's own sorting and the pages' linked scrolling,
// so a template's text could never
// act in it even if it slipped past the escaping of the pages.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lorvex {

// A page of a run's previews by its file name: NAME.preview.html, or the
// batch's index _preview.html.
bool is_preview_file_name(const std::string& name);

// The local path that a file: address names: fragment and query dropped,
// percent escapes decoded. nullopt for any other address, for a host other
// than localhost, and for a malformed escape or one that decodes to NUL.
std::optional<std::string> file_uri_path(const std::string& uri);

// The file: address of an absolute path; every byte but letters, digits,
// "-._~" and "/" is percent-escaped.
std::string file_uri(const std::string& path);

// The canonical path (symbolic links resolved) of an existing regular file
// that lies inside the folder root; nullopt otherwise.
std::optional<std::string> file_inside(const std::string& path, const std::string& root);

// Whether the preview window that shows the previews of the folder root may
// load the address: only a file: address of a file inside root.
bool preview_may_load(const std::string& uri, const std::string& root);

// The content policy of the preview window: nothing is fetched, styles are the
// pages' own inline ones, and the only scripts that run are those whose
// SHA-256 digests (base64) are given.
std::string preview_content_policy(const std::vector<std::string>& script_sha256_base64);

}  // namespace lorvex
