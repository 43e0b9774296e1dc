/*
 * Checks ByteSize, a signed 64-bit byte count with 1024-based units: parsing a count with a unit,
 * rounded and formatted text, whole-unit getters, MB conversion that stops at the int64 limits,
 * and setters that keep the old value on error.
 */
#include "pkg/friendly/bytesize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tessaro::friendly {
namespace {

// EB is 1024 to the sixth power, so 8EB is 2^63, one past the int64 maximum.
constexpr std::int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, EB = GB * 1024 * 1024 * 1024;

TEST(ParseSize, Accepts) {
  // Whitespace around the text and before the unit is ignored, units match in any case, long names
  // may be singular or plural, and leading zeros are allowed.
  const std::pair<const char*, std::int64_t> cases[] = {
      {"10GB", 10 * GB},
      {"10 gb", 10 * GB},
      {"10 gigabytes", 10 * GB},
      {"  10 Gigabyte\t", 10 * GB},
      {"0MB", 0},
      {"2 Megabytes", 2 * MB},
      {"512b", 512},
      {"1 byte", 1},
      {"3BYTES", 3},
      {"1kb", KB},
      {"1 kilobytes", KB},
      {"1TB", GB * 1024},
      {"1petabyte", GB * 1024 * 1024},
      {"7EB", 7 * EB},
      {"007KB", 7 * KB},
  };
  for (auto [text, want] : cases) {
    auto got = ParseSize(text);
    ASSERT_TRUE(got.has_value()) << text << ": " << got.error().Message();
    EXPECT_EQ(got->Get(), want) << text;
  }
}

TEST(ParseSize, Refuses) {
  // The leading digits are split off first and the rest must be a known unit, so 1.5GB reports
  // .5GB and -1GB, having no leading digit, reports all of itself; an empty number fails only once
  // the unit is known.
  const std::pair<const char*, const char*> cases[] = {
      {"1024", "unrecognized size suffix"},
      {"", "unrecognized size suffix"},
      {"   ", "unrecognized size suffix"},
      {"10XB", "unrecognized size suffix XB"},
      {"10 xb ", "unrecognized size suffix xb"},
      {"1.5GB", "unrecognized size suffix .5GB"},
      {"-1GB", "unrecognized size suffix -1GB"},
      {"GB", "parsing number \"\": invalid syntax"},
      {" megabytes", "parsing number \"\": invalid syntax"},
      // Byte counts beyond a signed 64-bit integer.
      {"8EB", "size out of range: 8EB"},
      {"9223372036854775807 KB", "size out of range: 9223372036854775807 KB"},
  };
  for (auto [text, want] : cases) {
    auto got = ParseSize(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().Message(), want) << text;
  }
  // Too many digits to parse at all still give the out-of-range message.
  std::string digits(400, '9');
  auto huge = ParseSize(digits + "B");
  ASSERT_FALSE(huge.has_value());
  EXPECT_TRUE(huge.error().Message().starts_with("size out of range: ")) << huge.error().Message();
}

TEST(ByteSize, String) {
  // String picks the largest unit not above the count and rounds half to even: 1.5 and 2.5 KB both
  // give 2KB, 3.5 KB gives 4KB, and MB-1 stays in KB as 1024KB. Negative counts print as bytes.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0B"},          {1023, "1023B"},      {1024, "1KB"},     {1536, "2KB"},
      {2560, "2KB"},      {3584, "4KB"},        {MB - 1, "1024KB"}, {MB, "1MB"},
      {10 * GB, "10GB"},  {GB * 1024, "1TB"},   {7 * EB, "7EB"},   {-5, "-5B"},
      {-5 * MB, "-5242880B"},
      {std::numeric_limits<std::int64_t>::max(), "8EB"},
  };
  for (auto [n, want] : cases) EXPECT_EQ(ByteSize(n).String(), want) << n;
}

