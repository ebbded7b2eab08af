// An insertion-ordered map: iteration follows the order in which keys were first
// stored, and replacing a value keeps the key's first place. Lookups are hashed.
//
// The entries live in one vector in their order; the hash index beside them is
// a table of entry numbers (open addressing, four bytes a slot), so a sheet of
// a few hundred thousand cells costs no allocation per entry. Maps of a few
// entries, most of them, have no table at all: a scan is quicker than a hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

namespace lorvex {

template <class K, class V, class Hash = std::hash<K>>
class OrderedMap {
 public:
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> init) {
    for (const auto& kv : init) set(kv.first, kv.second);
  }

  // Stores the value; an existing key keeps its place.
  V& set(const K& key, V value) { return store(key, std::move(value)); }

  // The key's value made afresh (default-constructed), in the key's place when
  // it is stored already and appended otherwise: set(key, V{}) without a
  // value to move in, for values that are large.
  V& fresh(const K& key) { return store(key); }

  // Inserts the value only when the key is new; returns whether it did.
  bool insert_new(const K& key, V value) {
    if (contains(key)) return false;
    set(key, std::move(value));
    return true;
  }

  // The value of the key, default-constructed and appended when missing.
  V& operator[](const K& key) {
    if (std::size_t at = locate(key, items_.size()); at != kMissing) return items_[at].second;
    return set(key, V{});
  }

  V* find(const K& key) {
    std::size_t at = locate(key, items_.size());
    return at == kMissing ? nullptr : &items_[at].second;
  }
  const V* find(const K& key) const {
    std::size_t at = locate(key, items_.size());
    return at == kMissing ? nullptr : &items_[at].second;
  }
  const V& at(const K& key) const {
    const V* v = find(key);
    if (!v) throw std::out_of_range("OrderedMap::at");
    return *v;
  }
  bool contains(const K& key) const { return locate(key, items_.size()) != kMissing; }

  // Removes the key; later entries move up one place. Linear in the map's size.
  bool erase(const K& key) {
    std::size_t at = locate(key, items_.size());
    if (at == kMissing) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    build_table(items_.size(), items_.size());
    return true;
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    slots_.clear();
  }
  void reserve(std::size_t n) {
    items_.reserve(n);
    make_room(n);
  }

  // Keeps, in their order, the entries for which rekey(key, value) gives a
  // key, each under that key; rekey may change the value. An entry whose new
  // key an earlier one has taken replaces that one's value in its place, as set
  // would. Works in place, so a large map is never held twice.
  template <class Rekey>
  void rekey(Rekey rekey) {
    build_table(items_.size(), 0);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      std::optional<K> key = rekey(static_cast<const K&>(items_[i].first), items_[i].second);
      if (!key) continue;
      if (std::size_t at = locate(*key, kept); at != kMissing) {
        items_[at].second = std::move(items_[i].second);
        continue;
      }
      if (kept != i) items_[kept] = std::move(items_[i]);
      items_[kept].first = std::move(*key);
      place(kept);
      ++kept;
    }
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(kept), items_.end());
  }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  bool operator==(const OrderedMap& o) const { return items_ == o.items_; }

 private:
  // The value made from args (a value to move in, or nothing for a default
  // one): assigned in the key's place, or built where it is appended.
  template <class... Args>
  V& store(const K& key, Args&&... args) {
    if (std::size_t at = locate(key, items_.size()); at != kMissing) {
      items_[at].second = V(std::forward<Args>(args)...);
      return items_[at].second;
    }
    make_room(items_.size() + 1);
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    place(items_.size() - 1);
    return items_.back().second;
  }

  static constexpr std::size_t kMissing = static_cast<std::size_t>(-1);
  // Up to this many entries a map has no table and is scanned.
  static constexpr std::size_t kScanned = 8;

  // The table slot where a hash starts probing (Fibonacci hashing: the top
  // bits of the product, so keys whose hashes differ only high up spread too).
  std::size_t home(const K& key) const {
    const uint64_t h = static_cast<uint64_t>(Hash{}(key)) * UINT64_C(0x9E3779B97F4A7C15);
    return static_cast<std::size_t>(h >> shift_);
  }

  // The entry number of key among the first n entries (all of them that the
  // table holds), or kMissing.
  std::size_t locate(const K& key, std::size_t n) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < n; ++i) {
        if (items_[i].first == key) return i;
      }
      return kMissing;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = home(key);; s = (s + 1) & mask) {
      const uint32_t entry = slots_[s];
      if (entry == 0) return kMissing;
      if (items_[entry - 1].first == key) return entry - 1;
    }
  }

  // Enters entry i in the table, if there is one.
  void place(std::size_t i) {
    if (slots_.empty()) return;
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = home(items_[i].first);
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<uint32_t>(i + 1);
  }

  // Makes the table fit n entries at most half full (none while n is small).
  void make_room(std::size_t n) {
    if (n <= kScanned || n * 2 <= slots_.size()) return;
    build_table(n, items_.size());
  }

  // A new table for up to n entries, holding the first `entered` of them; none
  // while n is small.
  void build_table(std::size_t n, std::size_t entered) {
    slots_.clear();
    if (n <= kScanned) return;
    std::size_t size = 16;
    int bits = 4;
    while (size < n * 2) {
      size *= 2;
      ++bits;
    }
    slots_.assign(size, 0);
    shift_ = 64 - bits;
    for (std::size_t i = 0; i < entered; ++i) place(i);
  }

  std::vector<value_type> items_;
  std::vector<uint32_t> slots_;  // 0: free; otherwise an entry number plus one
  int shift_ = 64;
};

}  // namespace lorvex
