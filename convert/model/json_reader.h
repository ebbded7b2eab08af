// Reading JSON that a user hands us (settings files, the window's state) into
// the converter's insertion-ordered JSON, with a bound on its nesting.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "convert/model/model.h"

namespace lorvex {

// Text that is not JSON, or nested deeper than the reader allows. what() is
// the JSON library's own description; callers word their messages from the
// parts below.
class JsonReadError : public std::runtime_error {
 public:
  JsonReadError(const std::string& what, bool too_deep, std::size_t byte)
      : std::runtime_error(what), too_deep_(too_deep), byte_(byte) {}
  bool too_deep() const { return too_deep_; }
  // Where the reader met text that is not JSON, counted in bytes from 1;
  // 0 for text nested too deep.
  std::size_t byte() const { return byte_; }

 private:
  bool too_deep_;
  std::size_t byte_;
};

// Copying and printing JSON values recurse once per level, so text nested
// thousands of levels deep would overflow the stack later on: the reader
// refuses a container inside max_depth open ones while it reads, before
// anything recurses. Keys repeated in an object replace the value and keep
// their first place, as the ordered object itself does, but each is found
// through an index, so an object of many entries reads in linear time.
Json read_json(std::string_view text, int max_depth);

}  // namespace lorvex
