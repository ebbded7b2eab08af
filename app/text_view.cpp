// Reports and documents as pages of the preview window.

#include "app/text_view.h"

#include <cctype>
#include <pugixml.hpp>
#include <sstream>
#include <string_view>
#include <vector>

#include "convert/preview/html.h"

namespace lorvex {

namespace {

// Turns a report's Markdown or a document's XML into a self-contained HTML page. text_kind chooses
// between the two by file ending, and both page builders start with page_head and add their own
// closing tags. report_page splits the text into lines, finds one block at a time and hands each
// block's text to append_inline, which passes everything outside code spans to append_plain. The
// helpers pass string views into the caller's text, so that text must outlive them. Text from the
// files reaches the output through html::append_text, except character references, which
// append_plain copies as they are.
bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Copied into the style element unescaped, so it must stay free of "</style>". The pre rules let
// long lines wrap instead of widening the page.
constexpr const char* kCss =
    "body{margin:0;padding:16px 24px 40px;font:14px/1.6 \"Noto Sans CJK SC\",\"Microsoft YaHei\",sans-serif;"
    "color:#202124;background:#fff}"
    "h1{font-size:20px;margin:0 0 12px}h2{font-size:16px;margin:20px 0 8px}h3{font-size:14px}"
    "code{font:12.5px/1.4 \"Noto Sans Mono\",monospace;background:#f1f3f4;border-radius:3px;padding:0 3px}"
    "pre{font:12.5px/1.45 \"Noto Sans Mono\",monospace;white-space:pre-wrap;overflow-wrap:anywhere;margin:0}"
    "pre.block{background:#f6f7f9;padding:8px 10px;border-radius:4px}"
    "table{border-collapse:collapse;margin:8px 0}th,td{border:1px solid #dadce0;padding:3px 8px;text-align:left}"
    "th{background:#f1f3f4}ul{padding-left:22px}li{margin:2px 0}.file{color:#5f6368;font-size:12px;margin:0 0 10px}";

// Leaves the body element open: the caller adds its content and the closing tags. Title and file
// name are both escaped here, so callers pass them raw.
std::string page_head(const std::string& title, const std::string& file_name) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"/><title>";
  html::append_text(out, title);
  out += "</title><style>";
  out += kCss;
  out += "</style></head><body><p class=\"file\">";
  html::append_text(out, file_name);
  out += "</p>";
  return out;
}

// A character reference at text[at] ("&lt;", "&#60;", "&#x3C;"): its length, or 0.
std::size_t reference_length(std::string_view text, std::size_t at) {
  // text[at] is the "&" itself, so the scan starts one past it.
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '#') {
    ++i;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                   : std::isdigit(static_cast<unsigned char>(text[i])))) {
      ++i;
    }
    // "&#;" and "&#x;" have no digits and count as plain text.
    if (i == digits) return 0;
  } else {
    const std::size_t letters = i;
    while (i < text.size() && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
    if (i == letters) return 0;
  }
  // Without the closing ";" it is no reference. For "&lt;" i stops at 3 and the length is 4, both
  // ends included. Names are not looked up, so "&foo;" counts too.
  return i < text.size() && text[i] == ';' ? i + 1 - at : 0;
}

// Text outside code: references stay, every other "&", "<" and ">" is escaped.
void append_plain(std::string& out, std::string_view text) {
  // done is the first byte not yet written. In "a&lt;b" the reference at 1 has length 4: "a" is
  // escaped and written, "&lt;" is copied, done becomes 5, and i becomes 4 so that the loop's step
  // lands on 5.
  std::size_t done = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (std::size_t n = reference_length(text, i)) {
      html::append_text(out, text.substr(done, i - done));
      out.append(text.substr(i, n));
      done = i + n;
      i += n - 1;
    }
  }
  html::append_text(out, text.substr(done));
}

// A line's inline parts: code spans (shown as written) and bold.
void append_inline(std::string& out, std::string_view text) {
  // As in append_plain, done marks where the unwritten text begins; each code span or bold mark
  // first flushes what precedes it.
  bool bold = false;
  std::size_t i = 0;
  std::size_t done = 0;
  while (i < text.size()) {
    if (text[i] == '`') {
      std::size_t run = 0;
      while (i + run < text.size() && text[i + run] == '`') ++run;
      const std::string fence(run, '`');
      // A span closes at the next occurrence of as many backticks as opened it, so a span opened
      // by two can hold a single one.
      const std::size_t close = text.find(fence, i + run);
      if (close != std::string_view::npos) {
        append_plain(out, text.substr(done, i - done));
        std::string_view code = text.substr(i + run, close - i - run);
        // One space on each side is dropped, so "`` `a` ``" shows as `a` with its backticks.
        if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ') code = code.substr(1, code.size() - 2);
        out += "<code>";
        html::append_text(out, code);
        out += "</code>";
        i = close + run;
        done = i;
        continue;
      }
      // With no closing fence the backticks are stepped over and, since done stays put, come out
      // later as ordinary text.
      i += run;
      continue;
    }
    if (text.compare(i, 2, "**") == 0) {
      append_plain(out, text.substr(done, i - done));
      out += bold ? "</strong>" : "<strong>";
      bold = !bold;
      i += 2;
      done = i;
      continue;
    }
    ++i;
  }
  append_plain(out, text.substr(done));
  // A "**" without a partner is closed here, or its strong element would run on into the blocks
  // that follow.
  if (bold) out += "</strong>";
}

