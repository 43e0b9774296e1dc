#pragma once
// Calendar dates without a time of day or a time zone.

#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "pkg/dates/time.h"

namespace tessaro::dates {

/// A calendar date. The zero value (0, 0, 0) is what a failed parse leaves.
/// Day arithmetic works on midnight UTC of the date, so no daylight-saving
/// change can shift a day; out-of-range months and days roll over as
/// calendar arithmetic does (month 13 is January of the next year). Years
/// are those of std::chrono::year (-32767 to 32767).
struct Date {
  int Year = 0;
  int Month = 0;
  int Day = 0;

  /// "YYYY-MM-DD": at least four digits of year, two of month and day.
  std::string String() const;
  /// The text form; never fails.
  std::string MarshalText() const { return String(); }
  /// Parses text with ParseDate; on failure the date becomes the zero date
  /// and the error is returned.
  base::Error UnmarshalText(std::string_view text);

  /// True when the date names a real calendar day (no rolling over).
  bool IsValid() const;
  /// Midnight of the date in zone.
  Time In(const Zone& zone) const;
  /// The date n days later (n may be negative).
  Date AddDays(int n) const;
  /// Whole days from other to this date; negative when other is later.
  int DaysSince(const Date& other) const;
  /// Strictly earlier / later, comparing year, then month, then day.
  bool Before(const Date& other) const;
  bool After(const Date& other) const { return other.Before(*this); }
  /// The Sunday on or before the date, and the Saturday on or after it.
  Date WeekStart() const;
  Date WeekEnd() const;
  /// (WeekStart, WeekEnd).
  std::pair<Date, Date> Week() const { return {WeekStart(), WeekEnd()}; }

  friend bool operator==(const Date&, const Date&) = default;
};

/// The date of t as read on a clock in t's own zone.
Date DateOf(const Time& t);

/// Reads "YYYY-MM-DD" (exactly four, two and two digits) naming a real day;
/// anything else fails, with the zero date.
base::Result<Date> ParseDate(std::string_view text);

}  // namespace tessaro::dates
