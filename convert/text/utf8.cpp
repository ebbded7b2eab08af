// UTF-8 text helpers.

#include "convert/text/utf8.h"

#include <clocale>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

#include "convert/text/regex.h"

namespace lorvex::utf8 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence starting at s[i], or 0 when it is invalid.
std::size_t valid_seq_len(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = s.size();
  if (c < 0x80) return 1;
  // Lead bytes start at C2 because C0 and C1 could only begin overlong forms of ASCII; 80..BF are
  // continuation bytes and fall through to 0.
  if (c >= 0xC2 && c <= 0xDF) {
    return (i + 1 < n && (b(i + 1) & 0xC0) == 0x80) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 2 >= n) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 3 >= n) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

locale_t utf8_locale() {
  // Created once and kept for the whole run. newlocale returns null when the system lacks this
  // locale; lower and upper then change ASCII letters only.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

template <class F>
std::string map_code_points(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // An ASCII result is written as a single byte, so f must map ASCII to ASCII. Other characters
    // go through decode and append, which turns each invalid byte into U+FFFD.
    if (c < 0x80) {
      out.push_back(static_cast<char>(f(c)));
      ++i;
      continue;
    }
    append(out, f(decode(s, i)));
  }
  return out;
}

}  // namespace

// Needs i < s.size(). It moves i forward by at least one byte even on invalid input, so loops
// built on it end.
char32_t decode(std::string_view s, std::size_t& i) {
  std::size_t len = valid_seq_len(s, i);
  auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
  char32_t cp;
  switch (len) {
    case 1: cp = b(i); break;
    case 2: cp = ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F); break;
    // For example E4 B8 AD gives 0x4000 | 0xE00 | 0x2D = U+4E2D.
    case 3: cp = ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F); break;
    case 4:
      cp = ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
      break;
    // Only the one byte is skipped, so decoding picks up again at the next valid character.
    default: i += 1; return kReplacement;
  }
  i += len;
  return cp;
}

// Reads the character that ends just before i and moves i to its start; at the start of the text
// it returns 0 and leaves i alone. It steps back over at most three continuation bytes to find the
// lead byte.
char32_t decode_before(std::string_view s, std::size_t& i) {
  if (i == 0) return 0;
  std::size_t start = i - 1;
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t k = start;
  char32_t cp = decode(s, k);
  // For 'a' followed by a stray 0x80, decoding from 'a' ends before i, so the stray byte alone is
  // reported as U+FFFD.
  if (k != i) {  // not one valid sequence ending at i: step back a single byte
    i -= 1;
    return kReplacement;
  }
  i = start;
  return cp;
}

// The output is valid UTF-8 for any cp: surrogates and values beyond U+10FFFF are written as
// U+FFFD. U+00E9, for example, takes the two-byte branch and becomes C3 A9.
void append(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    append(out, kReplacement);
  }
}

std::string encode(char32_t cp) {
  std::string out;
  append(out, cp);
  return out;
}

std::size_t first_invalid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Templates are mostly ASCII markup: skip it 32, then eight bytes at a time.
    while (i + 32 <= s.size()) {
      uint64_t words[4];
      std::memcpy(words, s.data() + i, 32);
      // Every non-ASCII byte has its top bit set, so one test of the combined words covers all 32
      // bytes. On a hit the narrower steps below find the place.
      if ((words[0] | words[1] | words[2] | words[3]) & UINT64_C(0x8080808080808080)) break;
      i += 32;
    }
    while (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if (word & UINT64_C(0x8080808080808080)) break;
      i += 8;
    }
    if (i >= s.size()) break;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Chinese text is three-byte sequences whose lead byte allows any
    // continuation bytes (E1..EC, EE, EF): checked here without a call.
    if (((c >= 0xE1 && c <= 0xEC) || c >= 0xEE) && c <= 0xEF) {
      if (i + 2 >= s.size() || (static_cast<unsigned char>(s[i + 1]) & 0xC0) != 0x80 ||
          (static_cast<unsigned char>(s[i + 2]) & 0xC0) != 0x80) {
        return i;
      }
      i += 3;
      continue;
    }
    // Two-byte and four-byte sequences arrive here, as do E0 and ED, whose second byte has a
    // narrower range, and stray bytes.
    std::size_t len = valid_seq_len(s, i);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

bool is_valid(std::string_view s) { return first_invalid(s) == std::string_view::npos; }

// Text that is already valid is returned without being rebuilt. Otherwise the valid start is
// copied and the rest decoded, with one U+FFFD for each bad byte: a cut-off E4 B8 becomes two, so
// the result can be longer than the input.
std::string sanitize(std::string s) {
  std::size_t bad = first_invalid(s);
  if (bad == std::string_view::npos) return s;
  std::string out(s, 0, bad);
  for (std::size_t i = bad; i < s.size();) append(out, decode(s, i));
  return out;
}

// Counts code points, not bytes; an invalid byte counts as one.
std::size_t length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) decode(s, i);
  return n;
}

// The result is a view into s, and the whole of s when it has fewer than n code points.
std::string_view prefix(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) decode(s, i);
  return s.substr(0, i);
}

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // The range stops before the zero-width space U+200B, which is not counted as white space.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_word(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || cp == '_';
  }
  // Answers for CJK characters without the cost of a regex match.
  if (is_cjk(cp)) return true;
  static const Regex word(R"(^\w$)");
  // encode always yields valid UTF-8, which matching requires since it skips PCRE2's own check.
  return word.search(encode(cp)).has_value();
}

std::string_view trim_view(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    // Most texts start and end with ASCII, which needs no decoding.
    if (const auto c = static_cast<unsigned char>(s[start]); c < 0x80) {
      if (!is_space(c)) break;
      ++start;
      continue;
    }
    // Decoding moves a copy, so start stays on the first character that is not white space.
    std::size_t k = start;
    if (!is_space(decode(s, k))) break;
    start = k;
  }
  return rtrim_view(s.substr(start));
}

std::string_view rtrim_view(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    if (const auto c = static_cast<unsigned char>(s[end - 1]); c < 0x80) {
      if (!is_space(c)) break;
      --end;
      continue;
    }
    std::size_t k = end;
    // An invalid byte decodes to U+FFFD, which is not white space, so trimming stops there.
    if (!is_space(decode_before(s, k))) break;
    end = k;
  }
  return s.substr(0, end);
}

std::string lower(std::string_view s) {
  locale_t loc = utf8_locale();
  return map_code_points(s, [loc](char32_t c) -> char32_t {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // The mapping is one character to one, so a letter never turns into two, though its byte
    // length may change.
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
  });
}

std::string upper(std::string_view s) {
  locale_t loc = utf8_locale();
  return map_code_points(s, [loc](char32_t c) -> char32_t {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc)) : c;
  });
}

// Bytes of multi-byte characters lie outside 'A'..'Z' and stay as they are, so the length and
// every byte offset match the input.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
  return out;
}

std::string pad_right(std::string_view s, std::size_t width) {
  std::string out(s);
  std::size_t len = length(s);
  // The width is in code points, and a text that is already wider is not cut.
  if (len < width) out.append(width - len, ' ');
  return out;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view x) {
  // Without the size check the subtraction would wrap around when x is longer than s.
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}
bool contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = s.find(from, pos);
    // An empty from is found at every position and would loop forever, so the text is returned
    // unchanged.
    if (hit == std::string_view::npos || from.empty()) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search resumes after the hit in the source, so inserted text is not scanned again: "a"
    // to "aa" turns "aba" into "aabaa".
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

}  // namespace lorvex::utf8
