// An insertion-ordered map: iteration follows the order in which keys were first
// stored, and replacing a value keeps the key's first place. Lookups are hashed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <unordered_map>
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
  V& set(const K& key, V value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      items_[it->second].second = std::move(value);
      return items_[it->second].second;
    }
    index_.emplace(key, items_.size());
    items_.emplace_back(key, std::move(value));
    return items_.back().second;
  }

  // Inserts the value only when the key is new; returns whether it did.
  bool insert_new(const K& key, V value) {
    if (index_.count(key)) return false;
    set(key, std::move(value));
    return true;
  }

  // The value of the key, default-constructed and appended when missing.
  V& operator[](const K& key) {
    auto it = index_.find(key);
    if (it != index_.end()) return items_[it->second].second;
    return set(key, V{});
  }

  V* find(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  const V* find(const K& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  const V& at(const K& key) const {
    const V* v = find(key);
    if (!v) throw std::out_of_range("OrderedMap::at");
    return *v;
  }
  bool contains(const K& key) const { return index_.count(key) != 0; }

  // Removes the key; later entries move up one place. Linear in the map's size.
  bool erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    std::size_t pos = it->second;
    index_.erase(it);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(pos));
    for (std::size_t i = pos; i < items_.size(); ++i) index_[items_[i].first] = i;
    return true;
  }

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    index_.clear();
  }
  void reserve(std::size_t n) {
    items_.reserve(n);
    index_.reserve(n);
  }

  // Keeps, in their order, the entries for which rekey(key, value) gives a
  // key, each under that key; rekey may change the value. An entry whose new
  // key an earlier one has taken replaces that one's value in its place, as set
  // would. Works in place, so a large map is never held twice.
  template <class Rekey>
  void rekey(Rekey rekey) {
    index_.clear();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      std::optional<K> key = rekey(static_cast<const K&>(items_[i].first), items_[i].second);
      if (!key) continue;
      auto [at, fresh] = index_.emplace(*key, kept);
      if (!fresh) {
        items_[at->second].second = std::move(items_[i].second);
        continue;
      }
      if (kept != i) items_[kept] = std::move(items_[i]);
      items_[kept].first = std::move(*key);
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
  std::vector<value_type> items_;
  std::unordered_map<K, std::size_t, Hash> index_;
};

}  // namespace lorvex
