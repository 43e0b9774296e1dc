/*
 * Checks ParseDate, which accepts only a yyyy-mm-dd calendar date and keeps it as the decimal
 * number yyyymmdd. Refused input returns an error prefixed date.parse. Examples are 29 February
 * outside a leap year, 31 April, unpadded or unseparated fields, surrounding blanks and an empty
 * string.
 */
#include "ormo/agent/date.h"

#include <gtest/gtest.h>

namespace tessaro::ormo::agent {
namespace {

TEST(ParseDate, CalendarDatesOnly) {
  struct Case {
    std::string_view in;
    std::int64_t want;  // 0: refused
  } cases[] = {
      {"2020-07-20", 20200720}, {"2024-02-29", 20240229}, {"9999-12-31", 99991231}, {"1990-01-01", 19900101},
      {"2023-02-29", 0},        {"2020-7-20", 0},         {"20200720", 0},          {"2020-13-01", 0},
      {"2020-04-31", 0},        {"2020-07-20 ", 0},       {" 2020-07-20", 0},       {"", 0},
  };
  for (const auto& c : cases) {
    auto got = ParseDate(c.in);
    if (c.want == 0) {
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_TRUE(got.error().Message().starts_with("date.parse: ")) << got.error().Message();
    } else {
      ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error().Message();
      EXPECT_EQ(got->value, c.want) << c.in;
    }
  }
}

TEST(Date, PrintsInDecimal) {
  EXPECT_EQ(ParseDate("2020-07-20")->String(), "20200720");
  // DateZero is the earliest date and DateMax the latest; both print as eight digits.
  EXPECT_EQ(DateZero.String(), "19900101");
  EXPECT_EQ(DateMax.String(), "99991231");
  EXPECT_LT(DateZero, DateMax);
}

}  // namespace
}  // namespace tessaro::ormo::agent
