// Filling a schedule's frequency from its type, interval and days.

#include <gtest/gtest.h>

#include "ormo/agent/schedule.h"

namespace tessaro::ormo::agent {
namespace {

using Days = std::optional<std::vector<std::string>>;
using Text = std::optional<std::string>;
using Type = std::optional<std::int64_t>;

struct FrequencyCase {
  const char* label;
  Type frequency;
  Text interval;
  Days days;
  const char* error;  // empty for success
  // Expected type, interval, sub-day type, sub-day interval, recurrence.
  std::int64_t type, freq_interval, subday_type, subday_interval, recurrence;
};

TEST(SetFrequency, Table) {
  const std::vector<FrequencyCase> cases = {
      // "once" only sets the type; the other fields keep the sentinel 7.
      {"once", 1, "15m", Days{{"mo"}}, "", 1, 7, 7, 7, 7},
      {"daily", 4, {}, {}, "", 4, 1, 1, 0, 7},
      {"daily every 15m", 4, "15m", {}, "", 4, 1, 4, 15, 7},
      {"daily ignores days", 4, "2h", Days{{"x"}}, "", 4, 1, 8, 2, 7},
      {"daily no minimum", 4, "0s", {}, "", 4, 1, 2, 0, 7},
      {"daily bad interval", 4, "15 m", {}, "interval: got: '15 m'; want 1h, 3m, 10s, etc", 4, 1, 1, 0, 7},
      {"weekly mo fr", 8, {}, Days{{"mo", "fr"}}, "", 8, 34, 1, 0, 1},
      {"weekly with interval", 8, "10s", Days{{"Sunday", " sat "}}, "", 8, 65, 2, 10, 1},
      {"weekly empty days", 8, {}, Days{std::vector<std::string>{}}, "", 8, 0, 1, 0, 1},
      {"weekly no days", 8, "1h", {}, "days is required for weekly schedules", 8, 7, 1, 0, 1},
      {"weekly bad day", 8, {}, Days{{"mo", "x"}}, "invalid day: 'x'", 8, 2, 1, 0, 1},
      {"missing", {}, {}, {}, "frequency is required", 7, 7, 7, 7, 7},
      {"another type", 16, {}, {}, "unknown frequency type: 16", 7, 7, 7, 7, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    JobSchedule s = NewJobSchedule(nullptr);
    s.FreqType = s.FreqInterval = s.FreqSubdayType = s.FreqSubdayInterval = s.FreqRecurrenceFactor = 7;
    base::Error err = s.SetFrequency(c.frequency, c.interval, c.days);
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(s.FreqType, c.type);
    EXPECT_EQ(s.FreqInterval, c.freq_interval);
    EXPECT_EQ(s.FreqSubdayType, c.subday_type);
    EXPECT_EQ(s.FreqSubdayInterval, c.subday_interval);
    EXPECT_EQ(s.FreqRecurrenceFactor, c.recurrence);
    // The dates, times and owner are never touched.
    EXPECT_EQ(s.StartDate.value, 20200720);
    EXPECT_EQ(s.EndDate.value, 99991231);
    EXPECT_EQ(s.EndTime.value, 235959);
    EXPECT_EQ(s.Owner, "sa");
  }
}

TEST(SameStartDate, Table) {
  struct Case {
    std::int64_t type, desired, stored, written;
    bool same;
  } cases[] = {
      {4, 20200720, 20200720, 20240102, true},   // as given
      {4, 20200720, 20240102, 20240102, false},  // daily: a start date is kept as given
      {1, 19900101, 20240102, 20240102, false},  // once: the day it runs
      {8, 20200720, 20240102, 20240102, true},   // weekly: the past day was replaced by the day it was made
      {16, 19900101, 20240102, 20240102, true},  // monthly
      {32, 19900101, 20230101, 20240102, true},  // both days have passed
      {8, 20200720, 20300101, 20240102, false},  // still to come: it starts later than asked
      {8, 20310101, 20240102, 20240102, false},  // asked to start later
      {8, 20200720, 20240102, 0, false},         // the day it was written is not known
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameStartDate(c.type, Date{c.desired}, Date{c.stored}, Date{c.written}), c.same)
        << c.type << " " << c.desired << " " << c.stored << " " << c.written;
}

TEST(NewJobSchedule, StartingValues) {
  JobSchedule s = NewJobSchedule(nullptr);
  EXPECT_EQ(s.Owner, "sa");
  EXPECT_EQ(s.StartDate.value, 20200720);
  EXPECT_EQ(s.EndDate.value, 99991231);
  EXPECT_EQ(s.StartTime.value, 0);
  EXPECT_EQ(s.EndTime.value, 235959);
  EXPECT_FALSE(s.Exists);
  EXPECT_EQ(s.FreqType, 0);
  EXPECT_EQ(s.Name, "");
}

}  // namespace
}  // namespace tessaro::ormo::agent
