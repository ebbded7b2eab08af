// Source SQL with ${...} placeholders to the platform's SQL templates.

#include "convert/translate/sql.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "convert/text/regex.h"
#include "convert/text/stash.h"
#include "convert/text/text_memo.h"
#include "convert/text/utf8.h"
#include "convert/translate/expression.h"
#include "convert/translate/valid_text.h"

namespace lorvex {

namespace {

// Markers that hide finished text from the later rewrites: built fragments
// while quoted placeholders are rewritten, fragments and complex values while
// bare references are wrapped.
constexpr char kFragmentMark = '\x02';
constexpr char kValueMark = '\x03';

#define LX_IDENT R"([A-Za-z_\x{4e00}-\x{9fff}]\w*+)"

const NameSet kSqlKeywords = {"or", "and", "not", "null", "true", "false"};

bool is_ident(std::string_view s) {
  static const Regex ident(LX_IDENT);
  return ident.full_match(s);
}

bool word_before(std::string_view s, std::size_t pos) {
  if (pos == 0) return false;
  return utf8::is_word(utf8::decode_before(s, pos));
}

bool word_at(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return false;
  return utf8::is_word(utf8::decode(s, pos));
}

using Span = std::pair<std::size_t, std::size_t>;  // [begin, end)

// The next text fragment at or after `from`: "#{", then characters other than
// braces or embedded "${...}" without braces, then "}". A failed candidate
// fails at a brace, and no fragment can start between it and that brace, so
// the search resumes there and stays linear.
std::optional<Span> find_fragment(std::string_view s, std::size_t from) {
  while (from < s.size()) {
    std::size_t i = s.find("#{", from);
    if (i == std::string_view::npos) return std::nullopt;
    std::size_t j = i + 2;
    bool embedded = false;
    while (j < s.size()) {
      char c = s[j];
      if (c == '}') {
        if (!embedded) return Span{i, j + 1};
        embedded = false;
      } else if (c == '{') {
        break;
      } else if (c == '$' && !embedded && j + 1 < s.size() && s[j + 1] == '{') {
        embedded = true;
        ++j;
      }
      ++j;
    }
    // Running off the end means no later candidate can close either: each
    // would have stopped this one at its own "{".
    if (j >= s.size()) return std::nullopt;
    from = j - 1;
  }
  return std::nullopt;
}

// The next value placeholder at or after `from`: "${", characters other than
// braces, "}".
std::optional<Span> find_value(std::string_view s, std::size_t from) {
  while (from < s.size()) {
    std::size_t i = s.find("${", from);
    if (i == std::string_view::npos) return std::nullopt;
    std::size_t j = s.find_first_of("{}", i + 2);
    if (j == std::string_view::npos) return std::nullopt;
    if (s[j] == '}') return Span{i, j + 1};
    from = j - 1;
  }
  return std::nullopt;
}

// Rewrites the fragments with `inside` and the text between them with
// `outside`.
std::string map_fragments(std::string_view s, const std::function<std::string(std::string_view)>& inside,
                          const std::function<std::string(std::string_view)>& outside) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (auto f = find_fragment(s, pos)) {
    out += outside(s.substr(pos, f->first - pos));
    out += inside(s.substr(f->first, f->second - f->first));
    pos = f->second;
  }
  out += outside(s.substr(pos));
  return out;
}

struct Protected {
  std::string text;
  std::vector<std::string> parts;
};

// Hides every fragment (and, with `values`, every value placeholder) behind
// mark + index + mark. A mark character already in the text is hidden as well,
// so that restoring can never mistake it for a marker.
Protected protect(std::string_view s, char mark, bool values) {
  constexpr std::size_t none = std::string_view::npos;
  const Span nothing{none, none};
  auto next_fragment = [s, nothing](std::size_t from) { return find_fragment(s, from).value_or(nothing); };
  auto next_value = [s, values, nothing](std::size_t from) { return values ? find_value(s, from).value_or(nothing) : nothing; };
  Protected p;
  p.text.reserve(s.size());
  Span frag = next_fragment(0);
  Span value = next_value(0);
  std::size_t lone = s.find(mark);
  std::size_t pos = 0;
  while (true) {
    // A cached match that the last hidden text swallowed is searched again.
    if (frag.first != none && frag.first < pos) frag = next_fragment(pos);
    if (value.first != none && value.first < pos) value = next_value(pos);
    if (lone != none && lone < pos) lone = s.find(mark, pos);
    Span next = frag;
    if (value.first < next.first) next = value;
    if (lone < next.first) next = Span{lone, lone + 1};
    if (next.first == none) break;
    p.text.append(s.substr(pos, next.first - pos));
    p.text += mark;
    p.text += std::to_string(p.parts.size());
    p.text += mark;
    p.parts.emplace_back(s.substr(next.first, next.second - next.first));
    pos = next.second;
  }
  p.text.append(s.substr(pos));
  return p;
}

std::string restore(std::string_view s, char mark, const std::vector<std::string>& parts) {
  if (parts.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t m = s.find(mark, i);
    if (m == std::string_view::npos) break;
    out.append(s.substr(i, m - i));
    std::size_t j = m + 1;
    std::size_t idx = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - m < 12) idx = idx * 10 + static_cast<std::size_t>(s[j++] - '0');
    if (j > m + 1 && j < s.size() && s[j] == mark && idx < parts.size()) {
      out += parts[idx];
      i = j + 1;
    } else {
      out += mark;
      i = m + 1;
    }
  }
  out.append(s.substr(i));
  return out;
}

