/*
 * Tests the version module. Parse reads strict major.minor.patch with optional pre-release and
 * build identifiers, and String writes them back unchanged. ParseLenient also takes partial or
 * padded texts. The comparison operators and Equal follow precedence, where build data is ignored.
 */
#include "pkg/semver/semver.h"

#include <gtest/gtest.h>

namespace tessaro::semver {
namespace {

// Hyphens inside identifiers and a bare 0 as a numeric identifier survive a parse and String
// unchanged.
TEST(Semver, StrictReadsAndWritesCanonicalText) {
  const char* texts[] = {"0.0.0", "1.44.0", "1.2.3-beta", "1.2.3-beta.1", "1.2.3-0.rc-1", "1.2.3+sha.5114f85",
                         "10.20.30-alpha.1+build.7"};
  for (const char* t : texts) {
    auto v = Parse(t);
    ASSERT_TRUE(v.has_value()) << t << ": " << v.error().Message();
    EXPECT_EQ(v->String(), t);
  }
  auto v = Parse("1.44.7-rc.2+x");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 44u);
  EXPECT_EQ(v->patch, 7u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "2"}));
  EXPECT_EQ(v->build, (std::vector<std::string>{"x"}));
}

TEST(Semver, StrictRefuses) {
  // Errors quote the whole text, then name the offending part. A numeric pre-release identifier
  // may not start with 0, an empty identifier shows as "", and a 20-digit number is too large.
  const std::pair<const char*, const char*> cases[] = {
      {"", "version \"\": not major.minor.patch"},
      {"1.2", "version \"1.2\": not major.minor.patch"},
      {"1.2.3.4", "version \"1.2.3.4\": not major.minor.patch"},
      {"v1.2.3", "version \"v1.2.3\": major number \"v1\" is not a number"},
      {"01.2.3", "version \"01.2.3\": major number \"01\" has a leading zero"},
      {"1.2.x", "version \"1.2.x\": patch number \"x\" is not a number"},
      {"1.2.3-", "version \"1.2.3-\": pre-release identifier \"\" is empty or not alphanumeric"},
      {"1.2.3-a..b", "version \"1.2.3-a..b\": pre-release identifier \"\" is empty or not alphanumeric"},
      {"1.2.3-01", "version \"1.2.3-01\": pre-release identifier \"01\" has a leading zero"},
      {"1.2.3+a_b", "version \"1.2.3+a_b\": build identifier \"a_b\" is empty or not alphanumeric"},
      {"99999999999999999999.0.0", "version \"99999999999999999999.0.0\": major number \"99999999999999999999\" is too large"},
  };
  for (const auto& [text, want] : cases) {
    auto v = Parse(text);
    ASSERT_FALSE(v.has_value()) << text;
    EXPECT_EQ(v.error().Message(), want);
  }
}

TEST(Semver, LenientFillsAndTrims) {
  // Lenient parsing drops a leading v or V and surrounding blanks, fills a missing minor or patch
  // with 0, and drops leading zeros. A non-number or a fourth part still fails, with the strict
  // message form.
  const std::pair<const char*, const char*> cases[] = {
      {"1.44", "1.44.0"},          {"v1.44.2", "1.44.2"},      {" 2 ", "2.0.0"},
      {"V1.02.003", "1.2.3"},      {"1.30-beta.2", "1.30.0-beta.2"}, {"1.2.3+b", "1.2.3+b"},
  };
  for (const auto& [text, want] : cases) {
    auto v = ParseLenient(text);
    ASSERT_TRUE(v.has_value()) << text << ": " << v.error().Message();
    EXPECT_EQ(v->String(), want);
  }
  EXPECT_FALSE(ParseLenient("").has_value());
  EXPECT_FALSE(ParseLenient("1.x").has_value());
  EXPECT_FALSE(ParseLenient("1.2.3.4").has_value());
  EXPECT_EQ(ParseLenient("v1.x").error().Message(), "version \"v1.x\": minor number \"x\" is not a number");
}

// Numeric identifiers compare by value, so 2 is below 11. Numbers rank below words: alpha.1 is
// below alpha.beta. A prefix list is lower: alpha is below alpha.1. Any pre-release is below its
// release.
TEST(Semver, PrecedenceFollowsTheRules) {
  // Each is lower than the next.
  const char* ordered[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.1",            "1.2.0",         "1.10.0",           "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = Parse(ordered[i]), b = Parse(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a < *b) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_TRUE(*b > *a) << ordered[i + 1] << " > " << ordered[i];
    EXPECT_FALSE(Equal(*a, *b));
  }
  EXPECT_TRUE(Equal(*Parse("1.2.3+a"), *Parse("1.2.3+b")));
  EXPECT_TRUE(Equal(*ParseLenient("1.30"), *Parse("1.30.0")));
}

}  // namespace
}  // namespace tessaro::semver