// Only the end loses "\r", which is what a CRLF line keeps after the split at "\n".
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// "| a | b |" loses its outer bars and gives "a" and "b". A bar after a backslash does not split,
// and two neighbouring bars give an empty cell.
std::vector<std::string_view> table_cells(std::string_view line) {
  line = trim(line);
  if (!line.empty() && line.front() == '|') line.remove_prefix(1);
  if (!line.empty() && line.back() == '|') line.remove_suffix(1);
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    // The extra pass at i == line.size() closes the last cell, which has no bar behind it.
    if (i == line.size() || (line[i] == '|' && (i == 0 || line[i - 1] != '\\'))) {
      cells.push_back(trim(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  return cells;
}

// The row under a table's header, such as "|---|:--:|". It tells a table from a paragraph that
// merely begins with a bar.
bool is_rule_row(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() != '|') return false;
  for (char ch : line) {
    if (ch != '|' && ch != '-' && ch != ':' && ch != ' ') return false;
  }
  return true;
}

}  // namespace

// The comparison is case-sensitive and looks at the ending alone, so a plain "notes.md" is neither
// kind.
std::optional<TextKind> text_kind(const std::string& path) {
  if (ends_with(path, ".report.md")) return TextKind::report;
  if (ends_with(path, ".vrg")) return TextKind::document;
  return std::nullopt;
}

std::string report_page(const std::string& file_name, const std::string& markdown) {
  std::vector<std::string_view> lines;
  std::string_view rest = markdown;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    // Each line is a view into markdown, without its "\n". A final newline adds no empty line.
    lines.push_back(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  std::string title = file_name;
  for (std::string_view line : lines) {
    if (line.rfind("# ", 0) == 0) {
      title = std::string(trim(line.substr(2)));
      break;
    }
  }
  std::string out = page_head(title, file_name);
  std::string paragraph;
  bool in_list = false;
  // Runs before each new block. A paragraph and a list are never open together, because starting
  // one closes the other.
  auto close_blocks = [&] {
    if (!paragraph.empty()) {
      out += "<p>";
      append_inline(out, paragraph);
      out += "</p>";
      paragraph.clear();
    }
    if (in_list) {
      out += "</ul>";
      in_list = false;
    }
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string_view bare = trim(line);
    if (bare.rfind("```", 0) == 0) {
      close_blocks();
      out += "<pre class=\"block\">";
      // Stops at the closing fence, which the outer loop's step then skips; a fence left open runs
      // to the end of the text.
      for (++i; i < lines.size() && trim(lines[i]).rfind("```", 0) != 0; ++i) {
        html::append_text(out, lines[i]);
        out += '\n';
      }
      out += "</pre>";
      continue;
    }
    std::size_t level = 0;
    while (level < bare.size() && level < 6 && bare[level] == '#') ++level;
    // "## Title" gives level 2. Seven "#" stop the count at 6 with another "#" next instead of a
    // space, so the line becomes paragraph text, as does "#x".
    if (level > 0 && level < bare.size() && bare[level] == ' ') {
      close_blocks();
      const std::string tag = "h" + std::to_string(level);
      out += "<" + tag + ">";
      append_inline(out, trim(bare.substr(level + 1)));
      out += "</" + tag + ">";
      continue;
    }
    if (bare.rfind("- ", 0) == 0 || bare.rfind("* ", 0) == 0) {
      // Items that follow each other share one list. Indentation was trimmed away, so nested items
      // land on the same level.
      if (!paragraph.empty() || !in_list) close_blocks();
      if (!in_list) out += "<ul>";
      in_list = true;
      out += "<li>";
      append_inline(out, bare.substr(2));
      out += "</li>";
      continue;
    }
    if (!bare.empty() && bare.front() == '|' && i + 1 < lines.size() && is_rule_row(lines[i + 1])) {
      close_blocks();
      out += "<table><thead><tr>";
      for (std::string_view cell : table_cells(bare)) {
        out += "<th>";
        append_inline(out, cell);
        out += "</th>";
      }
      out += "</tr></thead><tbody>";
      for (i += 2; i < lines.size() && !trim(lines[i]).empty() && trim(lines[i]).front() == '|'; ++i) {
        out += "<tr>";
        for (std::string_view cell : table_cells(lines[i])) {
          out += "<td>";
          append_inline(out, cell);
          out += "</td>";
        }
        out += "</tr>";
      }
      // The row loop stops on the first line after the table; stepping back lets the outer loop's
      // ++i arrive at that line instead of passing over it.
      --i;
      out += "</tbody></table>";
      continue;
    }
    if (bare.empty()) {
      close_blocks();
      continue;
    }
    if (in_list) close_blocks();
    // Consecutive text lines are joined by a space into one paragraph, so inline marks may span a
    // line break.
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += bare;
  }
  close_blocks();
  out += "</body></html>\n";
  return out;
}

std::string document_page(const std::string& file_name, const std::string& xml) {
  // Stays as it is when the parse below fails, so the text is shown unchanged.
  std::string shown = xml;
  pugi::xml_document doc;
  // The default options drop the declaration, comments and processing instructions; these flags
  // keep them in the shown text.
  const unsigned options = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi;
  if (doc.load_buffer(xml.data(), xml.size(), options, pugi::encoding_utf8)) {
    std::ostringstream indented;
    doc.save(indented, "  ", pugi::format_indent, pugi::encoding_utf8);
    shown = indented.str();
  }
  std::string out = page_head(file_name, file_name);
  // Leaves some room for the growth from escaping; more growth than that costs only a
  // reallocation.
  out.reserve(out.size() + shown.size() + shown.size() / 8 + 64);
  out += "<pre>";
  html::append_text(out, shown);
  out += "</pre></body></html>\n";
  return out;
}

}  // namespace lorvex
