#pragma once
// Calendar dates as SQL Server Agent stores them: yyyymmdd in one integer.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::ormo::agent {

/// A date as year * 10000 + month * 100 + day (2020-07-20 is 20200720), the
/// form of a schedule's active_start_date and active_end_date.
struct Date {
  std::int64_t value = 0;

  /// The value in decimal ("20200720").
  std::string String() const;

  friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

/// The start date of a schedule that names none, and the earliest the
/// Agent takes: an earlier one is refused.
inline constexpr Date DateZero{19900101};
/// The end date of a schedule that never ends, and the latest the Agent
/// takes.
inline constexpr Date DateMax{99991231};

/// Reads a date written exactly as YYYY-MM-DD naming a day that exists;
/// anything else fails with the calendar reader's error wrapped
/// "date.parse".
base::Result<Date> ParseDate(std::string_view text);

}  // namespace tessaro::ormo::agent
