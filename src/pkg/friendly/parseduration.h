#pragma once
// Reads duration texts as flags, settings and schedules write them: a
// sequence of decimal numbers, each with a unit, such as "90s", "1h30m",
// "1.5h" or "-2m3.5s".

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace tessaro::friendly {

/// The nanoseconds of text: an optional sign, then one or more decimal
/// numbers (with an optional fraction) each followed by a unit of h, m, s,
/// ms, us, µs or ns. "0" alone needs no unit. Fails with a message quoting
/// the text when it is empty, lacks a unit, names an unknown unit or does
/// not fit in 64 bits of nanoseconds.
base::Result<std::int64_t> ParseDuration(std::string_view text);

}  // namespace tessaro::friendly
