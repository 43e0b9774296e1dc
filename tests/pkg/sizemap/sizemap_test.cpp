/*
 * Checks LookupSizes, which takes a map from threshold size text to result size text and a count
 * in megabytes. It returns the result of the highest threshold not above that count. Entries are
 * parsed in key order, and the first bad key or value fails the call. When no threshold is
 * reached, found is false and the size is zero.
 */
#include "pkg/sizemap/sizemap.h"

#include <gtest/gtest.h>

#include <limits>

namespace tessaro::sizemap {
namespace {

// Binary units in bytes, matching what the size texts parse to.
constexpr std::int64_t MB = 1048576, GB = 1024 * MB;

TEST(LookupSizes, PicksTheHighestThresholdNotAboveTheValue) {
  const std::map<std::string, std::string> tiers = {{"0MB", "100MB"}, {"10GB", "1GB"}, {"100GB", "10GB"}};
  // For example, 10239 MB stays under the 10GB threshold, which is 10240 MB, while 10240 MB meets
  // it and yields 1GB.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 100 * MB},          {5000, 100 * MB}, {10239, 100 * MB}, {10240, GB},  // equal threshold matches
      {200000, 10 * GB},      {102400, 10 * GB},
      {std::numeric_limits<std::int64_t>::max(), 10 * GB},  // bytes beyond 64 bits
  };
  for (auto [mb, want] : cases) {
    auto got = LookupSizes(tiers, mb);
    ASSERT_TRUE(got.has_value()) << mb << ": " << got.error().Message();
    EXPECT_TRUE(got->found) << mb;
    EXPECT_EQ(got->size.Get(), want) << mb;
  }
}

TEST(LookupSizes, NothingFoundBelowEveryThreshold) {
  // Both a map whose only threshold lies above 500 MB and an empty map give no match.
  for (const auto& tiers : {std::map<std::string, std::string>{{"1GB", "1GB"}}, std::map<std::string, std::string>{}}) {
    auto got = LookupSizes(tiers, 500);
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->found);
    EXPECT_EQ(got->size.Get(), 0);
  }
  // A count whose bytes lie below 64 bits stays below every threshold.
  auto got = LookupSizes({{"0MB", "100MB"}}, std::numeric_limits<std::int64_t>::min());
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->found);
}

TEST(LookupSizes, BadEntriesAreReportedInKeyOrder) {
  const std::pair<std::map<std::string, std::string>, const char*> cases[] = {
      {{{"10", "1GB"}}, "parse.k: unrecognized size suffix"},
      {{{"10GB", "1XB"}}, "parse.v: unrecognized size suffix XB"},
      // "1XB" sorts before "2GB", so its key fails before the other's value.
      {{{"2GB", "bad"}, {"1XB", "1GB"}}, "parse.k: unrecognized size suffix XB"},
      {{{"1GB", "bad"}, {"2XB", "1GB"}}, "parse.v: unrecognized size suffix bad"},
      {{{"1GB", "1GB"}, {"2GB", "9"}, {"3GB", "x"}}, "parse.v: unrecognized size suffix"},
  };
  // A key with no suffix reports nothing after the colon, while an unknown suffix is echoed.
  for (const auto& [tiers, want] : cases) {
    auto got = LookupSizes(tiers, 10);
    ASSERT_FALSE(got.has_value()) << want;
    EXPECT_EQ(got.error().Message(), want);
  }
}

TEST(LookupSizes, FirstKeyWinsAmongEqualThresholds) {
  // "1024MB" sorts before "1GB" and both name the same threshold.
  auto got = LookupSizes({{"1GB", "2GB"}, {"1024MB", "3GB"}}, 2048);
  ASSERT_TRUE(got.has_value());
  // 3GB belongs to 1024MB, showing the earlier key was kept over the later 1GB.
  EXPECT_EQ(got->size.Get(), 3 * GB);
}

}  // namespace
}  // namespace tessaro::sizemap
