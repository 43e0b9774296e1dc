/*
 * Turns a duration text into signed nanoseconds one piece at a time: leadingInt reads each piece's
 * integer part, leadingFraction reads an optional fraction, and the unit is found in
 * kDurationUnits. Magnitudes add up unsigned and are held to at most 2^63, so the sign is applied
 * only at the end and the most negative int64 can still be reached.
 */
#include "pkg/friendly/parseduration.h"

#include <cstdint>
#include <limits>

#include "base/format.h"

namespace tessaro::friendly {
namespace {

constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;  // |min int64|

struct DurationUnit {
  std::string_view name;
  std::uint64_t nanos;
};

// Both micro spellings are two-byte UTF-8; ParseDuration's unit scan takes every byte up to the
// next digit or dot, so such a name is compared whole.
constexpr DurationUnit kDurationUnits[] = {
    {"ns", 1},
    {"us", 1000},
    {"\u00b5s", 1000},  // micro sign
    {"\u03bcs", 1000},  // Greek mu
    {"ms", 1000000},
    {"s", 1000000000},
    {"m", 60ull * 1000000000},
    {"h", 3600ull * 1000000000},
};

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Reads leading digits of s into v; false on overflow of v beyond the
// largest magnitude.
bool leadingInt(std::string_view& s, std::uint64_t& v) {
  size_t i = 0;
  for (; i < s.size() && isDecimalDigit(s[i]); ++i) {
    // Checked before multiplying, so v * 10 cannot wrap the unsigned 64 bits.
    if (v > kMaxMagnitude / 10) return false;
    v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (v > kMaxMagnitude) return false;
  }
  s.remove_prefix(i);
  return true;
}

// Reads the fraction digits of s as x / scale; digits that no longer fit are
// dropped, as they cannot change a nanosecond count.
void leadingFraction(std::string_view& s, std::uint64_t& x, double& scale) {
  size_t i = 0;
  bool overflow = false;
  scale = 1;
  for (; i < s.size() && isDecimalDigit(s[i]); ++i) {
    if (overflow) continue;
    // Near the limit, further digits are skipped and scale stops growing with them, so x / scale
    // stays the value of the digits that were kept.
    if (x > (std::numeric_limits<std::int64_t>::max() - 9) / 10) {
      overflow = true;
      continue;
    }
    x = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
    scale *= 10;
  }
  s.remove_prefix(i);
}

}  // namespace

base::Result<std::int64_t> ParseDuration(std::string_view text) {
  auto invalid = [&] { return base::Fail(base::Errorf("time: invalid duration %s", base::Quote(text))); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Checked after the sign, so "-0" and "+0" also need no unit.
  if (s == "0") return 0;
  if (s.empty()) return invalid();

  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDecimalDigit(s[0]))) return invalid();
    std::uint64_t whole = 0;
    size_t before = s.size();
    if (!leadingInt(s, whole)) return invalid();
    bool hadWhole = s.size() != before;

    std::uint64_t frac = 0;
    double scale = 1;
    bool hadFrac = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t at = s.size();
      leadingFraction(s, frac, scale);
      hadFrac = s.size() != at;
    }
    if (!hadWhole && !hadFrac) return invalid();  // "." or ".s"

    // The unit runs to the next digit or dot, which is where the next piece begins.
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !isDecimalDigit(s[u])) ++u;
    if (u == 0) return base::Fail(base::Errorf("time: missing unit in duration %s", base::Quote(text)));
    std::string_view name = s.substr(0, u);
    s.remove_prefix(u);
    const DurationUnit* unit = nullptr;
    for (const DurationUnit& k : kDurationUnits)
      if (k.name == name) unit = &k;
    if (!unit)
      return base::Fail(
          base::Errorf("time: unknown unit %s in duration %s", base::Quote(name), base::Quote(text)));

    if (whole > kMaxMagnitude / unit->nanos) return invalid();
    whole *= unit->nanos;
    if (frac > 0) {
      // For "1.5h": whole 1 becomes 3600e9, and frac 5 with scale 10 adds 5 * (3600e9 / 10) =
      // 1800e9, for a total of 5400e9; the double is truncated, not rounded.
      whole += static_cast<std::uint64_t>(static_cast<double>(frac) * (static_cast<double>(unit->nanos) / scale));
      if (whole > kMaxMagnitude) return invalid();
    }
    total += whole;
    if (total > kMaxMagnitude) return invalid();
  }
  // Only a negative total may reach 2^63, which becomes the int64 minimum; the 128-bit negation
  // keeps that value from overflowing.
  if (negative) return static_cast<std::int64_t>(-static_cast<__int128>(total));
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid();
  return static_cast<std::int64_t>(total);
}

}  // namespace tessaro::friendly
