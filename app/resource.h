// Where the desktop program finds its page, and reading it.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

namespace lorvex {

// The base folder of the program's resources for a program at program_path: the
// package's resource folder when the program runs from an application package
// (NAME.app/Contents/MacOS/prog gives NAME.app/Contents/Resources); otherwise
// the folder that holds the program when web/ lies beside it (a build folder, a
// copied folder); otherwise the installed data folder, data_from_bin taken
// from the program's folder (PREFIX/bin/prog gives PREFIX/share/lorvex), when
// it holds web/; otherwise the folder that holds the program.
std::filesystem::path resource_base(const std::filesystem::path& program_path,
                                    const std::filesystem::path& data_from_bin = "../share/lorvex");

// The path parts joined onto the running program's resource folder.
std::filesystem::path resource_path(std::initializer_list<std::string> parts);

// The page file as text. A missing or unreadable file throws std::runtime_error
// naming the path and the reason.
std::string read_page(const std::filesystem::path& path);

}  // namespace lorvex
