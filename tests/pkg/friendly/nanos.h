// Durations in nanoseconds, for the tables of the duration tests.
#pragma once

#include <cstdint>

namespace tessaro::friendly::nanos {

inline constexpr std::int64_t us = 1000, ms = 1000 * us, s = 1000 * ms, m = 60 * s, h = 60 * m, day = 24 * h;

}  // namespace tessaro::friendly::nanos