// Every run of white space becomes one blank; the ends are trimmed.
std::string collapse(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending = false;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t start = i;
    // ASCII, most of any SQL, needs no decoding.
    const auto byte = static_cast<unsigned char>(s[i]);
    char32_t cp = byte < 0x80 ? s[i++] : utf8::decode(s, i);
    if (utf8::is_space(cp)) {
      pending = true;
      continue;
    }
    if (pending && !out.empty()) out += ' ';
    pending = false;
    out.append(s.substr(start, i - start));
  }
  return out;
}

// A bare identifier that is no function name, method or parameter yet.
const Regex& bare_name() {
  static const Regex name(R"((?<![\w$.])[A-Za-z_\x{4e00}-\x{9fff}]\w*+(?!\s*+\())");
  return name;
}

bool is_keyword(std::string_view name) { return kSqlKeywords.count(utf8::lower(name)) != 0; }

// Calls fn(content) for every "${" ... first "}" of the text, left to right;
// fn returns the replacement of the whole placeholder.
// The content of one placeholder as a target expression, bare names prefixed.
Translation sql_expr(std::string_view inner);

std::string map_placeholders(std::string_view s, const std::function<std::string(std::string_view)>& fn) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    std::size_t open = s.find("${", pos);
    if (open == std::string_view::npos) break;
    std::size_t close = s.find('}', open + 2);
    if (close == std::string_view::npos) break;
    if (out.empty()) out.reserve(s.size() + s.size() / 4);
    out.append(s.substr(pos, open - pos));
    out += fn(s.substr(open + 2, close - open - 2));
    pos = close + 1;
  }
  if (pos == 0) return std::string(s);
  out.append(s.substr(pos));
  return out;
}

std::string quoting_fragment(const std::string& p) {
  return "#{isEmpty($" + p + ") || $" + p + " == '' ? \"null\" : \"'\" + $" + p + " + \"'\"}";
}

// The form of one placeholder's content: a bound value or a spliced fragment,
// with the function names it leaves unmapped.
Translation placeholder_form(std::string_view content) {
  std::string_view inner = utf8::trim_view(content);
  if (is_ident(inner)) return {"${$" + std::string(inner) + "}", {}, {}};
  Translation tr = sql_expr(inner);
  tr.text = is_fragment(inner) ? "#{" + collapse(frag_bind(tr.text)) + "}" : "${" + collapse(tr.text) + "}";
  return tr;
}

// Every placeholder gets its form.
std::string place_holders(std::string_view s, Translation& found) {
  static const Regex qualified(R"((?<=\.)\$\{(\w++)\})");
  std::string t = qualified.replace(s, [](const Match& m) { return "#{$" + std::string(m.str(1)) + "}"; });
  return map_placeholders(t, [&found](std::string_view content) -> std::string {
    static TextMemo<Translation> forms(2048);
    Translation form = forms.get(content, placeholder_form);
    found.unmapped.insert(form.unmapped.begin(), form.unmapped.end());
    found.changed.insert(form.changed.begin(), form.changed.end());
    return std::move(form.text);
  });
}

