// Guards for translated expressions.

#include "convert/translate/guards.h"

#include "convert/text/cell_name_pattern.h"
#include "convert/text/regex.h"
#include "convert/text/stash.h"
#include "convert/text/utf8.h"
#include "convert/translate/valid_text.h"

namespace lorvex {

namespace {

// True when the text before pos, white space skipped, ends with "/". Only the
// white space just before a match is walked, so the guard stays linear.
bool follows_slash(std::string_view s, std::size_t pos) {
  while (pos > 0) {
    std::size_t before = pos;
    char32_t cp = utf8::decode_before(s, before);
    if (cp == '/') return true;
    if (!utf8::is_space(cp)) return false;
    pos = before;
  }
  return false;
}

}  // namespace

std::string guard_zero_division(std::string_view expr) {
  // One or two upper-case letters and digits; neither a parameter ($A1) nor part
  // of a longer name on either side.
  static const std::string name = cell_name_pattern(ColumnLetters::capitals_up_to_two);
  static const Regex celldiv(R"((?<![\w$])()" + name + R"()\s*+/\s*+()" + name + R"()(?!\w))");
  std::string text = valid_utf8(expr);
  if (text.empty() || text.find('/') == std::string::npos) return text;
  Stashed st = stash_literals(text);
  std::string guarded = celldiv.replace(st.text, [&st](const Match& m) {
    // In A1/B1/C1/D1 the pair C1/D1 is a divisor of what stands before it;
    // wrapping it would make the chain divide by (C1 / D1). Such a pair stays
    // as written so the chain keeps its left-to-right meaning.
    if (follows_slash(st.text, m.start())) return std::string(m.str());
    std::string a(m.str(1));
    std::string b(m.str(2));
    return "(" + b + " == 0 ? 0 : " + a + " / " + b + ")";
  });
  return restore_literals(guarded, st.literals);
}

namespace {

const Regex& word_char() {
  static const Regex pattern(R"(\w)");
  return pattern;
}

// Whether the text at pos is name and no longer name follows.
bool name_at(const std::string& text, std::size_t pos, const std::string& name) {
  return text.compare(pos, name.size(), name) == 0 && !word_char().match_at(text, pos + name.size());
}

// 'x' + $name: the parameter after a literal, in s (literals stashed) becomes
// wrapped.
void wrap_after_literals(std::string& s, const std::string& name, const std::string& wrapped) {
  // A stashed literal, "+", then "$" (the name is checked by hand: it comes from
  // the caller and is compared exactly as written).
  static const Regex literal_plus_dollar(std::string(kStashMarkerPattern) + R"(\s*+\+\s*+\$)");
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  while (auto m = literal_plus_dollar.search(s, pos)) {
    if (name_at(s, m->end(), name)) {
      out.append(s, copied, m->end() - 1 - copied);
      out += wrapped;
      copied = pos = m->end() + name.size();
    } else {
      pos = m->start() + 1;
    }
  }
  if (copied != 0) {
    out.append(s, copied, std::string::npos);
    s = std::move(out);
  }
}

// $name + 'x': the parameter before a literal becomes wrapped. One wrapped by
// wrap_after_literals is followed by "," and is not found again.
void wrap_before_literals(std::string& s, const std::string& name, const std::string& wrapped) {
  static const Regex plus_literal(R"(\s*+\+\s*+)" + std::string(kStashMarkerPattern));
  std::string dollar_name = "$" + name;
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  while ((pos = s.find(dollar_name, pos)) != std::string::npos) {
    std::size_t after = pos + dollar_name.size();
    std::optional<Match> rest;
    if (!word_char().match_at(s, after) && (rest = plus_literal.match_at(s, after))) {
      out.append(s, copied, pos - copied);
      out += wrapped;
      copied = after;
      pos = rest->end();
    } else {
      pos += 1;
    }
  }
  if (copied != 0) {
    out.append(s, copied, std::string::npos);
    s = std::move(out);
  }
}

}  // namespace

std::string wrap_date_params_in_concat(std::string_view text, const DateFormatMap& date_fmt) {
  std::string valid = valid_utf8(text);
  if (valid.empty() || date_fmt.empty()) return valid;
  Stashed st = stash_literals(valid);
  if (st.literals.empty()) return valid;

  std::string s = std::move(st.text);
  for (const auto& [name, pattern] : date_fmt) {
    if (name.empty()) continue;
    std::string wrapped = "formatDate($" + name + ", \"" + pattern + "\")";
    wrap_after_literals(s, name, wrapped);
    wrap_before_literals(s, name, wrapped);
  }
  return restore_literals(s, st.literals);
}

}  // namespace lorvex
