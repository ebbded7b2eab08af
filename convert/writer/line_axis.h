// The lines (rows or columns) of one axis that spans of cells cover: what both
// tidying and trimming a grid count on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace lorvex {

using Span = std::pair<int64_t, int64_t>;  // [begin, end)

// The positions of one axis that some span covers, as sorted disjoint runs, and
// the index each position gets once the uncovered ones are dropped.
class Axis {
 public:
  explicit Axis(std::vector<Span> spans);

  // The run holding x, or nullptr.
  const Span* run_of(int64_t x) const {
    std::size_t i = last_run_at_or_before(x);
    if (i == npos || x >= runs_[i].second) return nullptr;
    return &runs_[i];
  }

  bool kept(int64_t x) const { return run_of(x) != nullptr; }

  const std::vector<Span>& runs() const { return runs_; }

  // A kept position's new index; for any other position the number of kept
  // positions before it, so the mapping stays monotone.
  int64_t index(int64_t x) const {
    std::size_t i = last_run_at_or_before(x);
    if (i == npos) return 0;
    const Span& run = runs_[i];
    return saturating_add(before_[i], saturating_sub(std::min(x, run.second), run.first));
  }

  // The new index of a kept position; nullopt for a removed one.
  std::optional<int64_t> kept_index(int64_t x) const {
    std::size_t i = last_run_at_or_before(x);
    if (i == npos || x >= runs_[i].second) return std::nullopt;
    return saturating_add(before_[i], saturating_sub(x, runs_[i].first));
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  static int64_t saturating_add(int64_t a, int64_t b) {
    int64_t out = 0;
    return __builtin_add_overflow(a, b, &out) ? (b > 0 ? INT64_MAX : INT64_MIN) : out;
  }
  static int64_t saturating_sub(int64_t a, int64_t b) {
    int64_t out = 0;
    return __builtin_sub_overflow(a, b, &out) ? (b < 0 ? INT64_MAX : INT64_MIN) : out;
  }

  bool merge_dense(const std::vector<Span>& spans);
  void merge_sorted(std::vector<Span>& spans);
  void add_in_order(const Span& s);

  std::size_t last_run_at_or_before(int64_t x) const {
    if (runs_.size() == 1) return x >= runs_.front().first ? 0 : npos;
    auto it = std::upper_bound(runs_.begin(), runs_.end(), x, [](int64_t v, const Span& run) { return v < run.first; });
    if (it == runs_.begin()) return npos;
    return static_cast<std::size_t>(it - runs_.begin()) - 1;
  }

  std::vector<Span> runs_;
  std::vector<int64_t> before_;
};

}  // namespace lorvex