bool ascii_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Characters that cannot stand between a quote and the "${" of a quoted
// placeholder.
bool ends_quoted_prefix(unsigned char c) {
  return c == '\'' || c == '$' || c == '(' || c == ')' || c == ';' || c == ',' || ascii_blank(c);
}

bool comparison_char(char c) { return c == '<' || c == '>' || c == '=' || c == '!'; }

// The next quoted placeholder at or after pos. One can only start at the
// quote before a "${" or at a comparison in front of that quote, so only those
// places are tried (the pattern decides on each), nearest first; trying the
// pattern at every character cost more than all the other rewrites together.
// The scans back take any non-ASCII character for possible white space or
// text, so they never pass over a place where one could start.
std::optional<Match> next_quoted(std::string_view s, std::size_t pos) {
  // A placeholder between SQL quotes, with the comparison before it: the
  // comparison, the text before the placeholder, its content, the text after
  // it. \G: a match that starts where it is tried, still compiled to machine
  // code.
  static const Regex quoted(R"(\G(?:(<=|>=|==|<>|!=|=|<|>)\s*+)?'([^'$\s();,]*+)\$\{([^}\s]++)\}([^'\s();,]*+)')");
  const auto byte = [s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  for (std::size_t open = s.find("${", pos); open != std::string_view::npos; open = s.find("${", open + 1)) {
    std::size_t quote = open;
    while (quote > pos && !ends_quoted_prefix(byte(quote - 1))) --quote;
    if (quote == pos || s[quote - 1] != '\'') continue;
    --quote;
    std::size_t blanks = quote;
    while (blanks > pos && (ascii_blank(byte(blanks - 1)) || byte(blanks - 1) >= 0x80)) --blanks;
    if (blanks >= pos + 2 && comparison_char(s[blanks - 2]) && comparison_char(s[blanks - 1])) {
      if (auto m = quoted.search(s, blanks - 2)) return m;
    }
    if (blanks >= pos + 1 && comparison_char(s[blanks - 1])) {
      if (auto m = quoted.search(s, blanks - 1)) return m;
    }
    if (auto m = quoted.search(s, quote)) return m;
  }
  return std::nullopt;
}

// Placeholders written between SQL quotes. The inner part must not be
// empty: an empty placeholder stays as written, with its quotes.
std::string quoted_placeholders(std::string_view s, const NameSet& date_params) {
  static const Regex name(R"(\w++)");
  auto rewrite = [&date_params](const Match& m) {
    std::string op(m.str(1));
    std::string_view pre = m.str(2);
    std::string inner(m.str(3));
    std::string_view post = m.str(4);
    std::string lead = m.matched(1) ? op + " " : std::string();
    if (pre.empty() && post.empty()) {
      std::string param = inner.substr(std::min(inner.find_first_not_of('$'), inner.size()));
      if (m.matched(1) && name.full_match(param) && !date_params.count(param)) return lead + quoting_fragment(param);
      return lead + "${" + inner + "}";
    }
    std::string parts;
    if (!pre.empty()) parts += "'" + std::string(pre) + "' + ";
    parts += inner;
    if (!post.empty()) parts += " + '" + std::string(post) + "'";
    return lead + "${" + parts + "}";
  };
  std::optional<Match> m = next_quoted(s, 0);
  if (!m) return std::string(s);
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  std::size_t copied = 0;
  for (; m; m = next_quoted(s, copied)) {
    out.append(s.substr(copied, m->start() - copied));
    out += rewrite(*m);
    copied = m->end();
  }
  out.append(s.substr(copied));
  return out;
}

// Simple value placeholders become bare references so that the next
// steps see them. Outside fragments, one glued to a word (t_${suffix},
// ${prefix}_t) is part of a name: a bare reference there would either be left
// unwrapped or swallow the following word into the parameter's name, so it
// becomes a spliced fragment instead.
std::string unwrap_simple(std::string_view s) {
  static const Regex simple(R"(\$\{\$(\w++)\})");
  return map_fragments(
      s, [](std::string_view frag) { return simple.replace(frag, [](const Match& m) { return "$" + std::string(m.str(1)); }); },
      [](std::string_view text) {
        return simple.replace(text, [text](const Match& m) {
          std::string name(m.str(1));
          if (word_before(text, m.start()) || word_at(text, m.end())) return "#{$" + name + "}";
          return "$" + name;
        });
      });
}

// Emptiness tests and IN lists inside fragments.
std::string guard_fragments(std::string_view s) {
  static const Regex empty_test(R"((?<!\w)(?:length|len)\s*+\(\s*+(\$\w++)\s*+\)\s*+==\s*+0)", Regex::icase);
  static const Regex in_list(R"((?<!\w)in\s*+\(\s*+(\$\w++)\s*+\))", Regex::icase);
  return map_fragments(
      s,
      [](std::string_view frag) {
        std::string t = empty_test.replace(frag, [](const Match& m) {
          std::string p(m.str(1));
          return "(isEmpty(" + p + ") || " + p + ".join(\"','\") == '')";
        });
        return in_list.replace(t, [](const Match& m) {
          std::string p(m.str(1));
          return "in ('\" + " + p + ".join(\"','\") + \"')";
        });
      },
      [](std::string_view text) { return std::string(text); });
}

}  // namespace

