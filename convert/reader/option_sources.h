// Option lists and tree sources of query widgets: dictionaries become fixed or
// dataset bindings, table dictionaries and multi-level trees become synthesised
// datasets in the workbook's dataset map.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "convert/model/model.h"
#include "convert/text/xml_view.h"

namespace lorvex {

// Fills comp.props with the option binding of the widget's dictionary; may add
// issues and synthesised datasets. name is the widget's name (or its label).
// A null dataset map disables synthesising.
void fill_options(xml::Node inner, QueryComponent& comp, std::set<std::string>& ds_used, IssueList& issues,
                   const std::string& name, DatasetMap* datasets);

// A dataset-safe name: ASCII letters, digits, "_" and CJK ideographs; "dict" when
// nothing is left.
std::string sanitize_ds_name(const OptText& s);

// Splits a final "WHERE col = ${param}" off a level query: (base query, parent
// column), or (nullopt, nullopt) when the query does not end in exactly that.
std::pair<OptText, OptText> strip_layer_filter(const OptText& sql);

struct FlatTree {
  std::string ds;
  int64_t levels = 0;
  Json props;
};
// One flat node dataset (UNION ALL of every level) for a multi-level tree.
std::optional<FlatTree> synth_tree_dataset(xml::Node inner, const std::string& name, DatasetMap* datasets,
                                            std::set<std::string>& ds_used);

struct LazyTree {
  int64_t levels = 0;
  Json props;
};
// Level datasets loaded on demand; level datasets read before a failure stay in ds_used.
std::optional<LazyTree> synth_tree_lazy(xml::Node inner, DatasetMap* datasets, std::set<std::string>& ds_used);

}  // namespace lorvex
