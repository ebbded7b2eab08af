// The lines of one axis that spans of cells cover.

#include "convert/writer/line_axis.h"

namespace lorvex {

Axis::Axis(std::vector<Span> spans) {
  std::erase_if(spans, [](const Span& s) { return s.second <= s.first; });
  if (!merge_dense(spans)) merge_sorted(spans);
  int64_t kept = 0;
  before_.reserve(runs_.size());
  for (const Span& run : runs_) {
    before_.push_back(kept);
    kept = saturating_add(kept, saturating_sub(run.second, run.first));
  }
}

// Spans whose starts lie close together (a sheet's rows or columns, most of
// the time) are merged through a table of the furthest end per start, without
// sorting; returns false, having done nothing, when the starts are too far
// apart for a table of that size.
bool Axis::merge_dense(const std::vector<Span>& spans) {
  if (spans.empty()) return true;
  int64_t lo = spans.front().first;
  int64_t hi = lo;
  for (const Span& s : spans) {
    lo = std::min(lo, s.first);
    hi = std::max(hi, s.first);
  }
  const uint64_t spread = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
  if (spread >= 4 * static_cast<uint64_t>(spans.size()) + 64) return false;
  std::vector<int64_t> furthest(static_cast<std::size_t>(spread) + 1, INT64_MIN);
  for (const Span& s : spans) {
    int64_t& end = furthest[static_cast<std::size_t>(static_cast<uint64_t>(s.first) - static_cast<uint64_t>(lo))];
    end = std::max(end, s.second);
  }
  for (std::size_t i = 0; i < furthest.size(); ++i) {
    if (furthest[i] == INT64_MIN) continue;
    add_in_order(Span{static_cast<int64_t>(static_cast<uint64_t>(lo) + i), furthest[i]});
  }
  return true;
}

void Axis::merge_sorted(std::vector<Span>& spans) {
  std::sort(spans.begin(), spans.end());
  for (const Span& s : spans) add_in_order(s);
}

// Adds a span whose start is at or after every start added before.
void Axis::add_in_order(const Span& s) {
  if (!runs_.empty() && s.first <= runs_.back().second) {
    runs_.back().second = std::max(runs_.back().second, s.second);
  } else {
    runs_.push_back(s);
  }
}

}  // namespace lorvex
