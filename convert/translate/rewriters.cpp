// Call rewriters for the formula calls that need more than a rename.

#include "convert/translate/rewriters.h"

#include <algorithm>

#include "convert/text/regex.h"
#include "convert/text/utf8.h"

namespace lorvex {

namespace {

void drop_skip_marks(std::string& s) { s.erase(std::remove(s.begin(), s.end(), kSkipMark), s.end()); }

// A decimal text minus one, as written by a decimal number: leading zeros go,
// "0" gives "-1". Works on the digits, so any length is fine.
std::string decremented(std::string_view digits) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return "-1";
  std::string n(digits.substr(first));
  std::size_t i = n.size();
  while (i > 0) {
    --i;
    if (n[i] == '0') {
      n[i] = '9';
    } else {
      --n[i];
      break;
    }
  }
  std::size_t lead = n.find_first_not_of('0');
  return lead == std::string::npos ? "0" : n.substr(lead);
}

// True when replacing `call_len` bytes by `replacement_len` bytes keeps the text
// within kMaxRewriteGrowth of the length the rewriter started from.
bool within_growth(std::size_t current_len, std::size_t call_len, std::size_t replacement_len, std::size_t start_len) {
  return current_len - call_len + replacement_len <= start_len + kMaxRewriteGrowth;
}

// Leaves the call whose "(" stands at open as written: the marker before the
// parenthesis hides it from the rewriter's own search and is removed at the end.
void leave_as_written(std::string& s, std::size_t open) { s.insert(open, 1, kSkipMark); }

bool all_ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// FIND(needle, text, start) with a whole-number start of 2 or more: the
// target's find runs over the text's tail from the start on (right() of the
// remaining length), and a hit there is shifted back to a position in the
// whole text. A text shorter than the start has no tail: nothing is found, as
// in the source.
std::string find_from(std::string_view needle, std::string_view haystack, std::string_view start) {
  std::string tail = "right(" + std::string(haystack) + ", length(" + std::string(haystack) + ") - " +
                     decremented(start) + ")";
  std::string hit = "find(" + tail + ", " + std::string(needle) + ")";
  return "(length(" + std::string(haystack) + ") < " + std::string(start) + " ? 0 : (" + hit + " < 0 ? 0 : " +
         hit + " + " + std::string(start) + "))";
}

}  // namespace

BalancedArgs balanced_args(std::string_view text, std::size_t open_pos) {
  std::vector<std::string> args;
  std::string current;
  long depth = 0;
  for (std::size_t i = open_pos; i < text.size(); ++i) {
    char ch = text[i];
    if (ch == '(') {
      ++depth;
      if (i != open_pos) current.push_back(ch);
    } else if (ch == ')') {
      --depth;
      if (depth == 0) {
        args.push_back(std::move(current));
        return BalancedArgs{std::move(args), i + 1};
      }
      current.push_back(ch);
    } else if (ch == ',' && depth == 1) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(ch);
    }
  }
  return BalancedArgs{std::nullopt, text.size()};
}

