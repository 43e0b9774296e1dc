/*
 * Checks the two parsers behind schedule frequencies: ParseDays turns day names into a bit mask,
 * and ParseInterval turns digits with one unit letter into a unit and a count.
 */
#include "ormo/agent/frequency.h"

#include <gtest/gtest.h>

namespace tessaro::ormo::agent {
namespace {

// Sunday is bit 1, Monday 2, up to Saturday 64, so Mon, wed and FRIDAY give 2+8+32 = 42. Names
// ignore case and surrounding blanks and may be cut to two letters, and repeats set the same bit.
// On a bad name the mask built so far comes back with an error quoting the entry as given, so fr
// after " X " is never added.
TEST(ParseDays, Masks) {
  struct Case {
    std::vector<std::string> in;
    std::int64_t mask;
    std::string err;
  } cases[] = {
      {{}, 0, ""},
      {{"Mon", "wed", "FRIDAY"}, 42, ""},
      {{"Sunday", "sun", "SU"}, 1, ""},
      {{" tuesday  "}, 4, ""},
      {{"th", "sa"}, 80, ""},
      {{"su", "mo", "tu", "we", "th", "fr", "sa"}, 127, ""},
      {{"mo", "x"}, 2, "invalid day: 'x'"},
      {{"s"}, 0, "invalid day: 's'"},
      {{"Mo", " X ", "fr"}, 2, "invalid day: ' X '"},
      {{""}, 0, "invalid day: ''"},
  };
  for (const auto& c : cases) {
    auto got = ParseDays(c.in);
    EXPECT_EQ(got.value, c.mask) << testing::PrintToString(c.in);
    EXPECT_EQ(got.err.Message(), c.err) << testing::PrintToString(c.in);
  }
}

// Only plain digits followed by a lower-case s, m or h are accepted, leading zeros included;
// INT64_MAX fits, one more overflows, and signs, blanks, other units or two units are refused.
TEST(ParseInterval, DigitsAndOneUnit) {
  struct Case {
    std::string_view in;
    std::int64_t unit, count;  // unit 0: refused
  } cases[] = {
      {"10s", IntervalSeconds, 10},
      {"3m", IntervalMinutes, 3},
      {"1h", IntervalHours, 1},
      {"0s", IntervalSeconds, 0},
      {"100h", IntervalHours, 100},
      {"007m", IntervalMinutes, 7},
      {"9223372036854775807s", IntervalSeconds, INT64_MAX},
      {"9223372036854775808s", 0, 0},
      {"1H", 0, 0},
      {"10 s", 0, 0},
      {" 10s", 0, 0},
      {"10s ", 0, 0},
      {"90", 0, 0},
      {"", 0, 0},
      {"s", 0, 0},
      {"+5m", 0, 0},
      {"-5m", 0, 0},
      {"5d", 0, 0},
      {"1h30m", 0, 0},
  };
  for (const auto& c : cases) {
    auto got = ParseInterval(c.in);
    if (c.unit == 0) {
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_EQ(got.error().Message(), "interval: got: '" + std::string(c.in) + "'; want 1h, 3m, 10s, etc");
    } else {
      ASSERT_TRUE(got.has_value()) << c.in;
      EXPECT_EQ(got->unit, c.unit) << c.in;
      EXPECT_EQ(got->count, c.count) << c.in;
    }
  }
}

}  // namespace
}  // namespace tessaro::ormo::agent
