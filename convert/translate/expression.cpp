// Source formulas to VelmoScript expressions.

#include "convert/translate/expression.h"

#include <algorithm>

#include "convert/text/regex.h"
#include "convert/text/stash.h"
#include "convert/text/text_memo.h"
#include "convert/text/utf8.h"
#include "convert/translate/rewriters.h"
#include "convert/translate/valid_text.h"

namespace lorvex {

namespace {

NameTable merged(const NameTable& a, const NameTable& b) {
  NameTable out = a;
  out.insert(b.begin(), b.end());
  return out;
}

// Pattern pieces shared by the date rules. Names match in any case; the
// cell-reference pieces elsewhere do not.
#define LX_TODAY R"((?i:today)\s*+\(\s*+\))"
// An argument that runs to the next comma outside parentheses, with at most two
// levels of parenthesised groups. Every piece is possessive: the run can only
// end at such a comma, so giving characters back never helps.
#define LX_COMPLEX R"((?:[^,()]++|\((?:[^()]++|\([^()]*+\))*+\))++)"
#define LX_SIMPLE R"([^,()]++)"

}  // namespace

const NameTable kSameNameFunctions = {
    {"sum", "sum"},
    {"avg", "avg"},
    {"max", "max"},
    {"min", "min"},
    {"count", "count"},
    {"round", "round"},
    {"abs", "abs"},
    {"ceil", "ceil"},
    {"floor", "floor"},
    {"if", "if"},
    {"year", "year"},
    {"month", "month"},
    {"day", "day"},
    {"hour", "hour"},
    {"minute", "minute"},
    {"second", "second"},
    {"now", "now"},
    {"date", "date"},
    {"upper", "upper"},
    {"lower", "lower"},
    {"trim", "trim"},
    {"left", "left"},
    {"right", "right"},
    {"concat", "concat"},
    {"replace", "replace"},
    {"seq", "seq"},
    {"row", "row"},
    {"rows", "rows"},
    {"column", "column"},
    {"columns", "columns"},
    {"page", "page"},
    {"length", "length"},
    {"split", "split"},
    {"pagecount", "pageCount"},
    {"formatnumber", "formatNumber"},
    {"formatdate", "formatDate"},
    {"monthstart", "monthStart"},
    {"monthend", "monthEnd"},
    {"quarterstart", "quarterStart"},
    {"quarterend", "quarterEnd"},
    {"adddays", "addDays"},
    {"addmonths", "addMonths"},
    {"isnull", "isNull"},
    {"arrayget", "arrayGet"},
    {"datasetselect", "datasetSelect"},
};

const NameTable kRenamedFunctions = {
    {"average", "avg"},
    {"concatenate", "concat"},
    {"len", "length"},
    {"datedelta", "addDays"},
    {"monthdelta", "addMonths"},
    {"cnmoney", "numberToRMB"},
    {"find", "find"},
    {"trunc", "trunc"},
    {"datetonumber", "dateToNumber"},
    {"substitute", "replace"},
};

const NameTable kAcceptedFunctions = merged(kSameNameFunctions, kRenamedFunctions);

namespace {

std::string unbrace_cells(std::string_view s) {
  static const Regex braced(R"(\{([A-Z]{1,2}+[0-9]++(?::[A-Z]{1,2}+[0-9]++)?+)\})");
  if (s.find('{') == std::string_view::npos) return std::string(s);
  return braced.replace(s, [](const Match& m) { return std::string(m.str(1)); });
}

std::string double_equals(std::string_view s) {
  static const Regex single_eq(R"((?<![=<>!])=(?!=))");
  if (s.find('=') == std::string_view::npos) return std::string(s);
  return single_eq.replace(s, "==");
}

std::string rewrite_date_in_month(std::string_view s) {
#define LX_HEAD R"((?<!\w)(?i:dateinmonth)\s*+\()"
  static const Regex any_name("dateinmonth", Regex::icase);
  static const Regex today_end(LX_HEAD R"(\s*+)" LX_TODAY R"(\s*+,\s*+-\s*+1\s*+\))");
  static const Regex today_start(LX_HEAD R"(\s*+)" LX_TODAY R"(\s*+,\s*+1\s*+\))");
  static const Regex arg_end(LX_HEAD "(" LX_COMPLEX R"(),\s*+-\s*+1\s*+\))");
  static const Regex arg_start(LX_HEAD "(" LX_COMPLEX R"(),\s*+1\s*+\))");
  static const Regex today_only(LX_HEAD R"(\s*+)" LX_TODAY R"(\s*+\))");
  static const Regex param_only(LX_HEAD R"(\s*+(\$\w++)\s*+\))");
  static const Regex arg_day(LX_HEAD "(" LX_COMPLEX R"(),\s*+(-?[0-9]++)\s*+\))");
#undef LX_HEAD
  if (!any_name.contains(s)) return std::string(s);
  std::string t = today_end.replace(s, "monthEnd(date())");
  t = today_start.replace(t, "monthStart(date())");
  t = arg_end.replace(t, [](const Match& m) { return "monthEnd(" + std::string(m.str(1)) + ")"; });
  t = arg_start.replace(t, [](const Match& m) { return "monthStart(" + std::string(m.str(1)) + ")"; });
  t = today_only.replace(t, "date()");
  t = param_only.replace(t, [](const Match& m) { return std::string(m.str(1)); });
  // The day arithmetic is left to the target language. A negative day counts
  // back from the month's end: -1 is the last day, -2 the one before.
  return arg_day.replace(t, [](const Match& m) {
    std::string_view day = m.str(2);
    bool from_end = day.front() == '-' && day.find_first_not_of("-0") != std::string_view::npos;
    return std::string(from_end ? "addDays(monthEnd(" : "addDays(monthStart(") + std::string(m.str(1)) + "), " +
           std::string(day) + (from_end ? " + 1)" : " - 1)");
  });
}

std::string rewrite_date_in_quarter(std::string_view s) {
#define LX_HEAD R"((?<!\w)(?i:dateinquarter)\s*+\()"
  static const Regex any_name("dateinquarter", Regex::icase);
  static const Regex today_end(LX_HEAD R"(\s*+)" LX_TODAY R"(\s*+,\s*+-\s*+1\s*+\))");
  static const Regex today_start(LX_HEAD R"(\s*+)" LX_TODAY R"(\s*+,\s*+1\s*+\))");
  static const Regex arg_end(LX_HEAD "(" LX_SIMPLE R"(),\s*+-\s*+1\s*+\))");
  static const Regex arg_start(LX_HEAD "(" LX_SIMPLE R"(),\s*+1\s*+\))");
#undef LX_HEAD
  if (!any_name.contains(s)) return std::string(s);
  std::string t = today_end.replace(s, "quarterEnd(date())");
  t = today_start.replace(t, "quarterStart(date())");
  t = arg_end.replace(t, [](const Match& m) { return "quarterEnd(" + std::string(m.str(1)) + ")"; });
  return arg_start.replace(t, [](const Match& m) { return "quarterStart(" + std::string(m.str(1)) + ")"; });
}

std::string rewrite_date_delta(std::string_view s) {
  static const Regex any_name("datedelta|monthdelta", Regex::icase);
  // The argument is taken whole (it cannot hold a comma or parenthesis) and
  // trimmed afterwards, which keeps the match linear.
  static const Regex today_delta(R"((?<!\w)(?i:(datedelta)|monthdelta)\s*+\(\s*+)" LX_TODAY
                                 R"(\s*+,()" LX_SIMPLE R"()\))");
  if (!any_name.contains(s)) return std::string(s);
  return today_delta.replace(s, [](const Match& m) {
    return std::string(m.matched(1) ? "addDays" : "addMonths") + "(date()," + utf8::trim(m.str(2)) + ")";
  });
}

std::string rewrite_today(std::string_view s) {
  static const Regex any_name("today", Regex::icase);
  // A whole number directly followed by "." and a digit is the start of a
  // decimal: taking only its integer part would split the number, so such a
  // call is left to the bare-call rule below.
  static const Regex arithmetic(LX_TODAY R"(\s*+([-+])\s*+([0-9]++)(?!\.[0-9]))");
  static const Regex bare(LX_TODAY);
  if (!any_name.contains(s)) return std::string(s);
  std::string t = arithmetic.replace(s, [](const Match& m) {
    return std::string(m.str(1) == "-" ? "addDays(date(),-" : "addDays(date(),") + std::string(m.str(2)) + ")";
  });
  return bare.replace(t, "date()");
}

std::string rewrite_format(std::string_view s, const std::vector<std::string_view>& literals) {
  static const Regex head(R"((?<!\w)(?i:format)\s*+\()");
  // The closing part of a FORMAT call with a literal pattern. Two of them never
  // overlap (each holds exactly one comma, at its start).
  static const Regex tail(R"(,\s*+(\x00([0-9]++)\x00)\s*+\))");
  if (s.find('\0') == std::string_view::npos || !head.contains(s)) return std::string(s);
  std::optional<Match> next_tail = tail.search(s);
  if (!next_tail) return std::string(s);

  // The first argument is the shortest run (without line feed) after "(" that
  // the closing part follows, i.e. it ends at the first closing part that
  // starts at least one character after the "(". Walking the closing parts
  // once, left to right, instead of letting a lazy pattern run to each head's
  // line end keeps the step linear; holding only the next one keeps memory flat.
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  std::size_t lf = s.find('\n');
  while (auto m = head.search(s, pos)) {
    std::size_t open = m->end() - 1;
    while (next_tail && next_tail->start() < open + 2) next_tail = tail.search(s, next_tail->end());
    if (!next_tail) break;
    while (lf != std::string_view::npos && lf <= open) lf = s.find('\n', lf + 1);
    const Match& t = *next_tail;
    if (lf != std::string_view::npos && lf < t.start()) {
      pos = m->start() + 1;
      continue;
    }
    std::size_t idx = 0;
    for (char ch : t.str(2)) idx = std::min<std::size_t>(idx * 10 + static_cast<std::size_t>(ch - '0'), SIZE_MAX / 20);
    std::string_view pattern;
    if (idx < literals.size() && literals[idx].size() >= 2) {
      pattern = std::string_view(literals[idx]).substr(1, literals[idx].size() - 2);
    }
    bool date_letters = pattern.find_first_of("yMdHs") != std::string_view::npos;
    bool number_signs = pattern.find_first_of("#%") != std::string_view::npos;
    out.append(s.substr(copied, m->start() - copied));
    out += (date_letters && !number_signs) ? "formatDate(" : "formatNumber(";
    out.append(s.substr(open + 1, t.start() - open - 1));
    out += ", ";
    out.append(t.str(1));
    out += ")";
    copied = pos = t.end();
  }
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

// ROUNDUP rounds away from zero; the target's ceil rounds up, which for a
// negative value is toward zero.
std::string rewrite_roundup(std::string_view s) {
  static const Regex roundup(R"((?<!\w)(?i:roundup)\s*+\(([^,()]++)\))");
  return roundup.replace(s, [](const Match& m) {
    std::string x(utf8::trim_view(m.str(1)));
    if (x.empty()) return "ceil(" + std::string(m.str(1)) + ")";
    // An operand that holds a comparison or a logical operator would bind
    // looser than "<".
    std::string tested = x.find_first_of("<>=!&|?:") == std::string::npos ? x : "(" + x + ")";
    return "(" + tested + " < 0 ? floor(" + x + ") : ceil(" + x + "))";
  });
}

std::string apply_whitelist(std::string_view s, std::set<std::string>& unmapped) {
  static const Regex name(R"((?<!\w)[A-Za-z_]\w*+(?=\s*+\())");
  return name.replace(s, [&unmapped](const Match& m) {
    std::string written(m.str());
    auto hit = kAcceptedFunctions.find(utf8::lower(written));
    if (hit != kAcceptedFunctions.end()) return hit->second;
    unmapped.insert(written);
    return written;
  });
}

#undef LX_TODAY
#undef LX_COMPLEX
#undef LX_SIMPLE

Translation rewrite_expression(std::string_view expr) {
  std::string input = valid_utf8(expr);

  // Each rewrite works on the text the one before left: literals are stashed
  // first so that no rewrite reaches inside quotes, and the whitelist comes
  // last so that it judges the function names the rewrites produced.
  Stashed st = stash_literals(input);
  std::string s = std::move(st.text);
  s = unbrace_cells(s);
  s = utf8::replace_all(s, "$$$", "$$value");
  s = double_equals(s);
  s = rewrite_date_in_month(s);
  s = rewrite_date_in_quarter(s);
  s = rewrite_date_delta(s);
  s = rewrite_today(s);
  std::vector<MeaningChange> changed;
  s = swap_find_args(s, &changed);
  s = expand_switch(s);
  s = rewrite_format(s, st.literals);
  s = rewrite_roundup(s);
  s = rewrite_array_funcs(s);
  s = rewrite_select(s);
  Translation out;
  s = apply_whitelist(s, out.unmapped);
  out.text = restore_literals(s, st.literals);
  for (const MeaningChange& c : changed) {
    out.changed.insert({restore_literals(c.call, st.literals), restore_literals(c.what, st.literals)});
  }
  return out;
}

}  // namespace

Translation translate_expression(std::string_view expr) {
  if (expr.empty()) return Translation{std::string(expr), {}, {}};
  // One per thread, so the threads of a parallel batch never share it; at
  // most 2,048 formulas of up to 1 KB each, a few MB at worst.
  thread_local TextMemo<Translation> memo(2048);
  return memo.get(expr, rewrite_expression);
}

}  // namespace lorvex
