/*
 * Checks ValueText, which renders one result value as display text with a caller-chosen text for
 * NULL, and InterfaceToString, which does so for every cell of every row. The cases fix each
 * format: date-times, bytes as 0x with upper-case hex, floats in their shortest form, truth
 * values, integers and plain text.
 */
#include "pkg/result/text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tessaro::result {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// 2024-03-05 at the time of day in UTC, as a date-time read from a server.
Value utc(nanoseconds timeOfDay) {
  // Whole seconds go into the instant and the rest is passed as nanoseconds, so 9.997s keeps
  // 997000000 ns, which the output then cuts off.
  auto secs = floor<seconds>(timeOfDay);
  return dates::At(sys_days(year(2024) / 3 / 5) + secs, dates::Zone::UTC(), static_cast<int>((timeOfDay - secs).count()));
}

// 14:07:09 local on 2024-03-05 in a zone east of UTC by offset seconds.
Value zoned(int offset, const char* zone) {
  sys_seconds wall = sys_days(year(2024) / 3 / 5) + 14h + 7min + 9s;
  // Subtracting the offset from the wall clock makes the zone's local time read 14:07:09.
  return dates::At(wall - seconds(offset), dates::Zone::Fixed(zone, offset));
}

// At 23:00 UTC on the 4th it is local midnight on the 5th at +0100, so only the date and offset
// print. A fixed zone at offset 0 still prints +0000; only the UTC zone drops it. Floats take
// exponent form from 1e+06 and below 1e-04, and 0.1f prints as its widened double.
TEST(TextTest, ValuesToText) {
  struct Case {
    const char* name;
    Value value;
    const char* want;
  } cases[] = {
      {"null", Value(), "<NULL>"},
      {"midnight utc", utc(0ns), "2024-03-05"},
      {"fraction cut", utc(14h + 7min + 9s + 997000us), "2024-03-05 14:07:09"},
      {"offset", zoned(3600, ""), "2024-03-05 14:07:09 +0100"},
      {"named zone", zoned(-5 * 3600, "EST"), "2024-03-05 14:07:09 -0500"},
      {"zero offset not named utc", zoned(0, ""), "2024-03-05 14:07:09 +0000"},
      {"midnight with offset", dates::At(sys_seconds(sys_days(year(2024) / 3 / 4) + 23h), dates::Zone::Fixed("", 3600)),
       "2024-03-05 +0100"},
      {"bytes", Value(Bytes{1, 171}), "0x01AB"},
      {"no bytes", Value(Bytes{}), "0x"},
      {"exponent from 6", Value(1234567.5), "1.2345675e+06"},
      {"fixed below 6", Value(123456.5), "123456.5"},
      {"small", Value(0.00001), "1e-05"},
      {"fixed from -4", Value(0.0001), "0.0001"},
      {"million", Value(1e6), "1e+06"},
      {"whole float", Value(100000.0), "100000"},
      {"huge", Value(1e21), "1e+21"},
      {"zero", Value(0.0), "0"},
      {"negative zero", Value(-0.0), "-0"},
      {"third", Value(1.0 / 3), "0.3333333333333333"},
      {"float32", Value(0.1f), "0.10000000149011612"},
      {"nan", Value(std::nan("")), "NaN"},
      {"infinity", Value(-std::numeric_limits<double>::infinity()), "-Inf"},
      {"true", Value(true), "true"},
      {"false", Value(false), "false"},
      {"integer", Value(-9223372036854775807LL - 1), "-9223372036854775808"},
      {"text", Value("as is <b>"), "as is <b>"},
      {"date", Value(dates::Date{2024, 3, 5}), "2024-03-05"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueText(c.value, "<NULL>"), c.want) << c.name;
}

TEST(TextTest, RowsOfTextsUseTheNullText) {
  std::vector<Row> rows = {{Value(1), Value()}, {}, {Value("x")}};
  auto texts = InterfaceToString(rows, "-");
  EXPECT_EQ(texts, (std::vector<TextRow>{{"1", "-"}, {}, {"x"}}));
}

}  // namespace
}  // namespace tessaro::result
