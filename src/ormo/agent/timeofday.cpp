#include "ormo/agent/timeofday.h"

#include "base/format.h"

namespace tessaro::ormo::agent {

namespace {

constexpr std::int64_t kSecondsPerDay = 24 * 3600;

bool TwoDigits(std::string_view s, size_t pos, int& out) {
  if (pos + 2 > s.size() || s[pos] < '0' || s[pos] > '9' || s[pos + 1] < '0' || s[pos + 1] > '9') return false;
  out = (s[pos] - '0') * 10 + (s[pos + 1] - '0');
  return true;
}

// Checks the parts of a time of day; an empty text when they are one.
std::string OutOfRange(int hour, int minute, int second) {
  if (hour > 23) return "hour out of range";
  if (minute > 59) return "minute out of range";
  if (second > 59) return "second out of range";
  return "";
}

Time FromParts(int hour, int minute, int second) { return Time{hour * 10000 + minute * 100 + second}; }

base::Error ParseError(std::string_view text, std::string_view why) {
  return base::Wrap("time.parse", base::Errorf("parsing time %q: %s", text, why));
}

}  // namespace

std::string Time::String() const { return std::to_string(value); }

base::Result<Time> Time::Add(std::chrono::nanoseconds d) const {
  // The value as six digits HHMMSS, as a time before ten keeps its zero.
  std::string digits = "000000" + std::to_string(value);
  digits = digits.substr(digits.size() - 6);
  int hour = 0, minute = 0, second = 0;
  if (!TwoDigits(digits, 0, hour) || !TwoDigits(digits, 2, minute) || !TwoDigits(digits, 4, second)) {
    return base::Fail(ParseError(digits, "want HHMMSS"));
  }
  if (std::string why = OutOfRange(hour, minute, second); !why.empty()) return base::Fail(ParseError(digits, why));

  // Work in nanoseconds of the day, reduced first so nothing overflows, and
  // floor to whole seconds so a negative fraction goes back a second.
  constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  constexpr std::int64_t kNanosPerDay = kSecondsPerDay * kNanosPerSecond;
  std::int64_t start = (std::int64_t{hour} * 3600 + minute * 60 + second) * kNanosPerSecond;
  std::int64_t nanos = (start + d.count() % kNanosPerDay) % kNanosPerDay;
  if (nanos < 0) nanos += kNanosPerDay;
  std::int64_t secs = nanos / kNanosPerSecond;
  return FromParts(static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
}

base::Result<Time> ParseTime(std::string_view text) {
  // One or two digits of hour, then ":MM:SS" exactly.
  size_t colon = text.find(':');
  if (colon != 1 && colon != 2) return base::Fail(ParseError(text, "want H:MM:SS or HH:MM:SS"));
  int hour = 0, minute = 0, second = 0;
  bool ok = text[0] >= '0' && text[0] <= '9';
  if (ok && colon == 2) ok = TwoDigits(text, 0, hour);
  if (ok && colon == 1) hour = text[0] - '0';
  ok = ok && text.size() == colon + 6 && TwoDigits(text, colon + 1, minute) && text[colon + 3] == ':' &&
       TwoDigits(text, colon + 4, second);
  if (!ok) return base::Fail(ParseError(text, "want H:MM:SS or HH:MM:SS"));
  if (std::string why = OutOfRange(hour, minute, second); !why.empty()) return base::Fail(ParseError(text, why));
  return FromParts(hour, minute, second);
}

}  // namespace tessaro::ormo::agent
