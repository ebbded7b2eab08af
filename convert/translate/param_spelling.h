// Parameter names are blind to letter case in the source (a widget JSDateStart
// fills ${JSDATEStart} in a query); the target tells them apart. One spelling
// per case-blind name is chosen, and every reference is written in it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace lorvex {

class ParamSpelling {
 public:
  // The name becomes the spelling of its case-blind form unless one was chosen before.
  void add(const std::string& name);
  // The chosen spelling of name when it differs from name; null otherwise.
  const std::string* respelled(std::string_view name) const;
  // The chosen spelling of name, or name itself when none was chosen.
  std::string spelling_of(const std::string& name) const;
  bool empty() const { return by_fold_.empty(); }

 private:
  std::map<std::string, std::string> by_fold_;
};

// The letter-case-blind form of a parameter name (code points in lower case).
std::string fold_param_name(std::string_view name);

// The parameters ($name, outside literals) a translated formula reads, by name.
std::set<std::string> formula_param_names(std::string_view formula);

// A translated formula with every parameter ($name, outside literals) written
// in its chosen spelling.
std::string respell_formula_params(std::string_view formula, const ParamSpelling& spelling);

}  // namespace lorvex
