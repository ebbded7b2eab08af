// The command line lorvex-import.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lorvex {

// (source path, sub-directory) pairs of an input: every .cpt file under a
// folder (case-insensitive name test, symbolic links to folders not entered),
// or the input itself; sorted by path, then sub-directory.
// skipped, when given, receives one line for every folder the walk could not
// enter and every link to a folder it passed over.
std::vector<std::pair<std::string, std::string>> expand_input(const std::string& input,
                                                               std::vector<std::string>* skipped = nullptr);

// Runs the command line; returns the exit status (0 done, 1 failure, 2 usage).
int cli_main(int argc, char** argv);

}  // namespace lorvex
