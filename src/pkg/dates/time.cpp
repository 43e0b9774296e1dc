/*
 * Implements Time as a UTC instant with nanoseconds, plus the offset and abbreviation it was seen
 * with. At and Now fill these in, asking the C library through local for local-zone offsets. Wall
 * adds the offset back for display, and the RFC 3339 reader and writer convert to and from text,
 * with civil reading the date part.
 */
#include "pkg/dates/time.h"

#include <ctime>

#include "base/format.h"
#include "pkg/dates/civil.h"
#include "pkg/dates/date.h"

namespace tessaro::dates {

using namespace std::chrono;

namespace {

constexpr int kNanosPerSecond = 1000000000;

// The offset and abbreviation of the local zone at an instant.
Time local(sys_seconds s, int nanos) {
  std::time_t t = static_cast<std::time_t>(s.time_since_epoch().count());
  std::tm tm{};
  // When the C library cannot convert the instant, the time falls back to UTC with a zero offset.
  if (localtime_r(&t, &tm) == nullptr) return {s, nanos, 0, "UTC"};
  return {s, nanos, static_cast<int>(tm.tm_gmtoff), tm.tm_zone ? tm.tm_zone : ""};
}

}  // namespace

local_seconds Time::Wall() const { return local_seconds(utc.time_since_epoch()) + seconds(offset); }

Time Time::RoundSecond() const {
  Time out = *this;
  // nanos is below 10^9, so doubling it stays within int; exactly 500000000 rounds up.
  if (nanos * 2 >= kNanosPerSecond) out.utc += seconds(1);
  out.nanos = 0;
  return out;
}

bool Time::Before(const Time& other) const {
  return utc != other.utc ? utc < other.utc : nanos < other.nanos;
}

Time At(sys_seconds s, const Zone& zone, int nanos) {
  if (zone.kind == Zone::Kind::Local) return local(s, nanos);
  return {s, nanos, zone.offset, zone.name};
}

Time At(system_clock::time_point t, const Zone& zone) {
  sys_seconds s = floor<seconds>(t);
  // floor, not truncation, keeps nanos in 0..999999999 for times before the epoch.
  return At(s, zone, static_cast<int>(duration_cast<nanoseconds>(t - s).count()));
}

Time Now() { return At(system_clock::now(), Zone::Local()); }

std::string FormatOffset(int offsetSeconds, OffsetColon colon) {
  char sign = offsetSeconds < 0 ? '-' : '+';
  // Seconds past a whole minute are dropped: 5430 seconds, which is 90.5 minutes, gives "+01:30".
  int minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  return base::Sprintf(colon == OffsetColon::Yes ? "%c%02d:%02d" : "%c%02d%02d", sign, minutes / 60, minutes % 60);
}

std::string FormatRFC3339(const Time& t, Fraction fraction) {
  local_seconds wall = t.Wall();
  Date d = DateOf(t);
  // Subtracting the day's floor leaves the time of day in the time's own zone.
  hh_mm_ss<seconds> clock(wall - floor<days>(wall));
  std::string out = base::Sprintf("%04d-%02d-%02dT%02d:%02d:%02d", d.Year, d.Month, d.Day, clock.hours().count(),
                                  clock.minutes().count(), clock.seconds().count());
  if (fraction == Fraction::Trimmed && t.nanos != 0) {
    std::string digits = base::Sprintf("%09d", t.nanos);
    // Nanos 120000000 prints as "120000000" and trims to ".12".
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  out += t.offset == 0 ? "Z" : FormatOffset(t.offset, OffsetColon::Yes);
  return out;
}

base::Result<Time> ParseRFC3339(std::string_view text) {
  auto fail = [&](std::string_view why) { return base::Fail(base::Errorf("parsing time %q: %s", text, why)); };
  Date d;
  if (std::string why = civil::ReadDate(text, d); !why.empty()) return fail(why);
  int hour = 0, minute = 0, second = 0;
  if (text.size() < 19 || text[10] != 'T' || !civil::Digits(text, 11, 2, hour) || text[13] != ':' ||
      !civil::Digits(text, 14, 2, minute) || text[16] != ':' || !civil::Digits(text, 17, 2, second))
    return fail("want YYYY-MM-DDTHH:MM:SS and a zone");
  if (hour > 23 || minute > 59 || second > 59) return fail("time of day out of range");
  size_t pos = 19;
  int nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    // Digits past the ninth are read and dropped.
    size_t start = ++pos;
    // scale counts the nanosecond places still to fill.
    int scale = 9;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      if (scale > 0) {
        nanos = nanos * 10 + (text[pos] - '0');
        --scale;
      }
    }
    if (pos == start) return fail("want digits after the decimal point");
    // Pads to nanoseconds: ".5" read 5 with eight places left, giving 500000000.
    for (; scale > 0; --scale) nanos *= 10;
  }
  std::string_view zone = text.substr(pos);
  int offset = 0;
  if (zone != "Z") {
    int oh = 0, om = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !civil::Digits(zone, 1, 2, oh) || zone[3] != ':' ||
        !civil::Digits(zone, 4, 2, om))
      return fail("want Z or a zone offset as +hh:mm");
    if (oh > 23 || om > 59) return fail("zone offset out of range");
    // "-05:30" gives -19800 seconds.
    offset = (zone[0] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
  }
  // Subtracting the offset turns the written clock time into UTC: 10:00 at -05:30 is 15:30 UTC.
  sys_seconds utc = sys_seconds(civil::Midnight(d.Year, d.Month, d.Day)) + hours(hour) + minutes(minute) +
                    seconds(second) - seconds(offset);
  if (zone == "Z") return Time{utc, nanos, 0, "UTC"};
  Time here = local(utc, nanos);
  // An explicit "+00:00" also comes here. It keeps offset zero but takes a name only when the
  // local zone was at offset zero then.
  return Time{utc, nanos, offset, here.offset == offset ? here.zone : ""};
}

}  // namespace tessaro::dates
