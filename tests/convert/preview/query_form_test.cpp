// Tests: the query form drawn above the converted grid.

#include "convert/preview/query_form.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

// Checks that a button's own buttonText lands in its qb span, and that angle brackets in a caption
// are written as entities while plain Chinese text passes through unchanged.
TEST(QueryFormPreview, ButtonsShowTheirOwnCaption) {
  QueryPanel panel;
  for (const char* caption : {"批量下载", "<查询>"}) {
    QueryComponent button;
    // Counted before the push, so the ids run qc_1, qc_2.
    button.id = "qc_" + std::to_string(panel.components.size() + 1);
    button.type = "query";
    button.props["buttonText"] = caption;
    panel.components.push_back(button);
  }
  std::string out;
  append_query_form(out, panel, {});
  EXPECT_NE(out.find("<span class=\"qb\">批量下载</span>"), std::string::npos) << out;
  EXPECT_NE(out.find("<span class=\"qb\">&lt;查询&gt;</span>"), std::string::npos) << out;
}

}  // namespace
}  // namespace lorvex
