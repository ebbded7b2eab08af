// String stashing: quoted literals are swapped for markers (NUL, index, NUL)
// before a rewrite and put back afterwards, so no rewrite ever touches text
// inside a literal.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lorvex {

// The literals are views into the stashed text's source, which must outlive
// them: a text of millions of short literals would otherwise hold a string
// object (and often a heap block) for each.
struct Stashed {
  std::string text;                        // the text with markers in place of literals
  std::vector<std::string_view> literals;  // the literals, quotes included
};

// Byte spans [begin, end) of the quoted literals, left to right. A literal is a
// single- or double-quoted run in which a backslash escapes the next character;
// a quote without its closing partner is plain text.
std::vector<std::pair<std::size_t, std::size_t>> literal_spans(std::string_view s, bool single_quotes = true,
                                                               bool double_quotes = true);

// Replaces every literal by fn(literal).
std::string replace_literals(std::string_view s, const std::function<std::string(std::string_view)>& fn,
                             bool single_quotes = true, bool double_quotes = true);

Stashed stash_literals(std::string_view s);
std::string restore_literals(std::string_view s, const std::vector<std::string_view>& literals);

// The marker that stands for literal number i.
std::string stash_marker(std::size_t i);

// One marker as a piece of a pattern (no group of its own), for rewrites that
// look at what stands around a literal.
inline constexpr std::string_view kStashMarkerPattern = R"(\x00[0-9]++\x00)";

// Whether the text may hold a marker at all (a quick test before a search).
inline bool may_hold_marker(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The literal that marker (NUL, digits, NUL) stands for; nullopt for any other
// text and for an index beyond the list.
std::optional<std::string_view> stashed_literal(std::string_view marker, const std::vector<std::string_view>& literals);

// Rewrites the text outside its literals: stash, apply fn, restore.
std::string outside_literals(std::string_view s, const std::function<std::string(const std::string&)>& fn);

}  // namespace lorvex
