/*
 * Checks the agent's time-of-day value, an integer laid out as HHMMSS with no leading zeros.
 * ParseTime accepts only H:MM:SS or HH:MM:SS on a 24-hour clock, String prints the bare integer,
 * and Add moves a time by a duration modulo one day. Every refusal, whether from parsing or from
 * adding to a value that is no time of day, carries the "time.parse: " prefix.
 */
#include "ormo/agent/timeofday.h"

#include <gtest/gtest.h>

namespace tessaro::ormo::agent {
namespace {

using namespace std::chrono_literals;

TEST(ParseTime, TwentyFourHourClock) {
  struct Case {
    std::string_view in;
    // A one-digit hour is accepted, but minutes and seconds need two digits, and no trailing
    // space, fraction or third hour digit is allowed.
    std::int64_t want;  // -1: refused
  } cases[] = {
      {"9:05:00", 90500}, {"09:05:00", 90500},  {"08:30:00", 83000},
      {"8:30:00", 83000}, {"23:59:59", 235959}, {"0:00:00", 0},
      {"00:00:00", 0},    {"24:00:00", -1},     {"09:5:00", -1},
      {"09:05", -1},      {"09:60:00", -1},     {"09:05:60", -1},
      {"009:05:00", -1},  {"9:05:00 ", -1},     {"9:05:00.5", -1},
      {"a:05:00", -1},    {"-1:05:00", -1},     {"", -1},
      {":05:00", -1},     {"12:34:5x", -1},
  };
  for (const auto& c : cases) {
    auto got = ParseTime(c.in);
    if (c.want < 0) {
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_TRUE(got.error().Message().starts_with("time.parse: ")) << got.error().Message();
    } else {
      ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Message();
      EXPECT_EQ(got->value, c.want) << c.in;
    }
  }
}

TEST(Time, PrintsWithoutLeadingZeros) {
  EXPECT_EQ(Time{0}.String(), "0");
  EXPECT_EQ(Time{83000}.String(), "83000");
  EXPECT_EQ(Time{235959}.String(), "235959");
}

TEST(Time, AddWrapsAroundMidnight) {
  struct Case {
    std::int64_t start;
    std::chrono::nanoseconds d;
    std::int64_t want;
  } cases[] = {
      {235000, 20min, 1000},
      {0, -1s, 235959},
      {83000, 90min, 100000},
      {0, 0s, 0},
      {0, 24h, 0},
      {120000, -36h, 0},
      {0, 500ms, 0},
      {0, -500ms, 235959},
      {235959, 1s, 0},
      {10, 1h + 1min + 1s, 10111},
      {0, std::chrono::nanoseconds(INT64_MAX), 234716},  // 106751d 23:47:16.854775807
      {0, std::chrono::nanoseconds(INT64_MIN), 1243},    // floor of -23:47:16.854775808
  };
  // Sub-second parts are floored, not rounded: -500ms lands on 235959 because it floors to -1s,
  // while 24h, and -36h from noon, both land on 0.
  for (const auto& c : cases) {
    auto got = Time{c.start}.Add(c.d);
    ASSERT_TRUE(got.has_value()) << c.start << ": " << got.error().Message();
    EXPECT_EQ(got->value, c.want) << c.start << " + " << c.d.count() << "ns";
  }
}

TEST(Time, AddRefusesWhatIsNoTimeOfDay) {
  // Each value has a field out of range: minutes of 60 in 246000 and 6000, an hour of 24 in
  // 240000, seconds of 60, and a negative number.
  for (std::int64_t bad : {246000, 240000, 6000, 60, -5}) {
    auto got = Time{bad}.Add(1s);
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_TRUE(got.error().Message().starts_with("time.parse: ")) << got.error().Message();
  }
}

}  // namespace
}  // namespace tessaro::ormo::agent
