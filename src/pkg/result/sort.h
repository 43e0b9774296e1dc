#pragma once
// Ordering the rows of a result table by one column, and keeping the first
// rows.

#include <cstddef>
#include <vector>

#include "base/error.h"
#include "pkg/result/value.h"

namespace tessaro::result {

/// Whether row a comes before row b when sorting by column (0-based):
/// - a row too short for the column keeps its place, except that by the
///   first column an empty row comes before every other;
/// - NULL comes before every other value;
/// - numbers (integers and floating-point) compare by value, texts by their
///   bytes after Unicode lower-casing, times by instant, dates by day;
/// - truth values among themselves, and bytes among themselves, keep their
///   places;
/// - values of different kinds follow a fixed order of kinds: numbers,
///   texts, times, dates, truth values, bytes.
/// This is no strict ordering (a short row is equal to every row), so it
/// is only given to a sort that asks nothing else of it.
bool Before(const Row& a, const Row& b, size_t column);

/// Sorts rows in place by column with a stable merge sort that only asks
/// Before; descending reverses the sorted list afterwards, so rows that
/// compare equal come out in the reverse of their order. Never loses a row
/// and gives the same order on every run.
void SortInterface(std::vector<Row>& rows, size_t column, bool descending);

/// Keeps the first n rows when there are more; 0 keeps all. A negative n is
/// refused with "--top must not be negative".
base::Error KeepTop(std::vector<Row>& rows, int n);

}  // namespace tessaro::result
