// The command line's progress display.

#include "convert/driver/progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "convert/text/utf8.h"

namespace lorvex {

namespace {

// The ranges of East Asian wide and full-width characters that matter here.
bool is_wide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x1F300 && cp <= 0x1F64F) ||
         (cp >= 0x1F900 && cp <= 0x1F9FF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Control characters count as zero columns too, along with combining marks, zero-width characters
// and variation selectors.
bool is_zero_width(char32_t cp) {
  return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         cp < 0x20 || cp == 0x7F;
}

std::size_t columns_of(char32_t cp) { return is_zero_width(cp) ? 0 : is_wide(cp) ? 2 : 1; }

// The longest end of text that fits in columns.
std::string tail_fitting(std::string_view text, std::size_t columns) {
  // Steps back one whole character at a time and moves i only once that character fits, so the cut
  // never splits a UTF-8 sequence. For "中文.cpt" in 5 columns, ".cpt" takes 4 and the wide 文 would
  // make 6, so ".cpt" is returned.
  std::size_t i = text.size();
  std::size_t used = 0;
  while (i > 0) {
    std::size_t start = i;
    std::size_t w = columns_of(utf8::decode_before(text, start));
    if (used + w > columns) break;
    used += w;
    i = start;
  }
  return std::string(text.substr(i));
}

// The longest beginning of text that fits in columns.
std::string head_fitting(std::string_view text, std::size_t columns) {
  std::size_t i = 0;
  std::size_t used = 0;
  while (i < text.size()) {
    std::size_t next = i;
    std::size_t w = columns_of(utf8::decode(text, next));
    if (used + w > columns) break;
    used += w;
    i = next;
  }
  return std::string(text.substr(0, i));
}

std::string clock_text(double seconds) {
  // Rounds to the nearest second before splitting, so 59.6 shows as "1:00" and not "0:60". Hours
  // appear only from 3600 on: 3725 gives "1:02:05".
  auto s = static_cast<int64_t>(seconds + 0.5);
  auto two = [](int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (s >= 3600) return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
  return std::to_string(s / 60) + ":" + two(s % 60);
}

std::size_t terminal_width(int fd) {
  winsize ws{};
  // Some terminals report a width of 0; that and a failed call both fall back to 80 columns.
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

std::size_t terminal_columns(std::string_view text) {
  std::size_t n = 0;
  // decode moves i past the character it reads, so the loop has no step of its own.
  for (std::size_t i = 0; i < text.size();) n += columns_of(utf8::decode(text, i));
  return n;
}

std::string progress_text(int64_t done, int64_t total, double elapsed_seconds, const std::string& path,
                          std::size_t max_columns) {
  std::string head = "[" + std::to_string(done + 1) + "/" + std::to_string(total) + "] 已用 " + clock_text(elapsed_seconds);
  if (done > 0) {
    // Average time per finished file times the files left: 3 of 10 done after 12 seconds gives 4 ×
    // 7 = 28, shown as "0:28". With nothing finished there is no average, and the division would
    // be by zero.
    head += "  剩余约 " + clock_text(elapsed_seconds / static_cast<double>(done) * static_cast<double>(total - done));
  }
  head += "  ";
  std::size_t head_columns = terminal_columns(head);
  if (head_columns >= max_columns) return head_fitting(head, max_columns);
  std::size_t room = max_columns - head_columns;
  if (terminal_columns(path) <= room) return head + path;
  // The dots take 3 columns, so with no more room than that nothing of the path could follow them,
  // and it is left out.
  if (room <= 3) return head_fitting(head, max_columns);
  return head + "..." + tail_fitting(path, room - 3);
}

// When active_ is false, show and erase both return at once, so output sent to a file or pipe gets
// no progress bytes.
ProgressLine::ProgressLine(int fd, bool enabled) : fd_(fd), active_(enabled && isatty(fd) == 1) {}

ProgressLine::~ProgressLine() { erase(); }

void ProgressLine::show(int64_t done, int64_t total, const std::string& path) {
  if (!active_) return;
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // One column short of the edge: a line that fills the last column makes some
  // terminals wrap, and the next redraw would land on a line of its own.
  std::size_t width = terminal_width(fd_);
  std::string text = progress_text(done, total, elapsed, path, width > 1 ? width - 1 : 1);
  std::size_t columns = terminal_columns(text);
  std::string line = "\r" + text;
  // Blanks cover what is left of a longer previous line: after 40 columns, a 34-column text gets 6
  // spaces. This counts columns, not bytes, since a wide character takes more bytes than columns.
  if (columns < drawn_) line.append(drawn_ - columns, ' ');
  put(line);
  drawn_ = columns;
}

void ProgressLine::erase() {
  // With nothing drawn there is nothing to blank, so the destructor writes nothing after an
  // explicit erase.
  if (!active_ || drawn_ == 0) return;
  put("\r" + std::string(drawn_, ' ') + "\r");
  drawn_ = 0;
}

void ProgressLine::put(const std::string& bytes) {
  std::size_t off = 0;
  while (off < bytes.size()) {
    // A write may take only part of the bytes; off keeps the place, and the loop goes on from
    // there.
    ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      active_ = false;  // a terminal that went away takes no more progress
      return;
    }
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace lorvex