std::string prefix_params(std::string_view expr) {
  std::string input = valid_utf8(expr);
  return outside_literals(input, [](const std::string& bare) {
    return bare_name().replace(bare, [](const Match& m) {
      std::string name(m.str());
      return is_keyword(name) ? name : "$" + name;
    });
  });
}

namespace {

Translation sql_expr(std::string_view inner) {
  Translation t = translate_expression(valid_utf8(inner));
  t.text = prefix_params(t.text);
  return t;
}

}  // namespace

bool is_fragment(std::string_view content) {
  static const Regex builder(R"(\A(?:if|switch)(?!\w))", Regex::icase);
  static const Regex literal(R"re('([^'\\]*+)'|"([^"\\]*+)")re");
  static const Regex clause_keyword(
      R"((?<!\S)(?:and|or|where|in|between|select|from|join|group|order|having|union|like|exists|on|set)(?=[\s(]|\z))",
      Regex::icase);
  std::string text = utf8::trim(valid_utf8(content));
  if (builder.contains(text)) return true;
  bool found = false;
  literal.for_each(text, [&](const Match& m) {
    if (!found && clause_keyword.contains(m.matched(1) ? m.str(1) : m.str(2))) found = true;
  });
  return found;
}

std::string frag_bind(std::string_view code) {
  static const Regex sql_quoted(R"('"\s*+\+\s*+(\$\w++)\s*+\+\s*+"')");
  static const Regex joined(R"((['"])\s*+\+\s*+(\$\w++)\s*+\+\s*+\1)");
  auto bind = [](std::size_t group) {
    return [group](const Match& m) { return "${" + std::string(m.str(group)) + "}"; };
  };
  std::string t = sql_quoted.replace(valid_utf8(code), bind(1));
  return joined.replace(t, bind(2));
}

