// Row heights, column widths and font sizes of the report document.

#include "convert/writer/measures.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace lorvex {

namespace {

using u128 = unsigned __int128;

// m * 2^e with m odd (or 0), for a finite double.
void decompose(double v, uint64_t& m, int& e) {
  int exp = 0;
  double frac = std::frexp(std::fabs(v), &exp);  // v = frac * 2^exp, frac in [0.5, 1)
  m = static_cast<uint64_t>(std::ldexp(frac, 53));
  e = exp - 53;
  if (m == 0) {
    e = 0;
    return;
  }
  while ((m & 1) == 0) {
    m >>= 1;
    ++e;
  }
}

int bits(u128 v) {
  int n = 0;
  while (v) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Rounds |num| * scale / |den| to an integer, ties to even, on the exact values
// of the two doubles when they fit in 128 bits; nullopt otherwise.
bool exact_round(double num, double den, uint64_t scale, u128& result) {
  uint64_t mn, md;
  int en, ed;
  decompose(num, mn, en);
  decompose(den, md, ed);
  if (md == 0) return false;
  u128 n = static_cast<u128>(mn) * scale;
  u128 d = md;
  int e = en - ed;
  if (e >= 0) {
    if (bits(n) + e > 126) return false;
    n <<= e;
  } else {
    if (bits(d) - e > 126) return false;
    d <<= -e;
  }
  u128 q = n / d;
  u128 rem = n % d;
  if (rem * 2 > d || (rem * 2 == d && (q & 1))) ++q;
  result = q;
  return true;
}

// A quotient whose hundredths do not fit in 64 bits is far past 2^53, where
// every double is a whole number: its shortest digits, then ".0".
std::string whole_number_text(double q) {
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::fixed);
  return std::string(buf, res.ptr) + ".0";
}

}  // namespace

std::string format_length(double size, double divisor) {
  if (divisor == 0) throw ZeroDivisorError("length_divisor 不能为 0");
  double q = size / divisor;
  if (std::isnan(q)) return "nan";
  if (std::isinf(q)) return q > 0 ? "inf" : "-inf";
  bool negative = std::signbit(size) != std::signbit(divisor);
  u128 hundredths = 0;
  if (!exact_round(size, divisor, 100, hundredths) || hundredths > static_cast<u128>(UINT64_MAX)) {
    long double scaled = std::fabs(static_cast<long double>(size) * 100.0L / static_cast<long double>(divisor));
    if (!(scaled < 18446744073709551615.0L)) return whole_number_text(q);
    hundredths = static_cast<u128>(std::nearbyint(scaled));
  }
  const uint64_t h = static_cast<uint64_t>(hundredths);
  const unsigned frac = static_cast<unsigned>(h % 100);
  // One or two decimals, the second only when it is not 0; at least ".0".
  char buf[32];
  char* p = buf;
  if (negative) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, h / 100).ptr;
  *p++ = '.';
  *p++ = static_cast<char>('0' + frac / 10);
  if (frac % 10 != 0) *p++ = static_cast<char>('0' + frac % 10);
  return std::string(buf, p);
}

double round_half_even_div(double num, double divisor) {
  if (divisor == 0) throw ZeroDivisorError("font_size_divisor 不能为 0");
  return std::nearbyint(num / divisor);
}

}  // namespace lorvex
