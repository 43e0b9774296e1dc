/*
 * Keeps the first text of each case-folded form, remembering the folded forms already seen in a
 * set.
 */
#include "pkg/unique/unique.h"

#include <unordered_set>

#include "base/utf8.h"

namespace tessaro::unique {

std::vector<std::string> Strings(const std::vector<std::string>& list) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& s : list)
    if (seen.insert(base::Fold(s)).second) out.push_back(s);
  return out;
}

}  // namespace tessaro::unique
