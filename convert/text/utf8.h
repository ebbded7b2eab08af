// UTF-8 text helpers. Where the converter counts, pads, trims or changes the case
// of text it works on Unicode code points, never on bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lorvex::utf8 {

// Decodes the code point at byte offset i and advances i past it. An invalid
// sequence yields U+FFFD and advances one byte.
char32_t decode(std::string_view s, std::size_t& i);
// The code point that ends just before byte offset i (i moves back to its start).
char32_t decode_before(std::string_view s, std::size_t& i);
void append(std::string& out, char32_t cp);
std::string encode(char32_t cp);

bool is_valid(std::string_view s);
// Byte offset of the first invalid sequence, or npos.
std::size_t first_invalid(std::string_view s);
// The text with every invalid sequence replaced by U+FFFD; valid text is
// handed back as it came, without a copy.
std::string sanitize(std::string s);

// Number of code points.
std::size_t length(std::string_view s);
// The first n code points.
std::string_view prefix(std::string_view s, std::size_t n);

// White space: tab to carriage return, U+001C to U+001F, the space, U+0085, and
// Unicode's space and line separators (U+00A0 and U+3000 included).
bool is_space(char32_t cp);
// A Unicode letter or number, or "_".
bool is_word(char32_t cp);
// A CJK ideograph of the range U+4E00..U+9FFF.
inline bool is_cjk(char32_t cp) { return cp >= 0x4E00 && cp <= 0x9FFF; }

std::string_view trim_view(std::string_view s);
inline std::string trim(std::string_view s) { return std::string(trim_view(s)); }
std::string_view rtrim_view(std::string_view s);

// Unicode (simple) case mapping.
std::string lower(std::string_view s);
std::string upper(std::string_view s);
std::string ascii_lower(std::string_view s);

// Pads on the right with blanks to width code points (a longer text stays whole).
std::string pad_right(std::string_view s, std::size_t width);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);
bool contains(std::string_view s, std::string_view needle);
// Replaces every occurrence of from (non-empty) by to.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace lorvex::utf8
