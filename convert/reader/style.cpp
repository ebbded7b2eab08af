#include "convert/reader/style.h"

#include <cstdio>

#include "convert/reader/numbers.h"

namespace lorvex {

Style _parse_style(xml::Node) { return Style{}; }

OptText fr_color_to_hex(const OptText& val) {
  if (!val) return std::nullopt;
  std::optional<int64_t> v = parse_whole_number(*val, /*allow_space=*/true);
  if (!v || *v == -1) return std::nullopt;
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(static_cast<uint64_t>(*v) & 0xFFFFFFu));
  return std::string(buf);
}

}  // namespace lorvex
