#include "pkg/friendly/duration.h"

#include <cmath>

#include "base/format.h"

namespace tessaro::friendly {
namespace {

// d in units of unit nanoseconds as a floating-point number; the whole part
// is divided exactly so that long times keep their precision.
double in(std::int64_t d, std::int64_t unit) {
  return static_cast<double>(d / unit) + static_cast<double>(d % unit) / static_cast<double>(unit);
}

}  // namespace

std::string Duration(std::int64_t d) {
  if (d == 0) return "0s";
  if (d / 1000 < 1000) return base::Sprintf("%d\u00b5s", d / 1000);
  if (d / 1000000 < 1000) return base::Sprintf("%dms", d / 1000000);
  constexpr std::int64_t second = 1000000000, minute = 60 * second, hour = 60 * minute;
  double hours = in(d, hour);
  const struct {
    double amount;
    const char* letter;
  } parts[] = {
      {std::trunc(hours / 24), "d"},
      {std::trunc(std::fmod(hours, 24)), "h"},
      {std::trunc(std::fmod(in(d, minute), 60)), "m"},
      {std::trunc(std::fmod(in(d, second), 60)), "s"},
  };
  std::string out;
  int shown = 0;
  for (const auto& p : parts) {
    if (p.amount == 0 || shown == 2) continue;
    out += base::Sprintf("%d%s", static_cast<std::int64_t>(p.amount), p.letter);
    ++shown;
  }
  return out;
}

}  // namespace tessaro::friendly
