// The preview page of one converted sheet, NAME.preview.html: the sheet as
// the template holds it beside the grid the document holds, the findings on
// both, what the layout tidying did and which cells look different, and the
// query form. One self-contained page (style inline, no external file) that is
// also well-formed XML; its one script only links the two panes' scrolling,
// and the page reads the same without it.
#pragma once

#include <string>
#include <string_view>

#include "convert/model/model.h"
#include "convert/model/settings.h"
#include "convert/writer/document.h"

namespace lorvex {

struct PreviewInput {
  std::string title;       // the conversion report's title
  std::string sheet;       // the sheet's name in the template
  std::string base_name;   // the base name of the files beside the page
  std::string index_href;  // link to the batch's preview index, or empty
  std::string rating;      // 高, 中 or 需重点复核
  int64_t cells = 0;       // non-empty cells as read
  int64_t manual = 0;      // distinct manual findings
  int64_t degraded = 0;    // distinct degraded findings
  const SheetModel* sheet_model = nullptr;  // the cells and sizes as read
  const WrittenGrid* written = nullptr;     // what the document holds
  const IssueList* issues = nullptr;        // every finding of the sheet, info included
  const Settings* settings = nullptr;
};

std::string render_preview_page(const PreviewInput& in);

// The script of every preview page (a viewer that runs only known scripts
// allows it by its digest).
std::string_view preview_page_script();

// The CSS class of a rating badge: r-high, r-mid, r-low.
const char* rating_class(const std::string& rating);

}  // namespace lorvex
