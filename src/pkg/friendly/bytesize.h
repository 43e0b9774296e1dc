#pragma once
// Byte counts read from and shown as a number with a unit in powers of 1024
// ("10GB", "2 megabytes").

#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tessaro::friendly {

/// Whether ByteSize::Format writes short unit names ("KB") or long ones
/// ("kilobyte", with a plural "s").
enum class UnitNames { Short, Long };

/// A count of bytes. Converts from a plain integer; compares as one.
class ByteSize {
 public:
  constexpr ByteSize() = default;
  constexpr ByteSize(std::int64_t bytes) : bytes_(bytes) {}

  /// The byte count.
  constexpr std::int64_t Get() const { return bytes_; }

  /// The count in a unit, formatted with the printf-style numberFormat and
  /// followed directly by the unit's name. An empty unit picks the largest
  /// unit not above the count (B for zero and negative counts); a unit
  /// outside the table gives "unrecognized unit: " and the unit as the text.
  std::string Format(std::string_view numberFormat, std::string_view unit, UnitNames names) const;

  /// The count as a whole number of the largest fitting unit ("2KB").
  std::string String() const;

  /// The count in kilobytes, megabytes and 8 KB pages, truncated toward zero.
  constexpr std::int64_t Kilobytes() const { return bytes_ / 1024; }
  constexpr std::int64_t Megabytes() const { return bytes_ / 1048576; }
  constexpr std::int64_t Pages() const { return bytes_ / 8192; }

  /// Parses text with ParseSize and keeps the result only on success.
  base::Error Set(std::string_view text);
  base::Error UnmarshalText(std::string_view bytes);

  /// The value kind shown for flags of this type: "byte_size".
  static std::string_view Type() { return "byte_size"; }

  friend constexpr auto operator<=>(ByteSize, ByteSize) = default;

 private:
  std::int64_t bytes_ = 0;
};

/// Reads a byte size: digits, optional blanks, and a unit from the table (B,
/// KB ... EB, with long names such as "gigabytes"; any case). Fails with
/// "unrecognized size suffix" when there is no unit, "unrecognized size
/// suffix X" for an unknown unit X, the number reader's error for a missing
/// number, and "size out of range: TEXT" when the bytes do not fit 64 bits.
base::Result<ByteSize> ParseSize(std::string_view text);

/// mb megabytes as bytes. A count beyond what 64 bits hold gives the
/// largest (or, for a negative count, the smallest) byte size, so that
/// comparisons with it still come out right.
constexpr ByteSize FromMB(std::int64_t mb) {
  std::int64_t bytes = 0;
  if (__builtin_mul_overflow(mb, std::int64_t{1048576}, &bytes))
    return mb < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return bytes;
}

}  // namespace tessaro::friendly
