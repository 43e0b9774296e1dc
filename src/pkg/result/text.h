#pragma once
// The texts that result tables show for their values.

#include <string>
#include <string_view>
#include <vector>

#include "pkg/dates/time.h"
#include "pkg/result/value.h"

namespace tessaro::result {

/// A row of texts, as both outputs take it.
using TextRow = std::vector<std::string>;

/// The text of a value: the null text for NULL; a text unchanged; bytes as
/// "0x" and two upper-case hex digits each; a time by TimeText; integers in
/// decimal; "true" or "false"; a date as YYYY-MM-DD; a floating-point
/// number by FloatText.
std::string ValueText(const Value& v, std::string_view null);

/// The date as YYYY-MM-DD, then, unless the time of day is midnight, a
/// blank and HH:MM:SS (fractions are cut), then, unless the zone is named
/// UTC, a blank and the offset as a sign and four digits (+0100).
std::string TimeText(const dates::Time& t);

/// The shortest decimal text that reads back as v, in exponent form
/// (1.2345675e+06, 1e-05) when the decimal exponent is below -4 or at
/// least 6; NaN, +Inf and -Inf for the values that are not numbers.
std::string FloatText(double v);

/// Every value of every row as text (ValueText with null).
std::vector<TextRow> InterfaceToString(const std::vector<Row>& rows, std::string_view null);

}  // namespace tessaro::result
