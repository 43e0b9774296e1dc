/*
 * Checks the calendar Date type: zero-padded text, strict YYYY-MM-DD parsing with one reason per
 * refusal, validity, day arithmetic, comparisons and Sunday-to-Saturday weeks. DateOf and Date::In
 * cross to Time values, reading a day or building midnight in a zone; tests that need local time
 * set New York rules for their scope with LocalZone.
 */
#include "pkg/dates/date.h"

#include <gtest/gtest.h>

#include "pkg/dates/tz.h"

namespace tessaro::dates {
namespace {

using namespace std::chrono;

TEST(Date, String) {
  // Years print at least four digits and are never cut; the zero Date prints as all zeros.
  const std::pair<Date, const char*> cases[] = {
      {{2024, 3, 7}, "2024-03-07"}, {{999, 12, 31}, "0999-12-31"}, {{12345, 1, 2}, "12345-01-02"},
      {{}, "0000-00-00"},
  };
  for (const auto& [d, want] : cases) {
    EXPECT_EQ(d.String(), want);
    EXPECT_EQ(d.MarshalText(), want);
  }
}

TEST(ParseDate, Accepts) {
  const std::pair<const char*, Date> cases[] = {
      {"2024-02-29", {2024, 2, 29}}, {"2023-12-31", {2023, 12, 31}}, {"0001-01-01", {1, 1, 1}},
      {"2000-02-29", {2000, 2, 29}},
  };
  for (const auto& [text, want] : cases) {
    auto got = ParseDate(text);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error().Message();
    EXPECT_EQ(*got, want) << text;
  }
}

TEST(ParseDate, Refuses) {
  // A short field fails on shape before any range check, 1900 fails because a century is leap only
  // when divisible by 400, and text after a complete date is quoted back as extra.
  const std::pair<const char*, const char*> cases[] = {
      {"2023-02-29", "parsing date \"2023-02-29\": day out of range"},
      {"1900-02-29", "parsing date \"1900-02-29\": day out of range"},
      {"2024-04-31", "parsing date \"2024-04-31\": day out of range"},
      {"2024-03-00", "parsing date \"2024-03-00\": day out of range"},
      {"2024-13-01", "parsing date \"2024-13-01\": month out of range"},
      {"2024-00-01", "parsing date \"2024-00-01\": month out of range"},
      {"2024-3-7", "parsing date \"2024-3-7\": want YYYY-MM-DD"},
      {"24-03-07", "parsing date \"24-03-07\": want YYYY-MM-DD"},
      {"05.03.2024", "parsing date \"05.03.2024\": want YYYY-MM-DD"},
      {"", "parsing date \"\": want YYYY-MM-DD"},
      {"2024-03-07T10:00:00", "parsing date \"2024-03-07T10:00:00\": extra text \"T10:00:00\""},
      {"2024-03-07 ", "parsing date \"2024-03-07 \": extra text \" \""},
  };
  for (const auto& [text, want] : cases) {
    auto got = ParseDate(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().Message(), want);
  }
}

TEST(Date, UnmarshalTextReplacesTheDateAlsoOnFailure) {
  // UnmarshalText returns a truthy error on failure and still overwrites the receiver, here with
  // the zero Date.
  Date d{2024, 1, 1};
  EXPECT_FALSE(d.UnmarshalText("2024-02-29"));
  EXPECT_EQ(d, (Date{2024, 2, 29}));
  EXPECT_TRUE(d.UnmarshalText("2023-02-29"));
  EXPECT_EQ(d, Date{});
}

TEST(Date, IsValid) {
  // The day is checked against the length of that month in that year; the zero Date is invalid.
  const std::pair<Date, bool> cases[] = {
      {{2024, 2, 29}, true}, {{2023, 2, 29}, false}, {{2024, 13, 1}, false}, {{2024, 1, 0}, false},
      {{2024, 0, 1}, false}, {{2024, 12, 31}, true}, {{2024, 4, 31}, false}, {{}, false},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(d.IsValid(), want) << d.String();
}

TEST(Date, AddDays) {
  struct Case {
    Date d;
    int n;
    Date want;
  };
  // AddDays normalises out-of-range fields before adding: month 13 of 2024 is January 2025, day 0
  // is the last day of the month before, and month 0 is December of the year before, so 2024-00-15
  // plus one day is 2023-12-16.
  const Case cases[] = {
      {{2024, 2, 28}, 1, {2024, 2, 29}},  {{2024, 2, 28}, 2, {2024, 3, 1}},   {{2023, 2, 28}, 1, {2023, 3, 1}},
      {{2024, 1, 1}, -1, {2023, 12, 31}}, {{2024, 3, 1}, -1, {2024, 2, 29}},  {{2024, 1, 1}, 366, {2025, 1, 1}},
      {{2024, 5, 5}, 0, {2024, 5, 5}},    {{2024, 13, 1}, 0, {2025, 1, 1}},   {{2024, 2, 30}, 0, {2024, 3, 1}},
      {{2024, 1, 0}, 0, {2023, 12, 31}},  {{2024, 0, 15}, 1, {2023, 12, 16}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.d.AddDays(c.n), c.want) << c.d.String() << " + " << c.n;
}

TEST(Date, DaysSince) {
  struct Case {
    Date a, b;
    int want;
  };
  // DaysSince is a minus b in whole days, negative when b is later: one February spans 29 days in
  // 2024 and 28 in 2023.
  const Case cases[] = {
      {{2024, 3, 1}, {2024, 2, 1}, 29},   {{2024, 2, 1}, {2024, 3, 1}, -29}, {{2023, 3, 1}, {2023, 2, 1}, 28},
      {{2025, 1, 1}, {2024, 1, 1}, 366},  {{2024, 5, 5}, {2024, 5, 5}, 0},
      // Across a daylight-saving change the count stays whole.
      {{2024, 3, 11}, {2024, 3, 10}, 1},
  };
  // New York rules stay in force for the whole table so the 2024-03-10 case crosses a real clock
  // change.
  LocalZone zone(kNewYork);
  for (const auto& c : cases) EXPECT_EQ(c.a.DaysSince(c.b), c.want) << c.a.String() << " since " << c.b.String();
}

TEST(Date, BeforeAndAfter) {
  struct Case {
    Date a, b;
    bool before, after;
  };
  // Equal dates are neither before nor after, and a later year outranks a smaller month and day.
  const Case cases[] = {
      {{2024, 3, 7}, {2024, 3, 7}, false, false}, {{2024, 3, 6}, {2024, 3, 7}, true, false},
      {{2024, 2, 9}, {2024, 3, 1}, true, false},  {{2023, 12, 31}, {2024, 1, 1}, true, false},
      {{2025, 1, 1}, {2024, 12, 31}, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Before(c.b), c.before) << c.a.String() << " " << c.b.String();
    EXPECT_EQ(c.a.After(c.b), c.after) << c.a.String() << " " << c.b.String();
  }
}

TEST(Date, Week) {
  struct Case {
    Date d, start, end;
  };
  // A Sunday starts its own week, and Week pairs WeekStart with WeekEnd.
  const Case cases[] = {
      {{2024, 3, 6}, {2024, 3, 3}, {2024, 3, 9}},     // Wednesday
      {{2024, 3, 10}, {2024, 3, 10}, {2024, 3, 16}},  // Sunday
      {{2024, 3, 9}, {2024, 3, 3}, {2024, 3, 9}},     // Saturday
      {{2024, 1, 1}, {2023, 12, 31}, {2024, 1, 6}},   // across the year
      {{2024, 2, 29}, {2024, 2, 25}, {2024, 3, 2}},   // leap day
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.d.WeekStart(), c.start) << c.d.String();
    EXPECT_EQ(c.d.WeekEnd(), c.end) << c.d.String();
    EXPECT_EQ(c.d.Week(), std::make_pair(c.start, c.end)) << c.d.String();
  }
}

TEST(DateOf, UsesTheTimesOwnZone) {
  // 2024-12-31 23:30 at UTC-5 is 2025-01-01 04:30 UTC.
  sys_seconds instant = sys_days(2025y / 1 / 1) + hours(4) + minutes(30);
  // DateOf reads the day in the Time's own offset: 04:30 UTC is still the 31st at UTC-5 but the
  // 1st at UTC or +14, and a nanosecond fraction never carries a time into the next day.
  const std::pair<Time, Date> cases[] = {
      {At(instant, Zone::Fixed("EST", -5 * 3600)), {2024, 12, 31}},
      {At(instant, Zone::UTC()), {2025, 1, 1}},
      {At(instant, Zone::Fixed("", 14 * 3600)), {2025, 1, 1}},
      {At(sys_seconds(sys_days(2024y / 3 / 1)) - seconds(1), Zone::UTC(), 999999999), {2024, 2, 29}},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(DateOf(t), want) << FormatRFC3339(t);
  LocalZone zone(kNewYork);
  EXPECT_EQ(DateOf(At(instant, Zone::Local())), (Date{2024, 12, 31}));
}

TEST(Date, In) {
  Date d{2024, 3, 5};
  // In builds midnight of the date in the zone, so at +01:00 the same date starts one UTC hour
  // earlier.
  Time utc = d.In(Zone::UTC());
  EXPECT_EQ(FormatRFC3339(utc), "2024-03-05T00:00:00Z");
  EXPECT_EQ(FormatRFC3339(d.In(Zone::Fixed("CET", 3600))), "2024-03-05T00:00:00+01:00");
  EXPECT_EQ(d.In(Zone::Fixed("CET", 3600)).utc, utc.utc - hours(1));
  EXPECT_EQ(FormatRFC3339((Date{2024, 2, 30}).In(Zone::UTC())), "2024-03-01T00:00:00Z");  // rolls over
  LocalZone zone(kNewYork);
  // Local offset and abbreviation follow the rules in force on that date, EST in March before the
  // change and EDT in July; a month of 13 rolls over first.
  Time winter = d.In(Zone::Local());
  EXPECT_EQ(FormatRFC3339(winter), "2024-03-05T00:00:00-05:00");
  EXPECT_EQ(winter.zone, "EST");
  Time summer = (Date{2024, 7, 4}).In(Zone::Local());
  EXPECT_EQ(FormatRFC3339(summer), "2024-07-04T00:00:00-04:00");
  EXPECT_EQ(summer.zone, "EDT");
  EXPECT_EQ(FormatRFC3339((Date{2024, 13, 1}).In(Zone::Local())), "2025-01-01T00:00:00-05:00");
}

}  // namespace
}  // namespace tessaro::dates
