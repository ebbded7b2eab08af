// Table-driven checks of formula translation: (formula, result text, unmapped
// names, calls translated with a different meaning).
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "convert/translate/expression.h"

namespace lorvex::test {

// Holds one row of a translation table and the loop that runs such rows through
// translate_expression, comparing text, unmapped names and changed meanings.
struct FormulaCase {
  std::string formula;
  std::string text;
  std::set<std::string> unmapped;
  // The default lets a row stop after three values and still demands that no changed meaning is
  // reported.
  std::set<MeaningChange> changed = {};
};

inline void expect_formula_cases(const std::vector<FormulaCase>& cases) {
  for (const FormulaCase& c : cases) {
    Translation t = translate_expression(c.formula);
    EXPECT_EQ(t.text, c.text) << "formula: " << c.formula;
    EXPECT_EQ(t.unmapped, c.unmapped) << "formula: " << c.formula;
    EXPECT_TRUE(t.changed == c.changed) << "formula: " << c.formula << "\n" << t.changed.size() << " changed, first: "
                                        << (t.changed.empty() ? "" : t.changed.begin()->call + " / " +
                                                                         t.changed.begin()->what);
    // Checked apart from the text so that a leftover marker, invisible in most output, is named in
    // the failure.
    EXPECT_EQ(t.text.find('\a'), std::string::npos) << "skip marker left in: " << c.formula;
  }
}

}  // namespace lorvex::test
