// Walking the input and output folders: one folder's entries, and the files of
// a whole folder tree.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lorvex {

// dir and name with one "/" between them (none added when dir is empty or
// already ends with one).
std::string join_folder(const std::string& dir, const std::string& name);

// Whether a file's name is a template's: it ends in ".cpt", in any case.
bool is_template_name(const std::string& name);

// The entries of the folder at dir, in the order the file system lists them.
// A folder that cannot be read lists nothing; an error part way ends the list
// there.
std::vector<std::filesystem::directory_entry> folder_entries(const std::filesystem::path& dir);

// An entry of a folder tree that is no folder, as walk_files finds it.
struct WalkedFile {
  const std::string& name;  // its file name
  const std::string& dir;   // the folder holding it: top joined with rel
  const std::string& rel;   // that folder below top, "/" between names; "" for top
  unsigned char type;       // the folder listing's d_type (DT_REG, DT_LNK, DT_UNKNOWN, ...)

  // Whether it is a regular file, through symbolic links; false when it cannot
  // be looked at.
  bool is_regular_file() const;
};

// Walks the tree under top depth-first and top-down: a folder's entries come
// before its sub-folders' (which follow in the order listed), so the order is
// that of a recursive walk. Symbolic links to folders are neither entered nor
// passed to visit; a folder that cannot be read is passed over. visit sees
// every other entry.
// skipped, when given, hears of every folder that cannot be read (path too
// long, no permission, ...) and every link to a folder: its path and why.
void walk_files(const std::string& top, const std::function<void(const WalkedFile&)>& visit,
                const std::function<void(const std::string&, const std::string&)>& skipped = nullptr);

}  // namespace lorvex
