// The one wrapper around PCRE2 (8-bit, UTF + UCP, JIT). Every pattern of the
// converter is a `static const Regex` in the function that uses it, so it is
// compiled once.
//
// Subjects must be valid UTF-8: the reader rejects documents that are not, and
// the translators' public entry points sanitise their input, so matching skips
// PCRE2's per-call UTF check (which would make scanning loops quadratic).
// A match that hits one of PCRE2's limits (match steps, depth, heap, JIT
// stack) throws RegexLimitError: a rewrite that gave up half-way would leave a
// text that is neither the source nor its translation, so the conversion of
// that template stops with a clear message instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "convert/text/conversion_error.h"

namespace lorvex {

// A pattern ran past its match or depth limit on a subject.
struct RegexLimitError : ConversionError {
  using ConversionError::ConversionError;
};

class Match {
 public:
  // offsets: start/end pairs of the whole match and each group; npos for unset groups.
  Match(std::string_view subject, const std::size_t* offsets, std::size_t pairs);
  // Text of group i (0 is the whole match); empty when the group did not take part.
  std::string_view str(std::size_t i = 0) const;
  bool matched(std::size_t i) const;
  std::size_t start(std::size_t i = 0) const { return ov(2 * i); }
  std::size_t end(std::size_t i = 0) const { return ov(2 * i + 1); }
  std::size_t groups() const { return pairs_; }
  std::string_view subject() const { return subject_; }

 private:
  // Patterns here have few groups: their offsets live in the match itself, so
  // matching allocates nothing.
  static constexpr std::size_t kInlinePairs = 12;
  std::size_t ov(std::size_t k) const { return heap_.empty() ? inline_[k] : heap_[k]; }
  std::string_view subject_;
  std::size_t pairs_ = 0;
  std::size_t inline_[2 * kInlinePairs];
  std::vector<std::size_t> heap_;
};

class Regex {
 public:
  enum Flags : uint32_t {
    none = 0,
    icase = 1,      // case-insensitive
    dotall = 2,     // "." also matches line breaks
    multiline = 4,  // ^ and $ at every line
  };

  explicit Regex(std::string_view pattern, uint32_t flags = none);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // First match at or after byte offset start (a character boundary).
  std::optional<Match> search(std::string_view s, std::size_t start = 0) const;
  // A match that begins exactly at byte offset pos.
  std::optional<Match> match_at(std::string_view s, std::size_t pos) const;
  // True when the pattern matches the whole text.
  bool full_match(std::string_view s) const;
  bool contains(std::string_view s) const { return search(s).has_value(); }
  // Every non-overlapping match, left to right.
  std::vector<Match> find_all(std::string_view s) const;
  // The same matches handed over one at a time: a match holds its offsets
  // inline, so collecting those of a long text costs many times its length.
  void for_each(std::string_view s, const std::function<void(const Match&)>& fn) const;
  // Replaces non-overlapping matches, left to right, by the callback's text
  // (at most max_count of them).
  std::string replace(std::string_view s, const std::function<std::string(const Match&)>& fn,
                      std::size_t max_count = SIZE_MAX) const;
  // Replaces matches by a fixed text (at most max_count of them).
  std::string replace(std::string_view s, std::string_view with, std::size_t max_count = SIZE_MAX) const;

 private:
  std::optional<Match> run(std::string_view s, std::size_t start, uint32_t options) const;
  void for_each_match(std::string_view s, std::size_t max_count, const std::function<void(Match&&)>& fn) const;
  void* code_ = nullptr;
  std::size_t pairs_ = 1;  // the whole match and each capturing group
  std::string pattern_;
};

}  // namespace lorvex
