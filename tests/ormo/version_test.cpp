/*
 * Tests how Server derives its release from ProductVersion and EngineEdition. MajorVersion parses
 * the first dotted part; ProductVersionString and MaxCompat map a known major version to a release
 * name and its highest compatibility level; ValidCompat accepts levels from a per-release lowest
 * up to that highest. The SQL Database and managed instance editions replace the reported version
 * with the newest release. Unknown, short, unparsable and empty versions and a null server each
 * give their own message, and Edition names, AzureDB, HasAgent and IsSystemDatabase are checked
 * too.
 */
#include <gtest/gtest.h>

#include "ormo/server.h"
#include "ormo/sysdb.h"

namespace tessaro::ormo {
namespace {

// Only ProductVersion is set; EngineEdition and the other fields keep their defaults.
Server WithVersion(std::string v) {
  Server s;
  s.ProductVersion = std::move(v);
  return s;
}

TEST(Version, SupportedRelease) {
  Server s = WithVersion("16.0.1000.6");
  EXPECT_EQ(*s.MajorVersion(), 16);
  EXPECT_EQ(*s.ProductVersionString(), "2022");
  EXPECT_EQ(*s.MaxCompat(), 160);
  // ValidCompat returns an error, so EXPECT_FALSE means the level is accepted: 100 and 160 pass on
  // 16.x, while 90 is below its lowest.
  EXPECT_FALSE(s.ValidCompat(100));
  EXPECT_FALSE(s.ValidCompat(160));
  EXPECT_EQ(s.ValidCompat(90).Message(), "invalid level: 90");
}

TEST(Version, TableOfReleases) {
  struct Case {
    const char* version;
    const char* name;
    int max;
    int lowest;
  } cases[] = {{"8.0.1.1", "2000", 80, 80},        {"9.0.1.1", "2005", 90, 80},   {"10.50.1.1", "2008", 100, 80},
               {"11.0.1.1", "2012", 110, 90},      {"12.0.1.1", "2014", 120, 100}, {"13.0.1.1", "2016", 130, 100},
               {"14.0.1.1", "2017", 140, 100},     {"15.0.4153.1", "2019", 150, 100}};
  for (const Case& c : cases) {
    Server s = WithVersion(c.version);
    EXPECT_EQ(*s.ProductVersionString(), c.name) << c.version;
    EXPECT_EQ(*s.MaxCompat(), c.max) << c.version;
    EXPECT_FALSE(s.ValidCompat(c.lowest)) << c.version;
    EXPECT_TRUE(s.ValidCompat(c.lowest - 10)) << c.version;
    EXPECT_TRUE(s.ValidCompat(c.max + 10)) << c.version;
  }
}

// Azure SQL Database and a managed instance report 12.0.2000.8 whatever
// engine they run: their release is the newest known.
TEST(Version, AzureAndManagedInstanceRunTheNewestRelease) {
  // Only the edition differs from the Enterprise box below, which maps the same 12.x string to
  // 2014 instead of 17, vNext and 170.
  for (Edition e : {EditionSQLDatabase, EditionManaged}) {
    Server s = WithVersion("12.0.2000.8");
    s.EngineEdition = e;
    EXPECT_EQ(*s.MajorVersion(), 17);
    EXPECT_EQ(*s.ProductVersionString(), "vNext");
    EXPECT_EQ(*s.MaxCompat(), 170);
    EXPECT_FALSE(s.ValidCompat(170));
    EXPECT_FALSE(s.ValidCompat(160));
  }
  Server box = WithVersion("12.0.2000.8");
  box.EngineEdition = EditionEnterprise;
  EXPECT_EQ(*box.ProductVersionString(), "2014");
}

// The 17.x engine is known by the version filter's name for it, with its
// levels up to 170; -1 keeps meaning its newest.
TEST(Version, SeventeenIsAReleaseWithItsLevels) {
  Server s = WithVersion("17.0.100.2");
  EXPECT_EQ(*s.MajorVersion(), 17);
  EXPECT_EQ(*s.ProductVersionString(), "vNext");
  EXPECT_EQ(*s.MaxCompat(), 170);
  EXPECT_FALSE(s.ValidCompat(170));
  EXPECT_FALSE(s.ValidCompat(100));
  EXPECT_EQ(s.ValidCompat(90).Message(), "invalid level: 90");
  // KnownCompat accepts 170 in general, yet a 16.x server still refuses it because its max is 160.
  EXPECT_TRUE(KnownCompat(170));
  EXPECT_TRUE(WithVersion("16.0.1000.6").ValidCompat(170));
}

// A major version outside the table still parses, but ProductVersionString calls it unsupported
// and MaxCompat unknown; 7 parses as well.
TEST(Version, OtherMajorVersions) {
  Server s = WithVersion("25.0.1.1");
  EXPECT_EQ(*s.MajorVersion(), 25);
  EXPECT_EQ(s.ProductVersionString().error().Message(), "unsupported version: 25.0.1.1");
  EXPECT_EQ(s.MaxCompat().error().Message(), "unknown version: 25.0.1.1");
  EXPECT_EQ(WithVersion("7.0.1.1").MajorVersion().value(), 7);
}

// With only two parts even MajorVersion fails though the first part is a number, and each function
// reports its own wording.
TEST(Version, TwoParts) {
  Server s = WithVersion("15.0");
  EXPECT_EQ(s.MajorVersion().error().Message(), "unsupported version: 15.0");
  EXPECT_EQ(s.ProductVersionString().error().Message(), "unexpected version: 15.0");
  EXPECT_EQ(s.ValidCompat(150).Message(), "unexpected version: 15.0");
  EXPECT_EQ(s.MaxCompat().error().Message(), "unknown version: 15.0");
}

// The number error quotes the part that failed to parse, while ProductVersionString reports the
// whole version as unsupported.
TEST(Version, FirstPartNotANumber) {
  Server s = WithVersion("x.0.1.1");
  auto major = s.MajorVersion();
  ASSERT_FALSE(major);
  EXPECT_EQ(major.error().Message(), "invalid number: \"x\"");
  EXPECT_EQ(s.ProductVersionString().error().Message(), "unsupported version: x.0.1.1");
}

// The free forms take a pointer and fail on null; an empty ProductVersion gives its own message in
// both methods.
TEST(Version, MissingHandleOrVersion) {
  EXPECT_EQ(MajorVersion(nullptr).error().Message(), "server is nil ");
  EXPECT_EQ(ProductVersionString(nullptr).error().Message(), "server is nil ");
  Server s;
  EXPECT_EQ(s.MajorVersion().error().Message(), "product version is empty");
  EXPECT_EQ(s.ProductVersionString().error().Message(), "product version is empty");
}

TEST(Edition, Names) {
  struct Case {
    int value;
    const char* name;
  } cases[] = {{0, "Unknown0"}, {1, "Personal"},  {2, "Standard"}, {3, "Enterprise"}, {4, "Express"},
               {5, "SQLDatabase"}, {6, "Synapse"}, {7, "Unknown7"}, {8, "Managed"},   {9, "SQLEdge"},
               {10, "Unknown10"},  {-1, "Unknown-1"}};
  // Edition is built from a raw int; values with no name print as "Unknown" followed by the
  // number, including 0, 7, 10 and -1.
  for (const Case& c : cases) EXPECT_EQ(Edition{c.value}.String(), c.name) << c.value;
}

// Only SQL Database counts as Azure, and of the listed editions SQL Database and Express have no
// agent.
TEST(Edition, AzureAndAgent) {
  struct Case {
    Edition e;
    bool azure, agent;
  } cases[] = {{EditionSQLDatabase, true, false}, {EditionManaged, false, true}, {EditionExpress, false, false},
               {EditionStandard, false, true},     {EditionEnterprise, false, true}};
  for (const Case& c : cases) {
    Server s;
    s.EngineEdition = c.e;
    EXPECT_EQ(s.AzureDB(), c.azure) << c.e.value;
    EXPECT_EQ(s.HasAgent(), c.agent) << c.e.value;
  }
}

// Matching ignores case but needs the whole name, so "master2" and "" are refused.
TEST(SystemDatabase, IgnoresCase) {
  EXPECT_TRUE(IsSystemDatabase("MSDB"));
  EXPECT_TRUE(IsSystemDatabase("ssisdb"));
  EXPECT_TRUE(IsSystemDatabase("ReportServerTempDB"));
  EXPECT_FALSE(IsSystemDatabase("master2"));
  EXPECT_FALSE(IsSystemDatabase(""));
}

}  // namespace
}  // namespace tessaro::ormo
