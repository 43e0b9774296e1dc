/*
 * Calendar helpers shared by date and time code: Midnight and FromDays convert between dates and
 * UTC day counts, and Digits and ReadDate read the fixed-width "YYYY-MM-DD" prefix.
 */
#include "pkg/dates/civil.h"

namespace tessaro::dates::civil {

using namespace std::chrono;

sys_days Midnight(int year, int month, int day) {
  // Roll the month into the year first (month 13 is next January, month 0
  // last December), then count the days from the first of that month.
  long long m0 = static_cast<long long>(month) - 1;
  // Floor division sends negative months back a year: month 0 gives m0 -1, carry -1 and m 12,
  // which is December of the year before; month 13 gives carry 1 and m 1.
  long long carry = m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
  int y = static_cast<int>(year + carry);
  unsigned m = static_cast<unsigned>(m0 - carry * 12 + 1);
  // Days past the month's end roll on, and day 0 is the last day of the month before.
  return sys_days(std::chrono::year(y) / std::chrono::month(m) / 1) + days(static_cast<long long>(day) - 1);
}

Date FromDays(sys_days d) {
  year_month_day ymd(d);
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

std::string ReadDate(std::string_view s, Date& out) {
  Date d;
  if (!Digits(s, 0, 4, d.Year) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, d.Month) || s[7] != '-' ||
      !Digits(s, 8, 2, d.Day))
    return "want YYYY-MM-DD";
  if (d.Month < 1 || d.Month > 12) return "month out of range";
  if (!d.IsValid()) return "day out of range";
  out = d;
  return "";
}

}  // namespace tessaro::dates::civil
