// One spelling per letter-case-blind parameter name.

#include "convert/translate/param_spelling.h"

#include "convert/text/regex.h"
#include "convert/text/stash.h"
#include "convert/text/utf8.h"

namespace lorvex {

// Gives parameter names that differ only in letter case one spelling, stored under the lower-cased
// name. Names must be added before a formula is respelled, since an empty map hands the formula
// back as it came. Collecting and respelling both go through outside_literals, so a $name inside a
// string literal is neither reported nor changed.
std::string fold_param_name(std::string_view name) { return utf8::lower(name); }

void ParamSpelling::add(const std::string& name) { by_fold_.emplace(fold_param_name(name), name); }

const std::string* ParamSpelling::respelled(std::string_view name) const {
  auto it = by_fold_.find(fold_param_name(name));
  return it != by_fold_.end() && it->second != name ? &it->second : nullptr;
}

std::string ParamSpelling::spelling_of(const std::string& name) const {
  const std::string* other = respelled(name);
  return other ? *other : name;
}

namespace {

// A parameter of a translated formula; "$$value" (the current cell) is none.
const Regex& formula_param() {
  // In "$$value" the first "$" has no word character after it and the second is ruled out by the
  // lookbehind, so neither matches.
  static const Regex param(R"((?<![\w$])\$(\w++))");
  return param;
}

}  // namespace

std::set<std::string> formula_param_names(std::string_view formula) {
  std::set<std::string> names;
  if (formula.find('$') == std::string_view::npos) return names;
  outside_literals(formula, [&names](const std::string& bare) {
    formula_param().for_each(bare, [&names](const Match& m) { names.emplace(m.str(1)); });
    // The text goes back unchanged because this walk only collects names; its result is dropped.
    return bare;
  });
  return names;
}

std::string respell_formula_params(std::string_view formula, const ParamSpelling& spelling) {
  if (spelling.empty() || formula.find('$') == std::string_view::npos) return std::string(formula);
  return outside_literals(formula, [&spelling](const std::string& bare) {
    return formula_param().replace(bare, [&spelling](const Match& m) {
      const std::string* other = spelling.respelled(m.str(1));
      return other ? "$" + *other : std::string(m.str());
    });
  });
}

}  // namespace lorvex
