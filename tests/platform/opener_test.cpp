/*
 * Tests OpenURL with an explicit opener program. The address must arrive as one argument that no
 * shell has parsed. A nonzero exit or a failed start must come back as an error naming the
 * program, and a zero exit is success.
 */
#include "platform/opener.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/file.h"
#include "testutil/tempdir.h"

namespace tessaro::platform {
namespace {

TEST(OpenURL, PassesTheAddressAsOneArgumentWithoutAShell) {
  testutil::TempDir dir;
  // A stand-in opener that records its arguments, one per line.
  std::string script = dir / "opener";
  {
    std::ofstream out(script);
    // The script writes each argument on its own line to a file beside itself, so the test sees
    // both how many arguments arrived and their text.
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n";
  }
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  // The &, $(...) and ; would split the address or run commands if a shell parsed it.
  const std::string url = "https://example.com/docs/?a=1&b=$(touch x) ;x";
  EXPECT_FALSE(OpenURL(url, script));
  EXPECT_EQ(base::ReadFile(script + ".args").value_or(""), url + "\n");
}

TEST(OpenURL, ReportsFailures) {
  // The opener names are given without a folder; "false" must give exit status 1 and "true"
  // success.
  EXPECT_EQ(OpenURL("https://example.com", "false").Message(), "false: exit status 1");
  EXPECT_EQ(OpenURL("https://example.com", "/nonexistent/opener").Message(),
            "start /nonexistent/opener: No such file or directory");
  EXPECT_FALSE(OpenURL("https://example.com", "true"));
}

}  // namespace
}  // namespace tessaro::platform
