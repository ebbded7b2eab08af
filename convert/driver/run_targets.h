// The files a user names for a run's extra outputs (the archive, the JSON
// record), checked before the run writes anything: they must never replace a
// source template or another file of the same run.
#pragma once

#include <optional>
#include <string>

namespace lorvex {

struct RunTarget {
  std::string option;  // as the help screen names it: "--zip"
  std::string path;    // as typed
};

// Why target may not be written by a run from input into outdir (one line that
// names the clash), or nullopt. A target may not be an existing folder or the
// output folder; the other option's target; the input template or a .cpt file
// inside the input folder; a file the run writes into the output folder (a
// document, report or preview page anywhere below it, or one of the summary,
// digest and preview index files, the run's lock file, or the run's record
// _run.json, which only --json may name); nor be a socket, a block device or a
// symbolic link that leads round in a circle; nor lie in a folder that cannot
// be made. A device or a FIFO is written into, a link's file beside itself
// (output_target).
std::optional<std::string> target_clash(const RunTarget& target, const std::optional<RunTarget>& other,
                                        const std::string& input, const std::string& outdir);

// Makes the folder a target is written into (that of the file a link names),
// with any missing parents; throws
// std::runtime_error naming the target when that fails.
void make_target_folder(const std::string& path);

}  // namespace lorvex
