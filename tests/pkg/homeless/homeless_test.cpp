/*
 * Tests the random text helpers: RandomString draws n characters from kAlphanumeric,
 * RandomStringWithCharset draws from a given set, and both return a result that carries an error
 * for an empty set.
 */
#include "pkg/homeless/homeless.h"

#include <gtest/gtest.h>

#include <map>

namespace tessaro::homeless {
namespace {

// Zero length is included and must give an empty string, not an error.
TEST(RandomString, LengthAndCharacters) {
  for (size_t n : {0, 1, 32, 1000}) {
    auto s = RandomString(n);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->size(), n);
    EXPECT_EQ(s->find_first_not_of(kAlphanumeric), std::string::npos) << *s;
  }
}

// Two 32-character draws can match only by extreme chance, so equal results mean the source
// repeats.
TEST(RandomString, TwoDrawsDiffer) { EXPECT_NE(*RandomString(32), *RandomString(32)); }

TEST(RandomStringWithCharset, UsesOnlyAndEveryCharacterOfTheSet) {
  // 30000 draws over three characters: each count lies within 600 (more
  // than 7 standard deviations) of 10000 unless the draw is uneven.
  auto s = RandomStringWithCharset(30000, "abc");
  ASSERT_TRUE(s.has_value());
  std::map<char, int> counts;
  for (char c : *s) ++counts[c];
  ASSERT_EQ(counts.size(), 3u);
  for (const auto& [c, k] : counts) EXPECT_NEAR(k, 10000, 600) << c;
  EXPECT_EQ(*RandomStringWithCharset(5, "x"), "xxxxx");
}

TEST(RandomStringWithCharset, EmptySetFails) {
  auto s = RandomStringWithCharset(3, "");
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error().Message(), "random.draw: empty character set");
}

}  // namespace
}  // namespace tessaro::homeless
