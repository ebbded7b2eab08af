// The name a sheet's output files get from its (untrusted) sheet name.

#include "convert/driver/safe_name.h"

#include "convert/text/regex.h"

namespace lorvex {

std::string safe_name(std::string_view s) {
  static const Regex unsafe(R"([^\w\x{4e00}-\x{9fff}（）()\-]+)");
  std::string out = unsafe.replace(s, "_");
  std::size_t b = out.find_first_not_of('_');
  if (b == std::string::npos) return "sheet";
  std::size_t e = out.find_last_not_of('_');
  return out.substr(b, e - b + 1);
}

}  // namespace lorvex
