// When two output names are one name.

#include "convert/driver/name_key.h"

#include <utf8proc.h>

#include <cstdlib>

namespace lorvex {

// Maps a name through utf8proc to a key for comparison, so "É" and "e" with a combining acute both
// give "é".
std::string name_key(std::string_view name) {
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(name.data()), static_cast<utf8proc_ssize_t>(name.size()),
                   &folded, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  // On failure no buffer is handed over, so there is nothing to free.
  if (n < 0) return std::string(name);
  std::string key(reinterpret_cast<const char*>(folded), static_cast<std::size_t>(n));
  std::free(folded);
  return key;
}

}  // namespace lorvex
