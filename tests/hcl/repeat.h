#pragma once
// Large test inputs built from repeated text.

#include <string>
#include <string_view>

namespace tessaro::hcl::testutil {

/// s written n times.
inline std::string Repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n > 0 ? n : 0));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace tessaro::hcl::testutil
