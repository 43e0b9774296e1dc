#pragma once
// The short text of an elapsed time used in summary lines ("1m1s", "250ms").

#include <cstdint>
#include <string>

namespace tessaro::friendly {

/// The elapsed time of nanoseconds in its largest units: "0s"; whole
/// microseconds below a millisecond (and for every negative time, as
/// "-5µs"); whole milliseconds below a second; otherwise the first two
/// non-zero parts of days, hours, minutes and seconds ("1h1m", "1d1m"),
/// smaller parts dropped without rounding.
std::string Duration(std::int64_t nanoseconds);

}  // namespace tessaro::friendly
