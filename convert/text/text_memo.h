// A small cache of what a pure function of a text returned, for texts that
// come back again and again: a batch's templates share their parameter
// expressions and formulas, so most translations of a batch are repeats.
// The threads of a parallel batch share one memo, so a text that several of
// them meet is computed once for the batch, as on one thread.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace lorvex {

template <class Value>
class TextMemo {
 public:
  // Texts longer than max_key are computed every time: they rarely repeat,
  // and holding them would let one odd template fill the memory.
  explicit TextMemo(std::size_t capacity, std::size_t max_key = 1024)
      : capacity_(capacity), max_key_(max_key) {}

  // The value for key, computed by compute(key) the first time. Returns a
  // copy: compute may use this memo again, and a full memo forgets
  // everything, so no reference into it may be held across a call.
  // The lock is not held while compute runs: it may take long, and use the
  // memo itself. Two threads that miss the same text both compute it.
  template <class Compute>
  Value get(std::string_view key, Compute&& compute) {
    if (key.size() > max_key_) return compute(key);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto hit = values_.find(key); hit != values_.end()) return hit->second;
    }
    Value value = compute(key);
    std::lock_guard<std::mutex> lock(mutex_);
    if (values_.size() >= capacity_) values_.clear();
    values_.emplace(std::string(key), value);
    return value;
  }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::size_t capacity_;
  std::size_t max_key_;
  std::mutex mutex_;
  std::unordered_map<std::string, Value, Hash, std::equal_to<>> values_;
};

}  // namespace lorvex
