#pragma once
// Calendar arithmetic shared by the date and time files of this package.

#include <chrono>
#include <string>
#include <string_view>

#include "pkg/dates/date.h"

namespace tessaro::dates::civil {

/// Midnight UTC of year, month and day, out-of-range parts rolled over.
std::chrono::sys_days Midnight(int year, int month, int day);

/// The calendar date of a day.
Date FromDays(std::chrono::sys_days days);

/// Reads exactly n decimal digits at s[pos...] into out; false otherwise.
bool Digits(std::string_view s, size_t pos, size_t n, int& out);

/// Reads "YYYY-MM-DD" from the start of s into out. Returns an empty text on
/// success, or why it failed ("month out of range").
std::string ReadDate(std::string_view s, Date& out);

}  // namespace tessaro::dates::civil
