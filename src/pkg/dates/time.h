#pragma once
// Points in time that keep the UTC offset they were recorded in, with the
// RFC 3339 text forms that files and version lines use. The standard library
// here has no time-zone database; the machine's local zone is read through
// the C library (TZ and /etc/localtime).

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::dates {

/// A time zone: the machine's local zone, or a fixed offset with an
/// abbreviation ("UTC", "CET", or empty when only the offset is known).
struct Zone {
  enum class Kind { Fixed, Local };
  Kind kind = Kind::Fixed;
  int offset = 0;          // seconds east of UTC (fixed zones)
  std::string name = "UTC";

  static Zone UTC() { return {}; }
  static Zone Local() { return {Kind::Local, 0, ""}; }
  static Zone Fixed(std::string name, int offsetSeconds) { return {Kind::Fixed, offsetSeconds, std::move(name)}; }
};

/// A point in time seen in a zone: the instant (whole seconds since the
/// Unix epoch, UTC, and the nanoseconds within that second; years 1 to 9999
/// and beyond fit), the offset from UTC in force there and then, and the
/// zone's abbreviation (empty when unknown).
struct Time {
  std::chrono::sys_seconds utc{};
  int nanos = 0;   // 0 to 999999999
  int offset = 0;  // seconds east of UTC
  std::string zone = "UTC";

  /// The clock reading in the time's own zone, to the second.
  std::chrono::local_seconds Wall() const;
  /// The time rounded to the nearest whole second, halves rounding up.
  Time RoundSecond() const;
  /// Comparisons of the instants alone, whatever the zones.
  bool Before(const Time& other) const;
  bool After(const Time& other) const { return other.Before(*this); }
  bool Equal(const Time& other) const { return utc == other.utc && nanos == other.nanos; }

  friend bool operator==(const Time&, const Time&) = default;
};

/// The instant of whole seconds s and nanos seen in zone: for the local
/// zone, with the offset and abbreviation in force then.
Time At(std::chrono::sys_seconds s, const Zone& zone, int nanos = 0);

/// A clock reading seen in zone.
Time At(std::chrono::system_clock::time_point t, const Zone& zone);

/// The current time on the local clock.
Time Now();

/// Whether FormatRFC3339 writes fractions of a second.
enum class Fraction { None, Trimmed };

/// "YYYY-MM-DDTHH:MM:SS" in the time's own zone, then "Z" for a zero offset
/// or the offset as ±hh:mm. Fraction::None drops any fraction (RoundSecond
/// first to get the nearest second); Trimmed writes it only when not zero,
/// without trailing zeros.
std::string FormatRFC3339(const Time& t, Fraction fraction = Fraction::None);

/// An offset in seconds as a sign, two digits of hours, an optional colon
/// and two digits of minutes: "+01:00", "-0500".
enum class OffsetColon { No, Yes };
std::string FormatOffset(int offsetSeconds, OffsetColon colon);

/// Reads RFC 3339: "YYYY-MM-DDTHH:MM:SS", an optional fraction, and "Z" or
/// ±hh:mm. "Z" gives the zone "UTC"; an offset takes the local zone's
/// abbreviation when the local zone had that offset then, else none.
base::Result<Time> ParseRFC3339(std::string_view text);

}  // namespace tessaro::dates
