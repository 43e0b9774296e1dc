/*
 * Parses each key and value of the tier table as byte sizes, orders the pairs by threshold from
 * highest to lowest, and returns the size of the first threshold at or below mb megabytes. For
 * tiers {"10GB": "1GB", "1GB": "100MB"} and mb = 5000, 10GB lies above the value, so the result is
 * 100MB with found true.
 */
#include "pkg/sizemap/sizemap.h"

#include <algorithm>
#include <vector>

namespace tessaro::sizemap {

base::Result<Tier> LookupSizes(const std::map<std::string, std::string>& tiers, std::int64_t mb) {
  std::vector<std::pair<friendly::ByteSize, friendly::ByteSize>> parsed;
  for (const auto& [key, value] : tiers) {
    auto threshold = friendly::ParseSize(key);
    if (!threshold) return base::Fail(base::Wrap("parse.k", threshold.error()));
    auto size = friendly::ParseSize(value);
    if (!size) return base::Fail(base::Wrap("parse.v", size.error()));
    parsed.emplace_back(*threshold, *size);
  }
  // stable_sort keeps map key order among equal thresholds, so the first key in that order is the
  // one chosen.
  std::stable_sort(parsed.begin(), parsed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  friendly::ByteSize want = friendly::FromMB(mb);
  for (const auto& [threshold, size] : parsed)
    if (threshold <= want) return Tier{size, true};
  // No threshold at or below the value, or an empty table, gives found false and a default size.
  return Tier{};
}

}  // namespace tessaro::sizemap
