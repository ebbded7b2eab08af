// What some recorded cell values mean wherever they are used.

#include "convert/model/cell_values.h"

#include <cstdint>
#include <string_view>

#include "convert/text/utf8.h"

namespace lorvex {

const std::set<std::string> kNumericAggregates = {"avg", "max", "min", "sum", "count", "distinctCount"};

bool is_numeric_aggregate(const SparseText& agg) { return agg && kNumericAggregates.count(*agg) != 0; }

namespace {

enum class MinusOne { default_colour, white };

OptText argb_to_hex(const OptText& val, MinusOne minus_one) {
  if (!val) return std::nullopt;
  std::string_view s = utf8::trim_view(*val);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Only the low 24 bits survive, so the digits are read modulo 2^24 and a
  // number of any length still yields its colour.
  constexpr uint32_t kMask = 0xFFFFFFu;
  uint32_t low = 0;
  bool is_one = false;
  bool leading = true;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    low = static_cast<uint32_t>((static_cast<uint64_t>(low) * 10 + static_cast<uint64_t>(ch - '0')) & kMask);
    if (leading && ch == '0') continue;
    is_one = leading && ch == '1';
    leading = false;
  }
  if (neg && is_one && minus_one == MinusOne::default_colour) return std::nullopt;
  if (neg) low = (0x1000000u - low) & kMask;
  static const char* const kHex = "0123456789ABCDEF";
  std::string out = "#";
  for (int shift = 20; shift >= 0; shift -= 4) out += kHex[(low >> shift) & 0xFu];
  return out;
}

}  // namespace

// For fills and borders -1 is the designer's "default colour", not opaque white.
OptText colour_to_hex(const OptText& val) { return argb_to_hex(val, MinusOne::default_colour); }

OptText text_colour_to_hex(const OptText& val) { return argb_to_hex(val, MinusOne::white); }

}  // namespace lorvex
