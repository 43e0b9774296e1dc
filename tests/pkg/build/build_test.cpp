/*
 * Checks the stamp, version and commit texts the build writes, and the what's-new links on the two
 * documentation sites. ParseBuilt and FormatBuilt must hand back the written offset unchanged
 * whatever local zone is in force.
 */
#include "pkg/build/build.h"

#include <gtest/gtest.h>

#include "pkg/dates/tz.h"

namespace tessaro::build {
namespace {

TEST(Built, KeepsTheWrittenTimeInEveryZone) {
  for (const char* tz : {"UTC0", dates::kNewYork, "JST-9"}) {
    dates::LocalZone zone(tz);
    EXPECT_EQ(FormatBuilt(ParseBuilt("2025-08-29T09:35:05-05:00")), "2025-08-29T09:35:05-05:00") << tz;
    EXPECT_EQ(FormatBuilt(ParseBuilt("2025-01-02T03:04:05+00:00")), "2025-01-02T03:04:05+00:00") << tz;
  }
}

TEST(Built, FallsBackToTheThirdDayOfYearOne) {
  // Only a full second-precision time with a numeric offset parses; a missing clock, a bare Z, a
  // fraction or month 13 all fall back.
  for (const char* text : {"", "yesterday", "2025-08-29", "2025-08-29T09:35:05", "2025-08-29T09:35:05Z",
                           "2025-13-29T09:35:05-05:00", "2025-08-29T09:35:05.5-05:00"}) {
    EXPECT_EQ(FormatBuilt(ParseBuilt(text)), "0001-01-03T00:00:00+00:00") << text;
  }
}

TEST(Built, TheBuildItselfWroteReadableTexts) {
  EXPECT_NE(FormatBuilt(Built()), "0001-01-03T00:00:00+00:00") << builtFlag;
  EXPECT_EQ(FormatBuilt(Built()), builtFlag);
  EXPECT_EQ(Semver().String(), versionFlag);
  EXPECT_STRNE(commitFlag, "");
}

TEST(Pages, WhatsNewOnEitherSite) {
  EXPECT_EQ(WhatsNewPage(false), std::string(docsSite) + "/docs/whats-new/");
  EXPECT_EQ(WhatsNewPage(true), std::string(betaDocsSite) + "/docs/whats-new/");
  EXPECT_NE(WhatsNewPage(false), WhatsNewPage(true));
}

}  // namespace
}  // namespace tessaro::build
