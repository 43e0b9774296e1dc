#include "pkg/homeless/homeless.h"

#include <cstdint>

#include "platform/crypto.h"

namespace tessaro::homeless {

base::Result<std::string> RandomStringWithCharset(size_t n, std::string_view charset) {
  if (charset.empty()) return base::Fail(base::New("random.draw: empty character set"));
  // A byte below limit maps onto the set evenly; the few above it are drawn again.
  const unsigned size = static_cast<unsigned>(charset.size() > 256 ? 256 : charset.size());
  const unsigned limit = 256 - 256 % size;
  std::string out;
  out.reserve(n);
  while (out.size() < n) {
    auto bytes = platform::RandomBytes(n - out.size() + 8);
    if (!bytes) return base::Fail(base::Wrap("random.draw", bytes.error()));
    for (unsigned char b : *bytes) {
      if (b >= limit) continue;
      out.push_back(charset[b % size]);
      if (out.size() == n) break;
    }
  }
  return out;
}

base::Result<std::string> RandomString(size_t n) { return RandomStringWithCharset(n, kAlphanumeric); }

}  // namespace tessaro::homeless
