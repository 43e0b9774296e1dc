/*
 * Tests for parsing semantic versions, writing them back, and ordering them by precedence.
 */
#include "wickra/semver.h"

#include <gtest/gtest.h>

namespace tessaro::wickra {
namespace {

// A v or V prefix is accepted, a missing minor or patch becomes 0, and leading zeros in the core
// are dropped. Hyphens are allowed inside prerelease identifiers.
TEST(ParseSemver, ReadsLenientlyAndWritesCanonically) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"1.2.3", "1.2.3"},       {"1.2", "1.2.0"},           {"v1", "1.0.0"},
      {"V2.0.1", "2.0.1"},      {"1.3.0-beta.1", "1.3.0-beta.1"},
      {"1.4.0+build2", "1.4.0+build2"}, {"v1.2-rc.1+x.y", "1.2.0-rc.1+x.y"},
      {"01.2.3", "1.2.3"},      {"1.0.0-x-y.0a", "1.0.0-x-y.0a"},
  };
  for (const auto& c : cases) {
    auto v = ParseSemver(c.in);
    ASSERT_TRUE(v.has_value()) << c.in;
    EXPECT_EQ(v->String(), c.want);
  }
}

// Every rejection gives the same message. Rejected inputs include empty parts, a fourth part,
// underscores, leading space, a numeric prerelease with a leading zero, and a core number too
// large to hold.
TEST(ParseSemver, RefusesWhatIsNoVersion) {
  for (const char* in : {"", "v", "1.", "1..2", "1.2.3.4", "a.b.c", "1.2.3-", "1.2.3+", "1.2.3-01",
                         "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "-1.2.3", "99999999999999999999.0.0"}) {
    auto v = ParseSemver(in);
    ASSERT_FALSE(v.has_value()) << in;
    EXPECT_EQ(v.error().Message(), "invalid semantic version");
  }
}

// A prerelease sorts below its release, and numeric identifiers compare as numbers (beta.2 <
// beta.11). A numeric identifier sorts below a word (alpha.1 < alpha.beta), and a prefix set sorts
// first (alpha < alpha.1).
TEST(Compare, FollowsPrecedence) {
  // Each is lower than the next.
  const char* order[] = {"0.0.0", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.9.3", "1.10.0", "2.0.0"};
  // Only adjacent pairs are checked, each in both directions, so that the sign of the result is
  // tested both ways.
  for (size_t i = 0; i + 1 < std::size(order); ++i) {
    auto a = *ParseSemver(order[i]), b = *ParseSemver(order[i + 1]);
    EXPECT_LT(Compare(a, b), 0) << order[i] << " < " << order[i + 1];
    EXPECT_GT(Compare(b, a), 0);
  }
  // Build metadata does not affect precedence, and neither does lenient spelling.
  EXPECT_EQ(Compare(*ParseSemver("1.4.0"), *ParseSemver("1.4.0+build2")), 0);
  EXPECT_EQ(Compare(*ParseSemver("1.2"), *ParseSemver("v1.2.0")), 0);
}

}  // namespace
}  // namespace tessaro::wickra
