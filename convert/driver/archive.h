// The import archive: every .vrg document under an output folder in one zip.
#pragma once

#include <string>
#include <vector>

namespace lorvex {

// Files under root whose name ends with ".vrg", as paths relative to root with
// "/" between folders, in walk order: a folder's files before its sub-folders',
// otherwise as the file system lists them. Symbolic links to folders are not
// entered; only regular files are listed.
std::vector<std::string> list_vrg_documents(const std::string& root);

// A document's name inside the archive: UTF-8 (U+FFFD for every byte that is
// not) and without backslash or colon (each becomes "_"), which extractors on
// other systems read as a folder separator or a drive ("..\\x.vrg", "C:/x.vrg").
std::string zip_entry_name(const std::string& rel);

// Writes the archive anew at zip_path (deflate), replacing any file there only
// once it is complete. With no document the archive is empty. Entry names are
// those of zip_entry_name; one already taken gets "_1", "_2", ... before
// ".vrg". Throws std::runtime_error.
void write_vrg_archive(const std::string& root, const std::string& zip_path);
// The same with only the given documents (paths relative to root, in archive
// order): a delta package of the reports that changed since an earlier run.
void write_vrg_archive(const std::string& root, const std::string& zip_path, const std::vector<std::string>& entries);

}  // namespace lorvex
