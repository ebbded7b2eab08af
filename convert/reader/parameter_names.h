// A workbook's parameters, one per letter-case-blind name, as its source
// designer sees them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "convert/model/model.h"

namespace lorvex {

// The case-blind names of the parameters the datasets use: their defaults and
// the placeholders of their SQL.
std::set<std::string> folded_dataset_params(const DatasetMap& datasets);

// Writes every parameter in one spelling per case-blind name: a widget's name
// where the panel has one, else the first met in the datasets (in their
// order; defaults before the SQL). The SQL, the defaults, cell formulas and
// highlights, the panel's default expressions and its trees' parent
// parameters all take that spelling.
void unify_parameter_names(std::vector<Sheet>& sheets, DatasetMap& datasets, QueryPanel* panel);

}  // namespace lorvex
