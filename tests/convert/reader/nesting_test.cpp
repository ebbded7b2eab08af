// Element nesting: real templates nest about twenty levels; a document nested
// deeper than the reader's limit fails with a clear message, however deep it
// goes, instead of making per-element walks cost depth times size.
#include <gtest/gtest.h>

#include "convert/reader/errors.h"
#include "convert/reader/workbook.h"
#include "support/template_parse.h"
#include "support/test_support.h"

namespace lorvex {
namespace {

using test::report;
using test::text_cell;

// A workbook with one content sheet and `depth` elements nested inside each other
// below the root, with text at the bottom.
std::string nested(const std::string& tag, int depth) {
  std::string open;
  std::string close;
  for (int i = 0; i < depth; ++i) {
    open += "<" + tag + ">";
    close += "</" + tag + ">";
  }
  return test::workbook(report("s", text_cell(0, 0, "v")) + open + "1" + close);
}

TEST(Nesting, DeepDocumentsFailWithAClearMessage) {
  EXPECT_EQ(test::parse(nested("X", 256)).sheets.size(), 1u);
  for (int depth : {257, 200'000}) {
    SCOPED_TRACE(depth);
    try {
      test::parse(nested("X", depth));
      FAIL() << "no error";
    } catch (const BadTemplateValue& e) {
      EXPECT_STREQ(e.what(), "模板元素嵌套超过 256 层,无法转换");
    }
  }
}

// Reports nested inside each other are all sheets, and each reads the first
// cell list within it; within the depth limit that stays cheap.
TEST(Nesting, NestedReportsShareTheirFirstCellList) {
  std::string open;
  std::string close;
  for (int i = 0; i < 200; ++i) {
    open += "<Report name=\"r" + std::to_string(i) + "\">";
    close += "</Report>";
  }
  TemplateModel model = test::parse(test::workbook(open + "<CellElementList>" + text_cell(0, 0, "v") +
                                                   "</CellElementList>" + close));
  ASSERT_EQ(model.sheets.size(), 200u);
  EXPECT_EQ(model.sheets.front().n_content, 1);
  EXPECT_EQ(model.sheets.back().sheet, "r199");
  EXPECT_EQ(model.sheets.back().n_content, 1);
}

}  // namespace
}  // namespace lorvex
