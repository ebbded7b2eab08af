// String stashing.

#include "convert/text/stash.h"

namespace lorvex {

std::vector<std::pair<std::size_t, std::size_t>> literal_spans(std::string_view s, bool single_quotes,
                                                               bool double_quotes) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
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
    spans.emplace_back(i, j + 1);
    i = j + 1;
  }
  return spans;
}

std::string replace_literals(std::string_view s, const std::function<std::string(std::string_view)>& fn,
                             bool single_quotes, bool double_quotes) {
  auto spans = literal_spans(s, single_quotes, double_quotes);
  if (spans.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (auto [b, e] : spans) {
    out.append(s.substr(pos, b - pos));
    out.append(fn(s.substr(b, e - b)));
    pos = e;
  }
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
  Stashed st;
  st.text = replace_literals(s, [&st](std::string_view lit) {
    st.literals.emplace_back(lit);
    return stash_marker(st.literals.size() - 1);
  });
  return st;
}

std::string restore_literals(std::string_view s, const std::vector<std::string>& literals) {
  if (literals.empty() || s.find('\0') == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\0') {
      std::size_t j = i + 1;
      std::size_t idx = 0;
      bool digits = false;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9' && j - i < 12) {
        idx = idx * 10 + static_cast<std::size_t>(s[j] - '0');
        digits = true;
        ++j;
      }
      if (digits && j < s.size() && s[j] == '\0' && idx < literals.size()) {
        out.append(literals[idx]);
        i = j + 1;
        continue;
      }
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
