#pragma once
// The weekday sets and sub-day intervals of SQL Server Agent schedules.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tessaro::ormo::agent {

/// Weekday bits of a weekly schedule's freq_interval.
inline constexpr std::int64_t DaysSunday = 1;
inline constexpr std::int64_t DaysMonday = 2;
inline constexpr std::int64_t DaysTuesday = 4;
inline constexpr std::int64_t DaysWednesday = 8;
inline constexpr std::int64_t DaysThursday = 16;
inline constexpr std::int64_t DaysFriday = 32;
inline constexpr std::int64_t DaysSaturday = 64;

/// Sub-day units of a schedule's freq_subday_type.
inline constexpr std::int64_t IntervalSeconds = 2;
inline constexpr std::int64_t IntervalMinutes = 4;
inline constexpr std::int64_t IntervalHours = 8;

/// The weekday mask of day names: each entry, lower-cased and trimmed, must
/// begin with the first two letters of a day ("su", "mo" ... "sa"); a day
/// named twice counts once. At the first other entry the mask built so far
/// comes back with the error "invalid day: '<entry>'" (the entry as given).
/// An empty list is mask 0.
base::WithError<std::int64_t> ParseDays(const std::vector<std::string>& days);

/// A sub-day interval: the unit of freq_subday_type and the count of
/// freq_subday_interval.
struct Interval {
  std::int64_t unit = 0;
  std::int64_t count = 0;
};

/// Reads decimal digits followed directly by "h", "m" or "s" and nothing
/// else (no blanks, sign or upper case); anything else, and counts too big
/// for 64 bits, fail with "interval: got: '<text>'; want 1h, 3m, 10s, etc".
base::Result<Interval> ParseInterval(std::string_view text);

}  // namespace tessaro::ormo::agent