std::string swap_find_args(std::string_view text, std::vector<MeaningChange>* changed) {
  static const Regex any_find("find", Regex::icase);
  static const Regex head(R"((?<![\w$.])find\s*+\()", Regex::icase);
  if (!any_find.contains(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  std::size_t pos = 0;
  while (true) {
    auto m = head.search(text, pos);
    if (!m) {
      out.append(text.substr(pos));
      break;
    }
    out.append(text.substr(pos, m->start() - pos));
    BalancedArgs call = balanced_args(text, m->end() - 1);
    if (!call.args) {
      out.append(text.substr(m->start()));
      break;
    }
    const auto& args = *call.args;
    if (args.size() >= 2) {
      std::string_view needle = utf8::trim_view(args[0]);
      std::string_view haystack = utf8::trim_view(args[1]);
      std::string_view start = args.size() >= 3 ? utf8::trim_view(args[2]) : std::string_view("1");
      // A whole-number start without its leading zeros; empty for 0 and for a
      // start that is no whole number, which the target has no form for.
      std::string_view digits;
      if (all_ascii_digits(start)) digits = start.substr(std::min(start.find_first_not_of('0'), start.size()));
      if (digits.empty() || digits == "1") {
        // The source counts from 1 and gives 0 for "not found"; the target
        // counts from 0 and gives -1, so "+ 1" keeps comparisons such as "> 0"
        // intact. The target's find always searches from the start.
        out += "(find(";
        out += haystack;
        out += ", ";
        out += needle;
        out += ") + 1)";
        if (digits != "1" && changed) {
          changed->push_back({std::string(text.substr(m->start(), call.end - m->start())), "起始位置未转换,目标从头查找"});
        }
      } else {
        out += find_from(needle, haystack, digits);
      }
    } else {
      out.append(text.substr(m->start(), call.end - m->start()));
    }
    pos = call.end;
  }
  return out;
}

std::string expand_switch(std::string_view text) {
  static const Regex head(R"((?<![\w$.])switch\s*+\()", Regex::icase);
  std::string s(text);
  for (int pass = 0; pass < kSwitchPasses; ++pass) {
    auto m = head.search(s);
    if (!m) break;
    std::size_t start = m->start();
    std::size_t open = m->end() - 1;
    BalancedArgs call = balanced_args(s, open);
    if (!call.args || call.args->size() < 3) {
      s.replace(start, open - start, std::string("switch") + kSkipMark);
      continue;
    }
    std::vector<std::string_view> args;
    for (const auto& a : *call.args) args.push_back(utf8::trim_view(a));
    std::string_view e = args[0];
    std::vector<std::string_view> pairs(args.begin() + 1, args.end());
    std::string_view dflt = "\"\"";
    if (pairs.size() % 2 == 1) {
      dflt = pairs.back();
      pairs.pop_back();
    }
    std::size_t size = dflt.size() + pairs.size() / 2 * (e.size() + 17);
    for (std::string_view part : pairs) size += part.size();
    if (!within_growth(s.size(), call.end - start, size, text.size())) {
      leave_as_written(s, open);
      continue;
    }
    // ((E) == K1 ? V1 : ((E) == K2 ? V2 : D)), built front to back.
    std::string r;
    for (std::size_t i = 0; i < pairs.size(); i += 2) {
      r += "((";
      r += e;
      r += ") == ";
      r += pairs[i];
      r += " ? ";
      r += pairs[i + 1];
      r += " : ";
    }
    r += dflt;
    r.append(pairs.size() / 2, ')');
    s.replace(start, call.end - start, r);
  }
  drop_skip_marks(s);
  return s;
}

std::string rewrite_array_funcs(std::string_view text) {
  static const Regex any_name("split|indexofarray", Regex::icase);
  static const Regex head(R"((?<![\w$.])(?:(split)|(indexofarray))\s*+\()", Regex::icase);
  if (!any_name.contains(text)) return std::string(text);
  std::string s(text);
  for (int pass = 0; pass < kArrayFuncPasses; ++pass) {
    auto m = head.search(s);
    if (!m) break;
    std::size_t start = m->start();
    std::size_t open = m->end() - 1;
    bool is_split = m->matched(1);
    std::string name(is_split ? m->str(1) : m->str(2));
    BalancedArgs call = balanced_args(s, open);
    if (!call.args || call.args->size() != 2) {
      s.replace(start, open - start, name + kSkipMark);
      continue;
    }
    std::string_view a = utf8::trim_view((*call.args)[0]);
    std::string_view b = utf8::trim_view((*call.args)[1]);
    if (is_split && !within_growth(s.size(), call.end - start, 2 * a.size() + b.size() + 26, text.size())) {
      leave_as_written(s, open);
      continue;
    }
    std::string r;
    if (is_split) {
      // The target's split fails on an absent text; the source gives an empty array.
      r = "(";
      r += a;
      r += " == null ? \"\" : ";
      r += a;
      r += ").split(";
      r += b;
      r += ")";
    } else {
      std::string index = all_ascii_digits(b) ? decremented(b) : "(" + std::string(b) + ") - 1";
      r = "arrayGet(";
      r += a;
      r += ", ";
      r += index;
      r += ")";
    }
    s.replace(start, call.end - start, r);
  }
  drop_skip_marks(s);
  return s;
}

std::string rewrite_select(std::string_view text) {
  static const Regex head(R"((?<![\w$])(\w++)\s*+\.\s*+(select)\s*+\()");
  static const Regex field(R"(\w++)");
  static const Regex condition(R"((\w++)\s*+==\s*+([^\n]++))");
  std::string s(text);
  for (int pass = 0; pass < kSelectPasses; ++pass) {
    auto m = head.search(s);
    if (!m) break;
    std::size_t start = m->start();
    BalancedArgs call = balanced_args(s, m->end() - 1);
    std::optional<std::string> r;
    if (call.args && call.args->size() == 2) {
      std::string_view vf = utf8::trim_view((*call.args)[0]);
      std::string_view cond = utf8::trim_view((*call.args)[1]);
      std::optional<Match> c;
      if (field.full_match(vf) && (c = condition.match_at(cond, 0)) && c->end() == cond.size()) {
        r = "sum(datasetSelect(\"" + std::string(m->str(1)) + "\", \"" + std::string(vf) + "\", \"" +
            std::string(c->str(1)) + "\", " + std::string(utf8::trim_view(c->str(2))) + "))";
      }
    }
    if (r) {
      s.replace(start, call.end - start, *r);
    } else {
      s.insert(m->start(2), 1, kSkipMark);
    }
  }
  drop_skip_marks(s);
  return s;
}

}  // namespace lorvex
