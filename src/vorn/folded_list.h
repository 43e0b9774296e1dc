#pragma once
// An ordered list of named items with a case-folded index beside it.

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tessaro::vorn {

/// A list that keeps its items in the order they were added, repeats
/// included, and answers "is a name in it?" from a hash set of the items'
/// folded keys rather than by comparing each entry. KeyOf(item) gives an
/// item's key in folded form (base::Fold), so two keys are equal exactly
/// when base::EqualFold holds for the names they come from.
///
/// It reads like the vector it wraps (iteration, size, comparison with a
/// vector) and is changed only through assignment and appending, which keep
/// the index in step.
template <class T, auto KeyOf>
class FoldedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  FoldedList() = default;
  FoldedList(std::vector<T> items) : items_(std::move(items)) { reindex(); }
  FoldedList(std::initializer_list<T> items) : items_(items) { reindex(); }

  /// Appends an item, repeats included.
  void push_back(T item) {
    keys_.insert(KeyOf(item));
    items_.push_back(std::move(item));
  }
  template <class... Args>
  void emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
  }

  /// True when an item has this key (already folded).
  bool containsKey(const std::string& key) const { return keys_.contains(key); }

  const std::vector<T>& items() const { return items_; }
  operator const std::vector<T>&() const { return items_; }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const T& operator[](size_t i) const { return items_[i]; }

  friend bool operator==(const FoldedList& a, const FoldedList& b) { return a.items_ == b.items_; }
  friend bool operator==(const FoldedList& a, const std::vector<T>& b) { return a.items_ == b; }

 private:
  void reindex() {
    keys_.clear();
    for (const auto& item : items_) keys_.insert(KeyOf(item));
  }

  std::vector<T> items_;
  std::unordered_set<std::string> keys_;
};

}  // namespace tessaro::vorn
