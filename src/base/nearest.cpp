/*
 * Scores name similarity by Levenshtein distance over bytes after case folding; NearestFirst ranks
 * all candidates by it, and Nearest picks one within a limit that grows with the word's length.
 */
#include "base/nearest.h"

#include <algorithm>
#include <numeric>

#include "base/utf8.h"

namespace tessaro::base {

size_t EditDistance(std::string_view a, std::string_view b) {
  const std::string x = Fold(a), y = Fold(b);
  std::vector<size_t> row(y.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= x.size(); ++i) {
    // One row suffices: diagonal holds the previous row's value at j-1 before it is overwritten.
    // Example: kitten to sitting gives 3.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

std::vector<std::string> NearestFirst(std::string_view word, const std::vector<std::string>& candidates) {
  std::vector<std::pair<size_t, const std::string*>> scored;
  scored.reserve(candidates.size());
  for (const auto& c : candidates) scored.emplace_back(EditDistance(word, c), &c);
  // Stable, so equal distances keep candidate order; the pointers stay valid because candidates
  // outlives scored.
  std::stable_sort(scored.begin(), scored.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
  std::vector<std::string> out;
  out.reserve(scored.size());
  for (const auto& [d, c] : scored) out.push_back(*c);
  return out;
}

std::string Nearest(std::string_view word, const std::vector<std::string>& candidates) {
  // Example: a six-byte word allows 2 edits, a twelve-byte word 4.
  const size_t allowed = std::max<size_t>(2, word.size() / 3);
  std::string best;
  size_t bestDistance = allowed + 1;
  for (const auto& c : candidates) {
    size_t d = EditDistance(word, c);
    // Zero means equal after folding, so a candidate differing only in case is skipped; the strict
    // comparison keeps the first of equally near candidates.
    if (d == 0 || d >= bestDistance) continue;
    best = c;
    bestDistance = d;
  }
  return best;
}

}  // namespace tessaro::base
