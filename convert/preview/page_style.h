// The style sheets of the preview pages, written inline into each page. They
// hold neither "<" nor "&", so a page stays well-formed XML.
#pragma once

namespace lorvex {

// Shared by both pages: fonts, header, badges, lists.
extern const char* const kPreviewBaseCss;
// The side-by-side panes, grids, marks and the query form.
extern const char* const kPreviewPageCss;
// The batch index.
extern const char* const kPreviewIndexCss;

}  // namespace lorvex
