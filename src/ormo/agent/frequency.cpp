/*
 * Parses user-written schedule pieces into SQL Server Agent values: day names into a weekday bit
 * mask, and strings like "15m" into a sub-day unit and count.
 */
#include "ormo/agent/frequency.h"

#include <array>
#include <charconv>
#include <utility>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::ormo::agent {

base::WithError<std::int64_t> ParseDays(const std::vector<std::string>& days) {
  static constexpr std::array<std::pair<std::string_view, std::int64_t>, 7> kDays = {{
      {"su", DaysSunday},
      {"mo", DaysMonday},
      {"tu", DaysTuesday},
      {"we", DaysWednesday},
      {"th", DaysThursday},
      {"fr", DaysFriday},
      {"sa", DaysSaturday},
  }};
  base::WithError<std::int64_t> out;
  for (const std::string& entry : days) {
    std::string day = base::TrimSpace(base::Lower(entry));
    std::int64_t bit = 0;
    for (const auto& [prefix, value] : kDays) {
      // Only the two-letter prefix is checked, so "Monday", "mon" and "mo" all give DaysMonday.
      if (day.starts_with(prefix)) bit = value;
    }
    if (bit == 0) {
      out.err = base::Errorf("invalid day: '%s'", entry);
      return out;
    }
    // OR-ing makes repeats harmless: "mo" and "Monday" together give 2.
    out.value |= bit;
  }
  return out;
}

base::Result<Interval> ParseInterval(std::string_view text) {
  auto fail = [&] { return base::Fail(base::Errorf("interval: got: '%s'; want 1h, 3m, 10s, etc", text)); };
  // Needs at least one digit plus the unit letter, so "h" alone fails.
  if (text.size() < 2) return fail();
  std::string_view digits = text.substr(0, text.size() - 1);
  // Checked up front so from_chars, which would take a leading minus, never sees a sign.
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return fail();
  Interval iv;
  switch (text.back()) {
    case 'h':
      iv.unit = IntervalHours;
      break;
    case 'm':
      iv.unit = IntervalMinutes;
      break;
    case 's':
      iv.unit = IntervalSeconds;
      break;
    default:
      return fail();
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), iv.count);
  // Counts beyond 64 bits fail here; "90m" gives unit 4, count 90.
  if (ec != std::errc() || end != digits.data() + digits.size()) return fail();
  return iv;
}

}  // namespace tessaro::ormo::agent
