/*
 * Checks the version banner and the docs command. VersionLine formats one fixed line. App::Version
 * writes that line plus a line feed. App::Docs picks the what's-new page, logs that it is
 * launching it, and hands the address to an opener callback. Because the opener is passed in, each
 * test records the address it gets and chooses the error it returns.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/app.h"
#include "log/capture.h"
#include "pkg/build/build.h"
#include "pkg/dates/tz.h"

namespace tessaro::app {
namespace {

TEST(VersionLine, KeepsTheBuildTimeAsWrittenInEveryZone) {
  // The banner must not depend on the local zone: under each of the three zones the build time
  // comes back exactly as written, offset included, never converted.
  for (const char* tz : {"UTC0", dates::kNewYork, "NPT-5:45"}) {
    dates::LocalZone zone(tz);
    EXPECT_EQ(VersionLine("1.44.0", "v1.44.0-3-g5114f85", "2025-08-29T09:35:05-05:00"),
              "TESSARO.EXE: Version: 1.44.0; Commit: v1.44.0-3-g5114f85; Built: 2025-08-29T09:35:05-05:00")
        << tz;
  }
}

TEST(VersionLine, UnreadableBuildTimeFallsBack) {
  // Both an empty time and one without the T and offset fail to parse, and each gives the same
  // fixed fallback time.
  for (const char* built : {"", "2025-08-29 09:35"}) {
    EXPECT_EQ(VersionLine("1.0.0", "abc", built),
              "TESSARO.EXE: Version: 1.0.0; Commit: abc; Built: 0001-01-03T00:00:00+00:00");
  }
}

TEST(Version, WritesOneLineWithALineFeed) {
  App a;
  std::ostringstream out;
  EXPECT_EQ(a.Version(out), Status::Ok);
  EXPECT_EQ(out.str(), a.VersionString() + "\n");
  // VersionString is built from the three build flags, so the written line is this binary's own
  // banner.
  EXPECT_EQ(a.VersionString(), VersionLine(build::versionFlag, build::commitFlag, build::builtFlag));
}

// Only a lowercase beta in first place picks the beta page: Beta does not count, beta in second
// place does not count, and arguments after a leading beta are ignored.
TEST(Docs, OnlyAnExactFirstArgumentBetaPicksTheBetaSite) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, false},
      {{"Beta"}, false},
      {{"extra", "beta"}, false},
      {{"beta"}, true},
      {{"beta", "extra"}, true},
  };
  for (const auto& [args, beta] : cases) {
    // A fresh capture for each case keeps each case's log text separate.
    log::Capture cap;
    std::vector<std::string> opened;
    App a;
    Status st = a.Docs(args, [&](const std::string& url) {
      opened.push_back(url);
      // An empty Error tells Docs the browser started.
      return base::Error{};
    });
    EXPECT_EQ(st, Status::Ok);
    std::string page = build::WhatsNewPage(beta);
    EXPECT_EQ(opened, std::vector<std::string>{page});
    // Log lines end in CRLF.
    EXPECT_EQ(cap.Text(), "Launching '" + page + "'...\r\n");
  }
}

// Without xdg-open the error is followed by the address and how to open it.
TEST(Docs, ABrowserThatDoesNotStartIsAnErrorLineThenTheAddress) {
  log::Capture cap;
  App a;
  Status st = a.Docs({}, [](const std::string&) { return base::New("start xdg-open: No such file or directory"); });
  // A failing opener makes Docs return Failed after logging the launch line, the error and the
  // address to open by hand.
  EXPECT_EQ(st, Status::Failed);
  std::string page = build::WhatsNewPage(false);
  EXPECT_EQ(cap.Text(), "Launching '" + page + "'...\r\nERROR start xdg-open: No such file or directory\r\n" +
                            "Open this address in a browser: " + page +
                            " (tessaro docs opens it with xdg-open, from the xdg-utils package)\r\n");
}

TEST(Commands, TextOfEachCommand) {
  EXPECT_EQ(CommandText(Command::List), "List");
  EXPECT_EQ(CommandText(Command::Unknown), "Unknown");
}

}  // namespace
}  // namespace tessaro::app
