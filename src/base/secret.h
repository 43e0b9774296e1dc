#pragma once
// Handling of secrets in memory: clearing buffers and comparing without an
// early exit.

#include <string>
#include <string_view>

namespace tessaro::base {

/// Overwrites the bytes of s with zeros (the compiler may not drop it) and
/// empties it.
void Wipe(std::string& s);
void Wipe(std::u16string& s);

/// True when a and b hold the same bytes. The time taken depends only on
/// the lengths, never on where the first difference lies.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

/// Clears a secret text when it goes out of scope.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& s) : s_(s) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { Wipe(s_); }

 private:
  std::string& s_;
};

}  // namespace tessaro::base
