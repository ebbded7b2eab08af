// The import archive: every .vrg document under an output folder in one zip.
#pragma once

#include <string>
#include <vector>

namespace lorvex {

// Files under root whose name ends with ".vrg", as paths relative to root with
// "/" between folders, in walk order: a folder's files before its sub-folders',
// otherwise as the file system lists them. Symbolic links to folders are not
// entered.
std::vector<std::string> list_vrg_documents(const std::string& root);

// Writes the archive anew at zip_path (deflate), replacing any file there. With
// no document the archive is empty. Throws std::runtime_error.
void write_vrg_archive(const std::string& root, const std::string& zip_path);

}  // namespace lorvex
