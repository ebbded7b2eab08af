// Tests: the layout steps over the real templates of the corpus.

#include <gtest/gtest.h>

#include <filesystem>

#include "convert/reader/workbook.h"
#include "convert/writer/layout.h"
#include "support/test_support.h"
#include "tests/convert/writer/cell_fixtures.h"

namespace lorvex {
namespace {

using test::overlapping_positions;

// Real templates: normalising never lays content over content that was apart
// (the corpus has no overlapping cells of its own, and about twenty of its
// sheets have cells moved or titles widened), and the trim keeps it so.
TEST(NormalizeLayout, CorpusTemplatesKeepContentApart) {
  const std::string root = test::corpus_dir();
  if (root.empty()) GTEST_SKIP() << "no corpus";
  int sheets = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".cpt") continue;
    TemplateModel model;
    try {
      model = parse_cpt(entry.path().string());
    } catch (const std::exception&) {
      continue;  // unreadable templates are the reader's concern
    }
    for (const Sheet& s : model.sheets) {
      SCOPED_TRACE(entry.path().string() + " / " + s.sheet);
      const int64_t source = overlapping_positions(s.cells);
      CellMap normalized = normalize_layout(s.cells);
      EXPECT_LE(overlapping_positions(normalized), source);
      EXPECT_EQ(overlapping_positions(trim_empty_grid(normalized, s.row_h, s.col_w).cells),
                overlapping_positions(normalized));
      ++sheets;
    }
  }
  EXPECT_GT(sheets, 0);
}

}  // namespace
}  // namespace lorvex
