/*
 * Checks ParseDuration, which reads texts such as "1h30m" or "-1.5h" into a signed count of
 * nanoseconds, or returns an error whose message quotes the whole text. One table lists texts it
 * must accept, with their exact result in nanoseconds. The other lists texts it must refuse, with
 * their exact message.
 */
#include "pkg/friendly/parseduration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "pkg/friendly/nanos.h"

namespace tessaro::friendly {
namespace {

using namespace nanos;

TEST(ParseDuration, Reads) {
  // Every number needs a unit, except that a bare zero with any sign reads as 0. Both Unicode
  // forms of µ mean microseconds. The two extremes are the int64 limits in nanoseconds, so
  // 16.854775807s fits when positive and 16.854775808s fits only when negative.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"90s", 90 * s},
      {"1m30s", 90 * s},
      {"1h30m", h + 30 * m},
      {"1.5h", h + 30 * m},
      {"-1.5h", -(h + 30 * m)},
      {"+5s", 5 * s},
      {".5s", 500 * ms},
      {"1.s", s},
      {"2ms", 2 * ms},
      {"3us", 3 * us},
      {"3\u00b5s", 3 * us},
      {"3\u03bcs", 3 * us},
      {"7ns", 7},
      {"1h1m1s1ms1us1ns", h + m + s + ms + us + 1},
      {"1.000000001s", s + 1},
      {"0.3333333333333333333h", 20 * m},
      {"2562047h47m16.854775807s", std::numeric_limits<std::int64_t>::max()},
      {"-2562047h47m16.854775808s", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& [text, want] : cases) {
    auto got = ParseDuration(text);
    // The assert stops before *got is read, and on failure it prints the parse error.
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error().Message();
    EXPECT_EQ(*got, want) << text;
  }
}

TEST(ParseDuration, Refuses) {
  // The positive extreme one nanosecond larger is refused, and so is 3000000h, which is beyond the
  // 2562047h that int64 nanoseconds hold. A blank or a sign after a number is read as part of its
  // unit.
  const std::pair<const char*, const char*> cases[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"s", "time: invalid duration \"s\""},
      {".s", "time: invalid duration \".s\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1h2", "time: missing unit in duration \"1h2\""},
      {"3d", "time: unknown unit \"d\" in duration \"3d\""},
      {"1 s", "time: unknown unit \" s\" in duration \"1 s\""},
      {"1s-2s", "time: unknown unit \"s-\" in duration \"1s-2s\""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"99999999999999999999h", "time: invalid duration \"99999999999999999999h\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
  };
  for (const auto& [text, want] : cases) {
    auto got = ParseDuration(text);
    ASSERT_FALSE(got.has_value()) << text << " gave " << *got;
    EXPECT_EQ(got.error().Message(), want);
  }
}

}  // namespace
}  // namespace tessaro::friendly
