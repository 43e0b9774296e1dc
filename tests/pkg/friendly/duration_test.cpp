/*
 * Checks Duration's text for nanosecond counts: below a millisecond it shows whole microseconds,
 * below a second whole milliseconds, and above that at most the two largest non-zero units of d,
 * h, m and s, truncating the rest. Negative counts are shown in microseconds.
 */
#include "pkg/friendly/duration.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "pkg/friendly/nanos.h"

namespace tessaro::friendly {
namespace {

using namespace nanos;

TEST(Duration, Texts) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0s"},
      {1, "0\u00b5s"},
      {999, "0\u00b5s"},
      {1500, "1\u00b5s"},
      {999999, "999\u00b5s"},
      {ms, "1ms"},
      {999 * ms, "999ms"},
      {999 * ms + 999999, "999ms"},
      {s, "1s"},
      {s + 500 * ms, "1s"},
      {59 * s + 999 * ms, "59s"},
      {60 * s, "1m"},
      {61 * s, "1m1s"},
      {3600 * s, "1h"},
      {3661 * s, "1h1m"},
      {h + s, "1h1s"},
      {day + 60 * s, "1d1m"},
      {day + h + m + s, "1d1h"},
      {3 * day, "3d"},
      {400 * day + 5 * h, "400d5h"},
      {-1, "0\u00b5s"},
      {-1500, "-1\u00b5s"},
      {-5 * s, "-5000000\u00b5s"},
      {-3 * day, "-259200000000\u00b5s"},
  };
  for (auto [d, want] : cases) EXPECT_EQ(Duration(d), want) << d;
}

}  // namespace
}  // namespace tessaro::friendly