TEST(ByteSize, Format) {
  struct Case {
    std::int64_t n;
    const char* format;
    const char* unit;
    UnitNames names;
    const char* want;
  };
  // An empty unit is chosen from the count; a given one may be short or long in any case, and
  // names picks how it prints. Format text after the number sits between number and unit, and an
  // unknown unit becomes the whole result.
  const Case cases[] = {
      {1536, "%.1f", "", UnitNames::Long, "1.5kilobytes"},
      {1024, "%.1f", "", UnitNames::Long, "1.0kilobyte"},
      {0, "%.1f", "", UnitNames::Long, "0.0byte"},
      {2, "%.0f", "", UnitNames::Long, "2bytes"},
      {1, "%.0f", "", UnitNames::Long, "1byte"},
      {1025, "%.0f", "", UnitNames::Long, "1kilobyte"},  // shown as 1, so singular
      {-2, "%.0f", "", UnitNames::Long, "-2byte"},
      {2048, "%.0f", "kb", UnitNames::Short, "2KB"},
      {2048, "%.0f", "kilobytes", UnitNames::Short, "2KB"},
      {GB, "%.0f", "MB", UnitNames::Short, "1024MB"},
      {GB, "%.0f", "mb", UnitNames::Long, "1024megabytes"},
      {512, "%.2f", "KB", UnitNames::Short, "0.50KB"},
      {2048, "%.0f ", "KB", UnitNames::Long, "2 kilobytes"},
      {2048, "%.0f", "XB", UnitNames::Short, "unrecognized unit: XB"},
      {2048, "%.0f", "xb", UnitNames::Long, "unrecognized unit: xb"},
  };
  for (const auto& c : cases) EXPECT_EQ(ByteSize(c.n).Format(c.format, c.unit, c.names), c.want) << c.n << " " << c.unit;
}

TEST(ByteSize, WholeUnits) {
  // Getters truncate toward zero, and Pages counts 8192-byte pages.
  EXPECT_EQ(ByteSize(1048575).Megabytes(), 0);
  EXPECT_EQ(ByteSize(1048576).Megabytes(), 1);
  EXPECT_EQ(ByteSize(16384).Pages(), 2);
  EXPECT_EQ(ByteSize(16383).Pages(), 1);
  EXPECT_EQ(ByteSize(2047).Kilobytes(), 1);
  EXPECT_EQ(ByteSize(-1536).Kilobytes(), -1);  // toward zero
  EXPECT_EQ(FromMB(3).Get(), 3 * MB);
  EXPECT_EQ(FromMB(3).Megabytes(), 3);
  EXPECT_EQ(FromMB(-3).Get(), -3 * MB);
  // Counts whose bytes do not fit 64 bits stop at the limits.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max(), kMin = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(FromMB(kMax / MB).Get(), kMax / MB * MB);
  EXPECT_EQ(FromMB(kMax / MB + 1).Get(), kMax);
  EXPECT_EQ(FromMB(kMax).Get(), kMax);
  EXPECT_EQ(FromMB(kMin).Get(), kMin);
}

TEST(ByteSize, SetKeepsTheValueOnError) {
  // Set and UnmarshalText return a truthy error and leave the count as it was.
  ByteSize b(5);
  EXPECT_FALSE(b.Set("2MB"));
  EXPECT_EQ(b.Get(), 2 * MB);
  base::Error err = b.Set("2XB");
  EXPECT_EQ(err.Message(), "unrecognized size suffix XB");
  EXPECT_EQ(b.Get(), 2 * MB);
  EXPECT_FALSE(b.UnmarshalText("1kb"));
  EXPECT_EQ(b.Get(), KB);
  EXPECT_TRUE(b.UnmarshalText("1"));
  EXPECT_EQ(b.Get(), KB);
  EXPECT_EQ(ByteSize::Type(), "byte_size");
}

TEST(ByteSize, ComparesAsItsCount) {
  EXPECT_LT(ByteSize(1), ByteSize(2));
  EXPECT_EQ(ByteSize(KB), ByteSize(1024));
}

}  // namespace
}  // namespace tessaro::friendly
