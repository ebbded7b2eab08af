// Output column names of a dataset's SELECT list, all or nothing.

#include "convert/translate/sql_fields.h"

#include <algorithm>

#include "convert/text/regex.h"
#include "convert/text/stash.h"
#include "convert/text/utf8.h"
#include "convert/translate/valid_text.h"

namespace lorvex {

namespace {

// Finds the column names by scanning the SQL text, without a full parser. fields_from_sql blanks
// literals and comments, cuts out the text between the select and its from, splits it at top-level
// commas and asks col_output_name for the name of each piece. One piece without a clear name makes
// the whole result empty, so a caller gets no partial list. The helpers keep no state and pass
// views into strings that their caller must keep alive.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the text at pos spells `word` (lower-case ASCII) in any case.
bool word_at(std::string_view s, std::size_t pos, std::string_view word) {
  if (pos + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (ascii_lower(s[pos + k]) != word[k]) return false;
  }
  return true;
}

std::size_t find_word(std::string_view s, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= s.size(); ++i) {
    if (word_at(s, i, word)) return i;
  }
  return std::string_view::npos;
}

// The decoder moves the position it is given; pos is a by-value copy here, so the caller's index
// stays put.
bool is_word_before(std::string_view s, std::size_t pos) {
  return pos > 0 && utf8::is_word(utf8::decode_before(s, pos));
}

bool is_word_at(std::string_view s, std::size_t pos) {
  return pos < s.size() && utf8::is_word(utf8::decode(s, pos));
}

// Literals blanked (names in double quotes stay) and line comments removed.
std::string strip_sql(std::string_view sql) {
  // Literals go first, so that a "--" inside a quoted string is not taken for the start of a
  // comment.
  std::string blanked = replace_literals(sql, [](std::string_view) { return std::string("''"); }, true, false);
  std::string out;
  out.reserve(blanked.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t dash = blanked.find("--", pos);
    if (dash == std::string::npos) break;
    out.append(blanked, pos, dash - pos);
    std::size_t lf = blanked.find('\n', dash);
    // Copying resumes at the line feed itself, which keeps the words on both sides of a comment
    // apart. A comment without a line feed runs to the end of the text.
    pos = lf == std::string::npos ? blanked.size() : lf;
  }
  out.append(blanked, pos, std::string::npos);
  return out;
}

// The pieces of a SELECT list: split at commas outside parentheses; a blank
// last piece is dropped.
std::vector<std::string_view> split_list(std::string_view list) {
  // For "a, f(b, c), d" the comma inside f( ) is met at depth 1, which leaves three pieces. A
  // blank piece in the middle is kept, and fields_from_sql then gives up on the list.
  std::vector<std::string_view> pieces;
  long depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    char c = list[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(list.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string_view last = list.substr(start);
  if (!utf8::trim_view(last).empty()) pieces.push_back(last);
  return pieces;
}

}  // namespace

std::optional<std::string> col_output_name(std::string_view col) {
  static const Regex explicit_alias(R"((?<!\w)as\s++["\[`]?(\w++)["\]`]?\s*+\z)", Regex::icase);
  static const Regex quoted_name(R"(["\[`]?\w++["\]`]?)");
  static const Regex plain_column(R"((\w++)(?:\.(\w++))?)");
  std::string valid = valid_utf8(col);
  std::string_view piece = utf8::trim_view(valid);
  if (piece.empty()) return std::nullopt;

  // The pattern is anchored at the end: "sum(x) as total" gives total, while the "as int" in
  // "cast(x as int)" is followed by ")" and does not match.
  if (auto m = explicit_alias.search(piece)) return std::string(m->str(1));

  // Implicit alias: the part after the last run of white space.
  std::size_t end = piece.size();
  std::size_t cut = end;
  while (cut > 0) {
    std::size_t prev = cut;
    // decode_before moves prev back over one character; cut follows only if that was no white
    // space, so it ends at the start of the last word, or at 0 when the piece has no white space.
    if (utf8::is_space(utf8::decode_before(piece, prev))) break;
    cut = prev;
  }
  if (cut > 0) {
    std::string_view last = piece.substr(cut);
    if (quoted_name.full_match(last)) {
      // The full match guarantees a word character, so both searches succeed.
      std::size_t b = last.find_first_not_of("\"[]`");
      std::size_t e = last.find_last_not_of("\"[]`");
      return std::string(last.substr(b, e - b + 1));
    }
  }

  // The end check rejects a match of only the front part: "t.id" gives id, but "a.b.c" matches
  // just "a.b" and yields no name.
  if (auto m = plain_column.match_at(piece, 0); m && m->end() == piece.size()) {
    return std::string(m->matched(2) ? m->str(2) : m->str(1));
  }
  return std::nullopt;
}

std::vector<std::string> fields_from_sql(std::string_view sql) {
  std::vector<std::string> names;
  if (sql.empty()) return names;
  std::string valid = valid_utf8(sql);
  std::string text = strip_sql(valid);

  std::size_t select = find_word(text, "select");
  if (select == std::string::npos) return names;
  std::size_t begin = select + 6;

  // The first "from" standing alone at depth 0 ends the list.
  std::size_t from = std::string::npos;
  long depth = 0;
  for (std::size_t i = begin; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (depth == 0 && word_at(text, i, "from") && !is_word_before(text, i) && !is_word_at(text, i + 4)) {
      from = i;
      break;
    }
  }
  if (from == std::string::npos) return names;

  std::string_view list = std::string_view(text).substr(begin, from - begin);
  std::size_t lead = 0;
  while (lead < list.size()) {
    std::size_t next = lead;
    if (!utf8::is_space(utf8::decode(list, next))) break;
    lead = next;
  }
  if (word_at(list, lead, "distinct")) {
    std::size_t after = lead + 8;
    // decode advances after, so the cut uses lead + 8 again. The blank is required so that a
    // column such as distinct_id keeps its full name.
    if (after < list.size() && utf8::is_space(utf8::decode(list, after))) list = list.substr(lead + 8);
  }

  for (std::string_view raw : split_list(list)) {
    std::string_view piece = utf8::trim_view(raw);
    // A star stands for columns the text does not name, so the list cannot be complete.
    if (piece.empty() || piece == "*" || utf8::ends_with(piece, ".*")) return {};
    std::optional<std::string> name = col_output_name(piece);
    if (!name) return {};
    // A repeated name is kept once, at its first position.
    if (std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(std::move(*name));
  }
  return names;
}

}  // namespace lorvex
