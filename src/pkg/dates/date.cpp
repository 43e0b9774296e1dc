/*
 * Implements Date by turning each date into its midnight UTC day count through civil, doing day
 * arithmetic on that count and turning it back; In hands local-zone midnights to the C library.
 */
#include "pkg/dates/date.h"

#include <ctime>

#include "base/format.h"
#include "pkg/dates/civil.h"

namespace tessaro::dates {

using namespace std::chrono;

namespace {

sys_days midnight(const Date& d) { return civil::Midnight(d.Year, d.Month, d.Day); }

}  // namespace

std::string Date::String() const { return base::Sprintf("%04d-%02d-%02d", Year, Month, Day); }

base::Error Date::UnmarshalText(std::string_view text) {
  base::Result<Date> r = ParseDate(text);
  *this = r.value_or(Date{});
  return r ? base::Error{} : r.error();
}

// Rolling over and reading back finds impossible days: February 30 becomes a day in March, which
// differs.
bool Date::IsValid() const { return civil::FromDays(midnight(*this)) == *this; }

Time Date::In(const Zone& zone) const {
  // Offset +3600 puts the date's midnight at 23:00 UTC of the day before.
  if (zone.kind == Zone::Kind::Fixed) return At(sys_seconds(midnight(*this)) - seconds(zone.offset), zone);
  // The C library finds the local offset in force at local midnight and
  // rolls out-of-range parts over itself.
  std::tm tm{};
  tm.tm_year = Year - 1900;
  tm.tm_mon = Month - 1;
  tm.tm_mday = Day;
  // -1 lets mktime decide whether daylight-saving time is in force.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  return At(sys_seconds(seconds(t)), zone);
}

Date Date::AddDays(int n) const { return civil::FromDays(midnight(*this) + days(n)); }

int Date::DaysSince(const Date& other) const {
  return static_cast<int>((midnight(*this) - midnight(other)).count());
}

bool Date::Before(const Date& other) const {
  if (Year != other.Year) return Year < other.Year;
  if (Month != other.Month) return Month < other.Month;
  return Day < other.Day;
}

Date Date::WeekStart() const {
  sys_days d = midnight(*this);
  // c_encoding counts Sunday as 0, so a Wednesday (3) steps back three days; WeekEnd steps 6 - 3
  // days forward to Saturday.
  return civil::FromDays(d - days(weekday(d).c_encoding()));
}

Date Date::WeekEnd() const {
  sys_days d = midnight(*this);
  return civil::FromDays(d + days(6 - weekday(d).c_encoding()));
}

// floor rounds toward the past, so wall times before 1970 still get their own date.
Date DateOf(const Time& t) { return civil::FromDays(sys_days(floor<days>(t.Wall()).time_since_epoch())); }

base::Result<Date> ParseDate(std::string_view text) {
  Date d;
  std::string why = civil::ReadDate(text, d);
  if (why.empty() && text.size() > 10) why = base::Sprintf("extra text %q", text.substr(10));
  if (!why.empty()) return base::Fail(base::Errorf("parsing date %q: %s", text, why));
  return d;
}

}  // namespace tessaro::dates
