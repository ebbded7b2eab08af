// Reading numbers from attribute text.

#include "convert/reader/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "convert/text/regex.h"
#include "convert/text/utf8.h"

namespace lorvex {

std::optional<int64_t> parse_whole_number(std::string_view s, bool allow_space) {
  // Text that starts and ends with a digit has nothing to trim (nearly every
  // coordinate in a template).
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  if (allow_space && !(!s.empty() && digit(s.front()) && digit(s.back()))) s = utf8::trim_view(s);
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  // Checked before each step: v * 10 could wrap past 2^64 and come out small
  // (18446744073709551620 would read as 4).
  constexpr uint64_t kMax = UINT64_C(1) << 62;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    if (v > (kMax - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  int64_t out = static_cast<int64_t>(v);
  return neg ? -out : out;
}

std::optional<unsigned> low_style_bits(std::string_view s) {
  bool neg = !s.empty() && s[0] == '-';
  std::string_view digits = s.substr(neg ? 1 : 0);
  if (digits.empty()) return std::nullopt;
  unsigned mod4 = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return std::nullopt;
    mod4 = (mod4 * 10 + static_cast<unsigned>(ch - '0')) % 4;
  }
  return neg ? (4 - mod4) % 4 : mod4;
}

namespace {

// Plain digits, the form of nearly every size in a template, below 2^53 read
// exactly without the general path.
std::optional<double> plain_digits(std::string_view t) {
  if (t.empty() || t.size() > 15) return std::nullopt;
  uint64_t v = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
  }
  return static_cast<double>(v);
}

}  // namespace

std::optional<double> parse_decimal(std::string_view s) {
  if (auto v = plain_digits(s)) return v;
  static const Regex number(
      R"(^[+-]?(?:(?:\d+(?:_\d+)*(?:\.(?:\d+(?:_\d+)*)?)?|\.\d+(?:_\d+)*)(?:[eE][+-]?\d+(?:_\d+)*)?|inf(?:inity)?|nan)$)",
      Regex::icase);
  std::string t = utf8::trim(s);
  if (t.empty() || !number.full_match(t)) return std::nullopt;
  std::string plain;
  for (char ch : t) {
    if (ch != '_') plain.push_back(ch);
  }
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(plain.c_str(), &end);
  if (end == plain.c_str()) return std::nullopt;
  return v;
}

}  // namespace lorvex
