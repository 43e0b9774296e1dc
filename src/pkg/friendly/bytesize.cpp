/*
 * Converts between byte counts and text using one table of units in powers of 1024. ParseSize
 * splits text into leading digits and a unit name found by lookupUnit. Format divides by a given
 * or fitting unit and prints the quotient with the caller's format.
 */
#include "pkg/friendly/bytesize.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/format.h"
#include "base/utf8.h"

namespace tessaro::friendly {
namespace {

struct Unit {
  std::int64_t bytes;
  std::string_view shortName, longName;
};

// Each unit is 1024 times the one before; EB, 2^60, is the last power of 1024 below 2^63.
constexpr std::array<Unit, 7> kUnits = {{
    {1, "B", "byte"},
    {1LL << 10, "KB", "kilobyte"},
    {1LL << 20, "MB", "megabyte"},
    {1LL << 30, "GB", "gigabyte"},
    {1LL << 40, "TB", "terabyte"},
    {1LL << 50, "PB", "petabyte"},
    {1LL << 60, "EB", "exabyte"},
}};

// The unit whose short name, long name or plural long name is key (given
// upper-cased).
std::optional<Unit> lookupUnit(std::string_view key) {
  for (const Unit& u : kUnits) {
    std::string longName = base::Upper(u.longName);
    if (key == u.shortName || key == longName || key == longName + "S") return u;
  }
  return std::nullopt;
}

Unit fittingUnit(std::int64_t bytes) {
  // Searches from EB down to MB, so 3 GB picks GB.
  for (size_t i = kUnits.size() - 1; i >= 2; --i)
    if (bytes >= kUnits[i].bytes) return kUnits[i];
  // Below 1 MB, counts under 1024 show in B, zero and negatives included, and the rest in KB.
  return bytes < 1024 ? kUnits[0] : kUnits[1];
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

base::Result<ByteSize> ParseSize(std::string_view text) {
  std::string s = base::TrimSpace(text);
  size_t i = 0;
  while (i < s.size() && isDigit(s[i])) ++i;
  // Reached both for an empty text and for digits with no unit.
  if (i == s.size()) return base::Fail(base::New("unrecognized size suffix"));
  // The number is the leading digits alone, so "1.5GB" looks up the unit ".5GB" and fails.
  std::string number = base::TrimSpace(std::string_view(s).substr(0, i));
  std::string unitText = base::TrimSpace(std::string_view(s).substr(i));
  std::optional<Unit> unit = lookupUnit(base::Upper(unitText));
  if (!unit) return base::Fail(base::New("unrecognized size suffix " + unitText));
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Only here is an empty number caught, so "KB" fails after its unit was found.
  if (number.empty() || ec == std::errc::invalid_argument || end != number.data() + number.size())
    return base::Fail(base::Errorf("parsing number %q: invalid syntax", number));
  // "8EB" is exactly 2^63 and fails the check below, while "7EB" fits.
  double bytes = std::trunc(value * static_cast<double>(unit->bytes));
  // 2^63 is the first double that no signed 64-bit count can hold.
  if (ec == std::errc::result_out_of_range || !(bytes < 9223372036854775808.0))
    return base::Fail(base::New("size out of range: " + s));
  return ByteSize(static_cast<std::int64_t>(bytes));
}

std::string ByteSize::Format(std::string_view numberFormat, std::string_view unit, UnitNames names) const {
  Unit u{};
  if (!unit.empty()) {
    std::optional<Unit> found = lookupUnit(base::Upper(unit));
    if (!found) return "unrecognized unit: " + std::string(unit);
    u = *found;
  } else {
    u = fittingUnit(bytes_);
  }
  double value = static_cast<double>(bytes_) / static_cast<double>(u.bytes);
  std::string number = base::Sprintf(numberFormat, value);
  if (names == UnitNames::Short) return number + std::string(u.shortName);
  std::string shown = base::TrimSpace(number);
  double back = std::strtod(shown.c_str(), nullptr);
  // The plural "s" is added unless the printed number reads as 1 or not above 0: 1536 bytes in KB
  // with "%.1f" gives "1.5kilobytes", and 1024 gives "1.0kilobyte".
  return number + std::string(u.longName) + (back > 0 && back != 1 ? "s" : "");
}

// 1536 bytes are 1.5 KB, printed whole as "2KB".
std::string ByteSize::String() const { return Format("%.0f", "", UnitNames::Short); }

base::Error ByteSize::Set(std::string_view text) {
  base::Result<ByteSize> r = ParseSize(text);
  if (!r) return r.error();
  *this = *r;
  return {};
}

base::Error ByteSize::UnmarshalText(std::string_view bytes) { return Set(bytes); }

}  // namespace tessaro::friendly
