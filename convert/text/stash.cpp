// String stashing.

#include "convert/text/stash.h"

namespace lorvex {

namespace {

// Hands over the spans one at a time, so that a text of millions of literals
// costs no list of them.
template <typename Fn>
void for_each_literal_span(std::string_view s, bool single_quotes, bool double_quotes, Fn&& fn) {
  // Once a quote of one kind has no closing partner, no later quote of that kind
  // has one either, so the scan stays linear.
  bool open_single = single_quotes;
  bool open_double = double_quotes;
  std::size_t i = 0;
  while (i < s.size()) {
    char q = s[i];
    if (!((q == '\'' && open_single) || (q == '"' && open_double))) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool closed = false;
    while (j < s.size()) {
      if (s[j] == '\\') {
        j += 2;
        continue;
      }
      if (s[j] == q) {
        closed = true;
        break;
      }
      ++j;
    }
    if (!closed) {
      (q == '\'' ? open_single : open_double) = false;
      ++i;
      continue;
    }
    fn(i, j + 1);
    i = j + 1;
  }
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> literal_spans(std::string_view s, bool single_quotes,
                                                               bool double_quotes) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for_each_literal_span(s, single_quotes, double_quotes,
                        [&spans](std::size_t b, std::size_t e) { spans.emplace_back(b, e); });
  return spans;
}

std::string replace_literals(std::string_view s, const std::function<std::string(std::string_view)>& fn,
                             bool single_quotes, bool double_quotes) {
  std::string out;
  std::size_t pos = 0;
  bool any = false;
  for_each_literal_span(s, single_quotes, double_quotes, [&](std::size_t b, std::size_t e) {
    if (!any) out.reserve(s.size());
    any = true;
    out.append(s.substr(pos, b - pos));
    out.append(fn(s.substr(b, e - b)));
    pos = e;
  });
  if (!any) return std::string(s);
  out.append(s.substr(pos));
  return out;
}

std::string stash_marker(std::size_t i) {
  std::string m(1, '\0');
  m += std::to_string(i);
  m.push_back('\0');
  return m;
}

Stashed stash_literals(std::string_view s) {
  // Sizing both results before filling them keeps a text of millions of short
  // literals from holding a grown list and its copy at once.
  std::size_t count = 0;
  std::size_t literal_bytes = 0;
  for_each_literal_span(s, true, true, [&](std::size_t b, std::size_t e) {
    ++count;
    literal_bytes += e - b;
  });
  Stashed st;
  if (count == 0) {
    st.text = std::string(s);
    return st;
  }
  // NUL, the index's digits, NUL: one digit each, one more from index 10 on, ...
  std::size_t marker_bytes = 3 * count;
  for (std::size_t from = 10; from < count; from *= 10) marker_bytes += count - from;
  st.literals.reserve(count);
  st.text.reserve(s.size() - literal_bytes + marker_bytes);
  std::size_t pos = 0;
  for_each_literal_span(s, true, true, [&](std::size_t b, std::size_t e) {
    st.text.append(s.substr(pos, b - pos));
    st.text += stash_marker(st.literals.size());
    st.literals.push_back(s.substr(b, e - b));
    pos = e;
  });
  st.text.append(s.substr(pos));
  return st;
}

namespace {

// The index of the marker that starts at s[at], and the position after it; a
// marker has at most eleven digits, more than any list of literals can count.
std::optional<std::pair<std::size_t, std::size_t>> marker_at(std::string_view s, std::size_t at) {
  if (at >= s.size() || s[at] != '\0') return std::nullopt;
  std::size_t j = at + 1;
  std::size_t idx = 0;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - at < 12) {
    idx = idx * 10 + static_cast<std::size_t>(s[j] - '0');
    ++j;
  }
  if (j == at + 1 || j >= s.size() || s[j] != '\0') return std::nullopt;
  return std::make_pair(idx, j + 1);
}

}  // namespace

std::optional<std::string_view> stashed_literal(std::string_view marker,
                                                const std::vector<std::string_view>& literals) {
  auto found = marker_at(marker, 0);
  if (!found || found->second != marker.size() || found->first >= literals.size()) return std::nullopt;
  return literals[found->first];
}

std::string restore_literals(std::string_view s, const std::vector<std::string_view>& literals) {
  if (literals.empty() || !may_hold_marker(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (auto found = marker_at(s, i); found && found->first < literals.size()) {
      out.append(literals[found->first]);
      i = found->second;
      continue;
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

std::string outside_literals(std::string_view s, const std::function<std::string(const std::string&)>& fn) {
  Stashed st = stash_literals(s);
  return restore_literals(fn(st.text), st.literals);
}

}  // namespace lorvex
