/*
 * Tests for how a manifest's releases are looked up and rendered. `rel` and `manifest` build
 * fixtures in document order, and each test then checks one query or formatter against a table of
 * cases. The lookups under test are `GetLatest`, `GetRelease` and `GetReleases`; the formatters
 * are `Release::String` and `Release::URL`.
 */
#include <gtest/gtest.h>

#include "wickra/manifest.h"

namespace tessaro::wickra {
namespace {

// The version text is dereferenced unchecked, so it must parse. Date is fixed to ZeroTime so only
// the fields under test vary.
Release rel(std::string channel, const char* version, std::string file = "f") {
  Release r;
  r.Channel = std::move(channel);
  r.Version = *ParseSemver(version);
  r.File = std::move(file);
  r.Date = ZeroTime();
  return r;
}

Manifest manifest(std::initializer_list<Release> releases) {
  Manifest m;
  m.Releases = releases;
  return m;
}

// Versions are compared as numbers, not text, so 1.10.0 beats 1.9.3. Releases of other channels
// are ignored, even higher ones. Between 1.4.0 and 1.4.0+build2, which have equal precedence, the
// one listed first wins.
TEST(GetLatest, PicksTheHighestVersionOfTheChannel) {
  struct Case {
    Manifest m;
    std::string channel, want, want_file;
  } cases[] = {
      {manifest({rel("stable", "1.2.0"), rel("stable", "1.10.0"), rel("stable", "1.9.3")}), "stable", "1.10.0", "f"},
      {manifest({rel("beta", "1.3.0-beta.1"), rel("beta", "1.2.0")}), "beta", "1.3.0-beta.1", "f"},
      {manifest({rel("stable", "1.4.0", "first"), rel("stable", "1.4.0+build2", "second")}), "stable", "1.4.0",
       "first"},
      {manifest({rel("stable", "2.0.0"), rel("beta", "3.0.0"), rel("stable", "1.0.0")}), "stable", "2.0.0", "f"},
  };
  for (const auto& c : cases) {
    auto r = c.m.GetLatest(c.channel);
    ASSERT_TRUE(r.has_value()) << c.want;
    EXPECT_EQ(r->Version.String(), c.want);
    EXPECT_EQ(r->File, c.want_file);
  }
}

// Each case yields an error naming the channel. The match is case-sensitive, so "Stable" finds
// nothing. A channel holding only 0.0.0 or lower counts as empty, and so does an empty manifest.
TEST(GetLatest, ChannelsWithoutAReleaseAboveZero) {
  struct Case {
    Manifest m;
    std::string channel;
  } cases[] = {
      {manifest({rel("stable", "1.0.0")}), "Stable"},
      {manifest({rel("stable", "1.0.0")}), "beta"},
      {manifest({rel("stable", "0.0.0"), rel("stable", "0.0.0-rc.1")}), "stable"},
      {manifest({}), "stable"},
  };
  for (const auto& c : cases) {
    auto r = c.m.GetLatest(c.channel);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "no releases: channel: " + c.channel);
  }
}

// Lookup is by precedence, so build metadata is ignored and "1.2" is read as 1.2.0. Both "1.2" and
// "v1.2.0+other" therefore match s1, which is listed before s2.
TEST(GetRelease, FindsTheFirstOfEqualPrecedence) {
  Manifest m = manifest({rel("beta", "1.2.0", "b"), rel("stable", "1.2.0+one", "s1"), rel("stable", "1.2.0", "s2"),
                         rel("stable", "1.3.0-rc.1", "rc")});
  struct Case {
    std::string channel, version, want_file;
  } cases[] = {{"stable", "1.2", "s1"}, {"stable", "v1.2.0+other", "s1"}, {"beta", "1.2.0", "b"},
               {"stable", "1.3.0-rc.1", "rc"}};
  for (const auto& c : cases) {
    auto r = m.GetRelease(c.channel, *ParseSemver(c.version));
    ASSERT_TRUE(r.has_value()) << c.version;
    EXPECT_EQ(r->File, c.want_file);
  }
  auto missing = m.GetRelease("stable", *ParseSemver("1.3"));
  ASSERT_FALSE(missing.has_value());
  // The error shows the version in canonical form: "1.3" becomes 1.3.0.
  EXPECT_EQ(missing.error().Message(), "not found: channel: stable version: 1.3.0");
}

// The result is a filtered copy in manifest order, not sorted by version, and "Stable" is
// excluded.
TEST(GetReleases, KeepsDocumentOrderAndExactChannel) {
  Manifest m = manifest({rel("stable", "2.0.0", "a"), rel("Stable", "3.0.0", "b"), rel("stable", "1.0.0", "c")});
  auto list = m.GetReleases("stable");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].File, "a");
  EXPECT_EQ(list[1].File, "c");
}

// The checksum is cut to seven characters, and a shorter one is kept whole. The date keeps its own
// offset and drops fractional seconds. Short channel and version fields are padded so the columns
// line up.
TEST(ReleaseString, IsTheListingLine) {
  Release r = rel("beta", "1.2.3", "apps/tessaro/tessaro");
  r.Checksum = "abcdef0123456789";
  r.Date = *dates::ParseRFC3339("2024-03-05T14:07:09.5+01:00");
  EXPECT_EQ(r.String(), "channel: beta    version: 1.2.3  (2024-03-05 14:07:09) => apps/tessaro/tessaro (abcdef0)");
  r.Checksum = "abc";
  r.Channel = "nightly";
  r.Version = *ParseSemver("10.20.30-rc.1");
  EXPECT_EQ(r.String(), "channel: nightly  version: 10.20.30-rc.1 (2024-03-05 14:07:09) => apps/tessaro/tessaro (abc)");
}

// A leading slash on the file does not reset the base path. Double slashes, "." and ".." are
// cleaned, the base's query and fragment stay after the joined path, and spaces are
// percent-escaped.
TEST(ReleaseURL, JoinsTheFileUnderTheBasePath) {
  struct Case {
    std::string base, file, want;
  } cases[] = {
      {"https://dl.example.test/base/", "apps/tessaro/tessaro", "https://dl.example.test/base/apps/tessaro/tessaro"},
      {"https://dl.example.test/base/", "/apps/tessaro/tessaro", "https://dl.example.test/base/apps/tessaro/tessaro"},
      {"https://dl.example.test", "apps//x/./y/../tessaro", "https://dl.example.test/apps/x/tessaro"},
      {"https://dl.example.test:8443/b?k=v#frag", "f", "https://dl.example.test:8443/b/f?k=v#frag"},
      {"https://dl.example.test/a%20b/", "my file", "https://dl.example.test/a%20b/my%20file"},
  };
  for (const auto& c : cases) {
    auto u = rel("stable", "1.0.0", c.file).URL(c.base);
    ASSERT_TRUE(u.has_value()) << c.base;
    EXPECT_EQ(*u, c.want);
  }
  auto bad = rel("stable", "1.0.0").URL("::not an address");
  ASSERT_FALSE(bad.has_value());
  // Calling rfind at position 0 tests that the message starts with the prefix.
  EXPECT_EQ(bad.error().Message().rfind("url.parse: ", 0), 0u);
}

}  // namespace
}  // namespace tessaro::wickra
