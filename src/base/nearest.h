#pragma once
// Nearest names: which known names a misspelt one most likely meant, for
// messages that refuse a name and suggest another.

#include <string>
#include <string_view>
#include <vector>

namespace tessaro::base {

/// The number of single-byte insertions, deletions and substitutions that
/// turn a into b, compared after case folding (Fold).
size_t EditDistance(std::string_view a, std::string_view b);

/// The candidates ordered nearest to word first (EditDistance); candidates
/// as near as each other keep their order.
std::vector<std::string> NearestFirst(std::string_view word, const std::vector<std::string>& candidates);

/// The candidate nearest to word when it is near enough to be a likely
/// misspelling of it (at most a third of word's length away, and at least
/// two edits allowed), else "". A candidate equal to word is not one.
std::string Nearest(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace tessaro::base
