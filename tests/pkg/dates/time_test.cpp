/*
 * Checks the Time value, which holds a UTC second, a nanosecond fraction, an offset in seconds and
 * a zone name: RFC 3339 text both ways, half-up rounding to the second, instant comparisons and
 * offset text. The utc helper builds a whole-second instant from a calendar day, and tests that
 * use Zone::Local set New York rules with LocalZone.
 */
#include "pkg/dates/time.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "pkg/dates/tz.h"

namespace tessaro::dates {
namespace {

using namespace std::chrono;

sys_seconds utc(year_month_day d, int h, int m, int s) { return sys_days(d) + hours(h) + minutes(m) + seconds(s); }

TEST(Time, FormatRFC3339) {
  struct Case {
    Time t;
    Fraction f;
    const char* want;
  };
  sys_seconds i = utc(2024y / 3 / 5, 13, 7, 9);
  // Fraction::None drops the fraction without rounding, so .5 still prints :09; Trimmed strips
  // trailing zeros and prints no point for zero nanos. Any zero offset prints Z, and year 10000
  // takes five digits.
  const Case cases[] = {
      {At(i, Zone::UTC(), 500000000), Fraction::None, "2024-03-05T13:07:09Z"},
      {At(i, Zone::UTC(), 500000000), Fraction::Trimmed, "2024-03-05T13:07:09.5Z"},
      {At(i, Zone::Fixed("CET", 3600)), Fraction::None, "2024-03-05T14:07:09+01:00"},
      {At(i, Zone::Fixed("", -5 * 3600 - 30 * 60)), Fraction::None, "2024-03-05T07:37:09-05:30"},
      {At(i, Zone::Fixed("", 0)), Fraction::None, "2024-03-05T13:07:09Z"},
      {At(utc(2024y / 3 / 5, 0, 0, 0), Zone::UTC(), 1), Fraction::Trimmed, "2024-03-05T00:00:00.000000001Z"},
      {At(utc(2024y / 3 / 5, 0, 0, 0), Zone::UTC(), 120000000), Fraction::Trimmed, "2024-03-05T00:00:00.12Z"},
      {At(utc(9999y / 12 / 31, 23, 59, 59), Zone::Fixed("", 3600)), Fraction::None, "10000-01-01T00:59:59+01:00"},
      {At(utc(2024y / 3 / 5, 0, 0, 0), Zone::UTC()), Fraction::Trimmed, "2024-03-05T00:00:00Z"},
      {At(utc(1y / 1 / 1, 0, 0, 0), Zone::UTC()), Fraction::None, "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRFC3339(c.t, c.f), c.want);
}

TEST(Time, RoundSecondHalvesUp) {
  const std::pair<int, int> cases[] = {{0, 0}, {499999999, 0}, {500000000, 1}, {999999999, 1}};
  // Half a second or more rounds up, the fraction is cleared and the offset and zone name are
  // kept.
  for (auto [ns, up] : cases) {
    Time t = At(sys_seconds(seconds(100)), Zone::Fixed("CET", 3600), ns).RoundSecond();
    EXPECT_EQ(t.utc, sys_seconds(seconds(100 + up))) << ns;
    EXPECT_EQ(t.nanos, 0);
    EXPECT_EQ(t.offset, 3600);
    EXPECT_EQ(t.zone, "CET");
  }
  // Before the epoch the fraction still counts forward from the second.
  Time t = At(sys_seconds(seconds(-1)), Zone::UTC(), 600000000).RoundSecond();
  EXPECT_EQ(t.utc, sys_seconds(seconds(0)));
}

TEST(Time, ComparesInstantsWhateverTheZone) {
  Time a = At(utc(2024y / 3 / 5, 0, 0, 0), Zone::UTC());
  Time b = At(utc(2024y / 3 / 5, 0, 0, 0), Zone::Fixed("CET", 3600));
  Time c = At(utc(2024y / 3 / 5, 0, 0, 0), Zone::UTC(), 1);
  // Equal, Before and After compare instants only, while == tells apart the same instant in UTC
  // and in CET.
  EXPECT_TRUE(a.Equal(b));
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a.Before(b) || a.After(b));
  EXPECT_TRUE(a.Before(c));
  EXPECT_TRUE(c.After(b));
}

TEST(Time, AtAClockReading) {
  // The reading is split into a whole second and the remainder in nanoseconds, so 250 ms becomes
  // 250000000.
  auto tp = system_clock::time_point(sys_seconds(seconds(1700000000))) + milliseconds(250);
  Time t = At(tp, Zone::UTC());
  EXPECT_EQ(t.utc, sys_seconds(seconds(1700000000)));
  EXPECT_EQ(t.nanos, 250000000);
}

TEST(Time, FormatOffset) {
  // Sign, two-digit hours and minutes, with or without a colon: 19800 seconds is 5 h 30 min, so
  // +0530.
  const std::tuple<int, OffsetColon, const char*> cases[] = {
      {0, OffsetColon::Yes, "+00:00"},       {3600, OffsetColon::No, "+0100"},
      {-18000, OffsetColon::Yes, "-05:00"},  {19800, OffsetColon::No, "+0530"},
      {-34200, OffsetColon::No, "-0930"},
  };
  for (auto [offset, colon, want] : cases) EXPECT_EQ(FormatOffset(offset, colon), want) << offset;
}

TEST(Time, ParseRFC3339) {
  struct Case {
    const char* text;
    sys_seconds utc;
    int nanos;
    int offset;
    const char* zone;
  };
  LocalZone local(kNewYork);
  // Z names the zone UTC; a numeric offset takes the local abbreviation only when it equals the
  // local offset at that instant, so -05:00 is EST in March but nameless in August under EDT, and
  // -00:00 stays nameless. Fraction digits past nine are cut off.
  const Case cases[] = {
      {"2024-03-05T14:07:09+01:00", utc(2024y / 3 / 5, 13, 7, 9), 0, 3600, ""},
      {"2024-03-05T14:07:09Z", utc(2024y / 3 / 5, 14, 7, 9), 0, 0, "UTC"},
      {"2024-03-05T14:07:09.25Z", utc(2024y / 3 / 5, 14, 7, 9), 250000000, 0, "UTC"},
      {"2024-03-05T14:07:09.1234567891Z", utc(2024y / 3 / 5, 14, 7, 9), 123456789, 0, "UTC"},
      {"2025-08-29T09:35:05-05:00", utc(2025y / 8 / 29, 14, 35, 5), 0, -18000, ""},  // summer: local is EDT
      {"2024-03-05T09:00:00-05:00", utc(2024y / 3 / 5, 14, 0, 0), 0, -18000, "EST"},  // local offset then
      {"2024-03-05T00:30:00+01:00", utc(2024y / 3 / 4, 23, 30, 0), 0, 3600, ""},
      {"2024-12-31T23:59:59-00:00", utc(2024y / 12 / 31, 23, 59, 59), 0, 0, ""},
      {"0001-01-01T00:00:00Z", utc(1y / 1 / 1, 0, 0, 0), 0, 0, "UTC"},
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339(c.text);
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error().Message();
    EXPECT_EQ(got->utc, c.utc) << c.text;
    EXPECT_EQ(got->nanos, c.nanos) << c.text;
    EXPECT_EQ(got->offset, c.offset) << c.text;
    EXPECT_EQ(got->zone, c.zone) << c.text;
  }
  // The written offset survives a round trip even where local time differs.
  auto back = ParseRFC3339("2025-08-29T09:35:05-05:00");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(FormatRFC3339(*back), "2025-08-29T09:35:05-05:00");
}

TEST(Time, ParseRFC3339Refuses) {
  // A space for T, a missing or colonless offset, trailing text, an empty fraction, hour 24,
  // second 60 and a 24-hour offset are each refused with the quoted input and one reason.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-05", "want YYYY-MM-DDTHH:MM:SS and a zone"},
      {"2024-03-05 14:07:09Z", "want YYYY-MM-DDTHH:MM:SS and a zone"},
      {"2024-03-05T14:07:09", "want Z or a zone offset as +hh:mm"},
      {"2024-03-05T14:07:09+0100", "want Z or a zone offset as +hh:mm"},
      {"2024-03-05T14:07:09Zjunk", "want Z or a zone offset as +hh:mm"},
      {"2024-03-05T14:07:09.Z", "want digits after the decimal point"},
      {"2024-03-05T24:00:00Z", "time of day out of range"},
      {"2024-03-05T14:07:60Z", "time of day out of range"},
      {"2024-03-05T14:07:09+24:00", "zone offset out of range"},
      {"2023-02-29T00:00:00Z", "day out of range"},
      {"2024-13-05T00:00:00Z", "month out of range"},
  };
  for (auto [text, why] : cases) {
    auto got = ParseRFC3339(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().Message(), base::Sprintf("parsing time %q: %s", text, why));
  }
}

TEST(Time, LocalZoneFollowsTheRulesInForce) {
  // Winter instants take -18000 and EST, summer ones -14400 and EDT, so Now must land on one of
  // the two whatever the season.
  LocalZone zone(kNewYork);
  Time winter = At(utc(2024y / 1 / 15, 12, 0, 0), Zone::Local());
  EXPECT_EQ(winter.offset, -18000);
  EXPECT_EQ(winter.zone, "EST");
  EXPECT_EQ(FormatRFC3339(winter), "2024-01-15T07:00:00-05:00");
  Time summer = At(utc(2024y / 7 / 15, 12, 0, 0), Zone::Local());
  EXPECT_EQ(summer.offset, -14400);
  EXPECT_EQ(summer.zone, "EDT");
  Time now = Now();
  EXPECT_TRUE(now.offset == -18000 || now.offset == -14400) << now.offset;
}

}  // namespace
}  // namespace tessaro::dates
