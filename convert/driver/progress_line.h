// The command line's progress display: one line on a terminal's error stream,
// drawn over itself as the batch goes on and erased at the end, so the terminal
// never scrolls and the console lines on standard output stay as they are.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lorvex {

// Columns the text takes on a terminal: East Asian wide and full-width
// characters two, combining marks none, everything else one.
std::size_t terminal_columns(std::string_view text);

// The line for file number done + 1 of total, elapsed seconds into the batch:
// "[3/10] 已用 0:03  剩余约 0:25  a/b/x.cpt" (the estimate once a file is done).
// Never wider than max_columns: the path loses its beginning first.
std::string progress_text(int64_t done, int64_t total, double elapsed_seconds, const std::string& path,
                          std::size_t max_columns);

class ProgressLine {
 public:
  // Draws on fd only when enabled and fd is a terminal.
  ProgressLine(int fd, bool enabled);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Before converting file number done + 1 of total.
  void show(int64_t done, int64_t total, const std::string& path);
  // Blanks the line and puts the cursor back at its start; drawing may go on.
  void erase();

 private:
  void put(const std::string& bytes);

  int fd_;
  bool active_;
  std::size_t drawn_ = 0;  // columns of the line on screen
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace lorvex
