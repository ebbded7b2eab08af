#include "convert/reader/query_panel.h"

namespace lorvex {

QueryPanelPtr _parse_query_panel(xml::Node, DatasetMap&) { return nullptr; }

}  // namespace lorvex
