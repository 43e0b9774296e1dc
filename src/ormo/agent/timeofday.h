#pragma once
// Times of day as SQL Server Agent stores them: hhmmss in one integer.

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::ormo::agent {

/// A time of day as hour * 10000 + minute * 100 + second: 0 is midnight,
/// 235959 the last second of the day; the form of a schedule's
/// active_start_time and active_end_time.
struct Time {
  std::int64_t value = 0;

  /// The value in decimal without leading zeros (08:30:00 is "83000").
  std::string String() const;

  /// The time of day that lies d after this one, wrapping past midnight in
  /// either direction; fractions of a second are dropped. A value that is
  /// no time of day (such as 246000) fails wrapped "time.parse".
  base::Result<Time> Add(std::chrono::nanoseconds d) const;

  friend constexpr auto operator<=>(const Time&, const Time&) = default;
};

/// Reads a time of day on the 24-hour clock as H:MM:SS or HH:MM:SS (hour 0
/// to 23, minutes and seconds two digits each); anything else fails wrapped
/// "time.parse".
base::Result<Time> ParseTime(std::string_view text);

}  // namespace tessaro::ormo::agent
