#include "base/secret.h"

#include <string.h>

namespace tessaro::base {

void Wipe(std::string& s) {
  // Clear the whole allocation, not only the bytes in use.
  s.resize(s.capacity());
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

void Wipe(std::u16string& s) {
  s.resize(s.capacity());
  if (!s.empty()) explicit_bzero(s.data(), s.size() * sizeof(char16_t));
  s.clear();
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace tessaro::base
