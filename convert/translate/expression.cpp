// Source formulas to VelmoScript expressions.

#include "convert/translate/expression.h"

#include <algorithm>

#include "convert/text/cell_name_pattern.h"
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
constexpr std::string_view kToday = R"((?i:today)\s*+\(\s*+\))";
// An argument that runs to the next comma outside parentheses, with at most two
// levels of parenthesised groups. Every piece is possessive: the run can only
// end at such a comma, so giving characters back never helps.
constexpr std::string_view kComplexArgument = R"((?:[^,()]++|\((?:[^()]++|\([^()]*+\))*+\))++)";
constexpr std::string_view kSimpleArgument = R"([^,()]++)";

std::string pattern(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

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
    {"find", "find"},
    {"trunc", "trunc"},
};

const NameTable kRenamedFunctions = {
    {"average", "avg"},
    {"concatenate", "concat"},
    {"len", "length"},
    {"datedelta", "addDays"},
    {"monthdelta", "addMonths"},
    {"cnmoney", "numberToRMB"},
    {"datetonumber", "dateToNumber"},
    {"substitute", "replace"},
};

const NameTable kAcceptedFunctions = merged(kSameNameFunctions, kRenamedFunctions);

namespace {

std::string unbrace_cells(std::string_view s) {
  static const std::string name = cell_name_pattern(ColumnLetters::capitals_up_to_two);
  static const Regex braced(pattern({R"(\{()", name, "(?::", name, R"()?+)\})"}));
  if (s.find('{') == std::string_view::npos) return std::string(s);
  return braced.replace(s, [](const Match& m) { return std::string(m.str(1)); });
}

// The source writes the value of the current cell as "$$$", the target as
// "$$value".
std::string rename_current_value(std::string_view s) { return utf8::replace_all(s, "$$$", "$$value"); }

std::string double_equals(std::string_view s) {
  static const Regex single_eq(R"((?<![=<>!])=(?!=))");
  if (s.find('=') == std::string_view::npos) return std::string(s);
  return single_eq.replace(s, "==");
}

// DATEINMONTH and DATEINQUARTER: the first (1) or last (-1) day of the period a
// date falls in.
struct PeriodRule {
  std::string_view name;       // the source function, in lower case
  std::string_view first_day;  // the target function for 1
  std::string_view last_day;   // the target function for -1
  std::string_view argument;   // the pattern of a date argument other than TODAY()
  bool any_day;                // also a day other than 1 and -1, and no day at all
};

constexpr PeriodRule kPeriodRules[] = {
    {"dateinmonth", "monthStart", "monthEnd", kComplexArgument, true},
    {"dateinquarter", "quarterStart", "quarterEnd", kSimpleArgument, false},
};

// The patterns of one rule, compiled once.
struct PeriodPatterns {
  explicit PeriodPatterns(const PeriodRule& rule)
      : rule(rule),
        any_name(rule.name, Regex::icase),
        today_end(pattern({head(rule), R"(\s*+)", kToday, R"(\s*+,\s*+-\s*+1\s*+\))"})),
        today_start(pattern({head(rule), R"(\s*+)", kToday, R"(\s*+,\s*+1\s*+\))"})),
        arg_end(pattern({head(rule), "(", rule.argument, R"(),\s*+-\s*+1\s*+\))"})),
        arg_start(pattern({head(rule), "(", rule.argument, R"(),\s*+1\s*+\))"})),
        today_only(pattern({head(rule), R"(\s*+)", kToday, R"(\s*+\))"})),
        param_only(pattern({head(rule), R"(\s*+(\$\w++)\s*+\))"})),
        arg_day(pattern({head(rule), "(", rule.argument, R"(),\s*+(-?[0-9]++)\s*+\))"})) {}

  static std::string head(const PeriodRule& rule) {
    return pattern({R"((?<!\w)(?i:)", rule.name, R"()\s*+\()"});
  }

  const PeriodRule& rule;
  Regex any_name, today_end, today_start, arg_end, arg_start, today_only, param_only, arg_day;
};

std::string call(std::string_view function, std::string_view argument) {
  return pattern({function, "(", argument, ")"});
}

std::string rewrite_period(std::string_view s, const PeriodPatterns& p) {
  const PeriodRule& rule = p.rule;
  if (!p.any_name.contains(s)) return std::string(s);
  std::string t = p.today_end.replace(s, call(rule.last_day, "date()"));
  t = p.today_start.replace(t, call(rule.first_day, "date()"));
  t = p.arg_end.replace(t, [&rule](const Match& m) { return call(rule.last_day, m.str(1)); });
  t = p.arg_start.replace(t, [&rule](const Match& m) { return call(rule.first_day, m.str(1)); });
  if (!rule.any_day) return t;
  t = p.today_only.replace(t, "date()");
  t = p.param_only.replace(t, [](const Match& m) { return std::string(m.str(1)); });
  // The day arithmetic is left to the target language. A negative day counts
  // back from the period's end: -1 is the last day, -2 the one before.
  return p.arg_day.replace(t, [&rule](const Match& m) {
    std::string_view day = m.str(2);
    bool from_end = day.front() == '-' && day.find_first_not_of("-0") != std::string_view::npos;
    return pattern({"addDays(", call(from_end ? rule.last_day : rule.first_day, m.str(1)), ", ", day,
                    from_end ? " + 1)" : " - 1)"});
  });
}

std::string rewrite_periods(std::string_view s) {
  static const PeriodPatterns compiled[] = {PeriodPatterns(kPeriodRules[0]), PeriodPatterns(kPeriodRules[1])};
  static_assert(std::size(kPeriodRules) == std::size(compiled));
  std::string t(s);
  for (const PeriodPatterns& p : compiled) t = rewrite_period(t, p);
  return t;
}

std::string rewrite_date_delta(std::string_view s) {
  static const Regex any_name("datedelta|monthdelta", Regex::icase);
  // The argument is taken whole (it cannot hold a comma or parenthesis) and
  // trimmed afterwards, which keeps the match linear.
  static const Regex today_delta(pattern({R"((?<!\w)(?i:(datedelta)|monthdelta)\s*+\(\s*+)", kToday,
                                          R"(\s*+,()", kSimpleArgument, R"()\))"}));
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
  static const Regex arithmetic(pattern({kToday, R"(\s*+([-+])\s*+([0-9]++)(?!\.[0-9]))"}));
  static const Regex bare(kToday);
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
  static const Regex tail(pattern({R"(,\s*+()", kStashMarkerPattern, R"()\s*+\))"}));
  if (!may_hold_marker(s) || !head.contains(s)) return std::string(s);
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
    std::string_view format;
    if (auto literal = stashed_literal(t.str(1), literals); literal && literal->size() >= 2) {
      format = literal->substr(1, literal->size() - 2);
    }
    bool date_letters = format.find_first_of("yMdHs") != std::string_view::npos;
    bool number_signs = format.find_first_of("#%") != std::string_view::npos;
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

Translation rewrite_expression(std::string_view expr) {
  std::string input = valid_utf8(expr);

  // Each rewrite works on the text the one before left: literals are stashed
  // first so that no rewrite reaches inside quotes, and the whitelist comes
  // last so that it judges the function names the rewrites produced.
  Stashed st = stash_literals(input);
  std::string s = std::move(st.text);
  s = unbrace_cells(s);
  s = rename_current_value(s);
  s = double_equals(s);
  s = rewrite_periods(s);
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
  // At most 2,048 formulas of up to 1 KB each, a few MB at worst.
  static TextMemo<Translation> memo(2048);
  return memo.get(expr, rewrite_expression);
}

}  // namespace lorvex
