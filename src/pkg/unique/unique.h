#pragma once
// Text lists without repeats.

#include <string>
#include <vector>

namespace tessaro::unique {

/// The list without later repeats, texts compared without regard to case:
/// each text stays as first written, in the order of first occurrence.
std::vector<std::string> Strings(const std::vector<std::string>& list);

}  // namespace tessaro::unique
