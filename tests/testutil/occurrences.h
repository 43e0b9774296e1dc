#pragma once
// How often a text occurs in the output of a run, for tests that count
// warnings or statements.

#include <cstddef>
#include <string_view>

namespace tessaro::testutil {

/// The number of non-overlapping occurrences of what in text.
inline std::size_t Occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace tessaro::testutil