namespace {

// Quoted placeholders are rewritten outside fragments only: a fragment's own
// quotes belong to the code that builds its text.
std::string rewrite_quoted_outside_fragments(std::string_view s, const NameSet& date_params) {
  Protected frags = protect(s, kFragmentMark, false);
  std::string t = quoted_placeholders(frags.text, date_params);
  return restore(t, kFragmentMark, frags.parts);
}

// A date conversion around a date parameter goes: the platform binds dates as
// dates. Any other parameter is bound as the text the source converts, so its
// conversion stays.
std::string drop_date_conversions(std::string_view s, const NameSet& date_params, const NameSet& typed_date_params) {
  if (date_params.empty() && typed_date_params.empty()) return std::string(s);
  static const Regex date_conversion(
      R"((?<!\w)(?:to_timestamp|to_date)\s*+\(\s*+\$(\w++)\s*+,\s*+'[^']*+'\s*+\))", Regex::icase);
  return date_conversion.replace(s, [&](const Match& m) {
    std::string name(m.str(1));
    if (date_params.count(name) || typed_date_params.count(name)) return "$" + name;
    return std::string(m.str());
  });
}

// Bare references left in the plain SQL become bound values; those inside
// fragments and bound values stay as they are.
std::string wrap_bare_references(std::string_view s) {
  Protected built = protect(s, kValueMark, true);
  static const Regex bare_ref(R"((?<![\w$])\$()" LX_IDENT R"())");
  std::string t = bare_ref.replace(built.text, [](const Match& m) { return "${$" + std::string(m.str(1)) + "}"; });
  return restore(t, kValueMark, built.parts);
}

// Parameters that hold column names are spliced into the text, never bound.
std::string splice_identifier_params(std::string s, const NameSet& ident_params) {
  if (ident_params.empty()) return s;
  static const Regex simple(R"(\$\{\$([^{}]*+)\})");
  return simple.replace(s, [&ident_params](const Match& m) {
    std::string name(m.str(1));
    return ident_params.count(name) ? "#{$" + name + "}" : std::string(m.str());
  });
}

// IN with one bound parameter: an empty value compares with null, and a value
// that carries its own quotes is spliced as it is.
std::string guard_in_lists(std::string_view s, const NameSet& prequoted_params) {
  static const Regex in_guard(R"((?<!\w)in\s*+\(\s*+\$\{\$()" LX_IDENT R"()\}\s*+\))", Regex::icase);
  return in_guard.replace(s, [&prequoted_params](const Match& m) {
    std::string p(m.str(1));
    if (prequoted_params.count(p)) return "in (#{isEmpty($" + p + ") || $" + p + " == '' ? \"null\" : $" + p + "})";
    return "in (" + quoting_fragment(p) + ")";
  });
}

// ORDER BY cannot take bound values: the values there are spliced.
std::string splice_order_by_values(std::string_view s) {
  static const Regex order_by(R"((?<!\w)order\s++by(?!\w)[^)]*+)", Regex::icase);
  static const Regex simple_value(R"(\$\{\$(\w++)\})");
  return order_by.replace(s, [](const Match& m) {
    return simple_value.replace(m.str(), [](const Match& v) { return "#{$" + std::string(v.str(1)) + "}"; });
  });
}

}  // namespace

Translation translate_sql(std::string_view sql, const NameSet& ident_params, const NameSet& prequoted_params,
                          const NameSet& date_params, const NameSet& typed_date_params) {
  Translation out;
  if (sql.empty()) return out;
  std::string s = valid_utf8(sql);
  // Every rewrite below starts from a parameter or a placeholder, both marked
  // by "$": plain SQL passes through as it is.
  if (s.find('$') == std::string::npos) {
    out.text = std::move(s);
    return out;
  }

  s = place_holders(s, out);
  s = rewrite_quoted_outside_fragments(s, date_params);
  s = unwrap_simple(s);
  s = guard_fragments(s);
  s = drop_date_conversions(s, date_params, typed_date_params);
  s = wrap_bare_references(s);
  s = splice_identifier_params(s, ident_params);
  s = guard_in_lists(s, prequoted_params);
  out.text = splice_order_by_values(s);
  return out;
}

namespace {

// The parameter names one placeholder's content reads.
NameSet placeholder_params(std::string_view content) {
  NameSet names;
  std::string_view inner = utf8::trim_view(content);
  if (is_ident(inner)) {
    names.emplace(inner);
    return names;
  }
  std::string blanked = replace_literals(content, [](std::string_view) { return std::string(1, '\0'); });
  bare_name().for_each(blanked, [&](const Match& m) {
    if (!is_keyword(m.str())) names.emplace(m.str());
  });
  return names;
}

}  // namespace

NameSet extract_sql_params(std::string_view sql) {
  NameSet names;
  if (sql.empty()) return names;
  std::string s = valid_utf8(sql);
  map_placeholders(s, [&names](std::string_view content) {
    static TextMemo<NameSet> params(2048);
    NameSet found = params.get(content, placeholder_params);
    names.merge(found);
    return std::string();
  });
  return names;
}

std::string respell_sql_params(std::string_view sql, const ParamSpelling& spelling) {
  // Inside a placeholder a parameter is named bare (len(p)) or with "$".
  static const Regex name(R"((?<![\w.$])(\$?+)()" LX_IDENT R"()(?!\s*+\())");
  if (spelling.empty() || sql.find("${") == std::string_view::npos) return std::string(sql);
  return map_placeholders(valid_utf8(sql), [&spelling](std::string_view content) {
    std::string respelled = outside_literals(content, [&spelling](const std::string& bare) {
      return name.replace(bare, [&spelling](const Match& m) {
        const std::string* other = spelling.respelled(m.str(2));
        return other ? std::string(m.str(1)) + *other : std::string(m.str());
      });
    });
    return "${" + respelled + "}";
  });
}

#undef LX_IDENT

}  // namespace lorvex
