#include "convert/reader/highlights.h"

namespace lorvex {

void _parse_highlights(xml::Node, Cell&, IssueList&) {}

}  // namespace lorvex
