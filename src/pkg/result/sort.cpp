#include "pkg/result/sort.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"

namespace tessaro::result {
namespace {

using Kind = Value::Kind;

// The place of a kind among values of different kinds; numbers of either
// kind share one place and compare by value.
int rank(Kind k) {
  switch (k) {
    case Kind::Null: return 0;
    case Kind::Int:
    case Kind::Float: return 1;
    case Kind::Text: return 2;
    case Kind::Time: return 3;
    case Kind::Date: return 4;
    case Kind::Bool: return 5;
    case Kind::Bytes: return 6;
  }
  return 7;
}

// Whether number a is below number b. Integers against floating-point
// numbers compare in long double, which holds every 64-bit integer.
bool numberBefore(const Value& a, const Value& b) {
  if (a.kind() == Kind::Int && b.kind() == Kind::Int) return a.AsInt() < b.AsInt();
  auto wide = [](const Value& v) {
    return v.kind() == Kind::Int ? static_cast<long double>(v.AsInt()) : static_cast<long double>(v.AsFloat());
  };
  return wide(a) < wide(b);
}

bool valueBefore(const Value& a, const Value& b) {
  int ra = rank(a.kind()), rb = rank(b.kind());
  if (ra != rb) return ra < rb;
  switch (a.kind()) {
    case Kind::Int:
    case Kind::Float: return numberBefore(a, b);
    case Kind::Text: return base::Lower(a.AsText()) < base::Lower(b.AsText());
    case Kind::Time: return a.AsTime().Before(b.AsTime());
    case Kind::Date: return a.AsDate().Before(b.AsDate());
    case Kind::Null:
    case Kind::Bool:
    case Kind::Bytes: return false;
  }
  return false;
}

// Sorts items[lo, hi) stably, using tmp as room for merging; an item of the
// right half goes first only when it comes before the left one.
template <class T, class Less>
void mergeSort(std::vector<T>& items, std::vector<T>& tmp, size_t lo, size_t hi, const Less& before) {
  if (hi - lo < 2) return;
  size_t mid = lo + (hi - lo) / 2;
  mergeSort(items, tmp, lo, mid, before);
  mergeSort(items, tmp, mid, hi, before);
  size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) tmp[k++] = before(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
  while (i < mid) tmp[k++] = std::move(items[i++]);
  while (j < hi) tmp[k++] = std::move(items[j++]);
  std::move(tmp.begin() + static_cast<std::ptrdiff_t>(lo), tmp.begin() + static_cast<std::ptrdiff_t>(hi),
            items.begin() + static_cast<std::ptrdiff_t>(lo));
}

}  // namespace

bool Before(const Row& a, const Row& b, size_t column) {
  if (column >= a.size() || column >= b.size()) return column == 0 && a.empty() && !b.empty();
  return valueBefore(a[column], b[column]);
}

void SortInterface(std::vector<Row>& rows, size_t column, bool descending) {
  // The rows are sorted through their positions, so that merging moves
  // numbers instead of rows.
  std::vector<size_t> order(rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<size_t> tmp(order.size());
  mergeSort(order, tmp, 0, order.size(),
            [&](size_t x, size_t y) { return Before(rows[x], rows[y], column); });
  if (descending) std::reverse(order.begin(), order.end());
  std::vector<Row> sorted;
  sorted.reserve(rows.size());
  for (size_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

base::Error KeepTop(std::vector<Row>& rows, int n) {
  if (n < 0) return base::New("--top must not be negative");
  if (n > 0 && rows.size() > static_cast<size_t>(n)) rows.resize(static_cast<size_t>(n));
  return {};
}

}  // namespace tessaro::result
