#pragma once
// An ordered list of named items with a case-folded index beside it.

#include <cstddef>
#include <initializer_list>
#include <memory>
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
/// the index in step. Copies are cheap: they share the items until one of
/// them is changed.
template <class T, auto KeyOf>
class FoldedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  FoldedList() noexcept = default;
  FoldedList(std::vector<T> items) {
    Data& d = own();
    d.items = std::move(items);
    for (const auto& item : d.items) d.keys.insert(KeyOf(item));
  }
  FoldedList(std::initializer_list<T> items) : FoldedList(std::vector<T>(items)) {}

  /// Appends an item, repeats included.
  void push_back(T item) {
    Data& d = own();
    d.keys.insert(KeyOf(item));
    d.items.push_back(std::move(item));
  }
  template <class... Args>
  void emplace_back(Args&&... args) {
    push_back(T(std::forward<Args>(args)...));
  }

  /// True when an item has this key (already folded).
  bool containsKey(const std::string& key) const { return read().keys.contains(key); }

  const std::vector<T>& items() const { return read().items; }
  operator const std::vector<T>&() const { return read().items; }
  const_iterator begin() const { return read().items.begin(); }
  const_iterator end() const { return read().items.end(); }
  size_t size() const { return read().items.size(); }
  bool empty() const { return read().items.empty(); }
  const T& operator[](size_t i) const { return read().items[i]; }

  friend bool operator==(const FoldedList& a, const FoldedList& b) { return a.read().items == b.read().items; }
  friend bool operator==(const FoldedList& a, const std::vector<T>& b) { return a.read().items == b; }

 private:
  struct Data {
    std::vector<T> items;
    std::unordered_set<std::string> keys;
  };
  // Copies share the items until one of them appends: a context is copied
  // for every resource it reads, and the lists may hold thousands of names.
  Data& own() {
    if (!data_)
      data_ = std::make_shared<Data>();
    else if (data_.use_count() > 1)
      data_ = std::make_shared<Data>(*data_);
    return *data_;
  }
  const Data& read() const {
    static const Data none;
    return data_ ? *data_ : none;
  }

  std::shared_ptr<Data> data_;
};

}  // namespace tessaro::vorn
