/*
 * Checks the trace lines the log package writes: the message, a blank, then a bracketed location
 * naming the calling function in short form with its file and line, ending in CRLF. The traced
 * helper captures one call's output at TRACE level. The remaining tests check the helpers behind
 * the location: short function names, paths made relative to the source root, and the fallback for
 * an empty source location.
 */
#include <gtest/gtest.h>

#include <string>

#include "log/capture.h"
#include "log/internal.h"
#include "log/log.h"

namespace tessaro::log {
namespace {

// This file lies outside the source root (src/), so trace lines show its
// whole path.
const std::string kThisFile = __FILE__;

// Sets the level to TRACE before running the call and returns the text the capture collected while
// it ran; each call gets a fresh capture.
std::string traced(const std::function<void()>& call) {
  Capture cap;
  SetLevel(TRACE);
  call();
  return cap.Text();
}

TEST(Trace, LineNamesTheDirectCaller) {
  // The Trace call sits on the next line, so the expected line is one past this one; the call is
  // made inside a lambda, yet the function reported is the enclosing TestBody, without the
  // tessaro:: prefix.
  int line = __LINE__ + 1;
  std::string got = traced([] { Trace("connecting to ", "db1", 3); });
  // The string "db1" and the 3 after it are joined with no blank, giving "connecting to db13", and
  // one blank comes before the bracket.
  EXPECT_EQ(got, "connecting to db13 [log::Trace_LineNamesTheDirectCaller_Test::TestBody => " + kThisFile + ":" +
                     std::to_string(line) + "]\r\n");
}

TEST(Trace, FormatHasTwoBlanksBeforeTheLocation) {
  int line = __LINE__ + 1;
  // %q quotes its argument, and with Tracef two blanks separate the message from the location.
  std::string got = traced([] { Tracef("filter %q", "x"); });
  EXPECT_EQ(got, "filter \"x\"  [log::Trace_FormatHasTwoBlanksBeforeTheLocation_Test::TestBody => " + kThisFile +
                     ":" + std::to_string(line) + "]\r\n");
}

TEST(Trace, FirstOperandMayBeAnyValue) {
  // An error value and the 7 after it get a blank between them, unlike the string and number in
  // the first test; with no operands the line starts with the blank before the location.
  std::string got = traced([] { Trace(base::New("boom"), 7); });
  EXPECT_TRUE(got.starts_with("boom 7 [log::")) << got;
  got = traced([] { Trace(); });
  EXPECT_TRUE(got.starts_with(" [log::")) << got;
}

TEST(Trace, ColouredGrey) {
  Capture cap(Color::On);
  SetLevel(TRACE);
  Trace("x");
  std::string got = cap.Text();
  // With colour on, the grey escape opens the line and the reset closes it after the location,
  // leaving the CRLF outside.
  EXPECT_TRUE(got.starts_with("\x1b[90mx [")) << got;
  EXPECT_TRUE(got.ends_with("]\x1b[0m\r\n")) << got;
}

TEST(Trace, ShortFunctionNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"void tessaro::ormo::lake::Pool::Get(int) const", "ormo::lake::Pool::Get"},
      {"tessaro::conhelm::Connection::Connection()", "conhelm::Connection::Connection"},
      {"std::vector<std::pair<int, int> > tessaro::hcl::Parse(std::string_view)", "hcl::Parse"},
      {"tessaro::app::Run()::<lambda()>", "app::Run"},
      {"void tessaro::vault::{anonymous}::helper(int)", "vault::helper"},
      {"T tessaro::base::Max(T, T) [with T = int]", "base::Max"},
      {"int main(int, char**)", "main"},
      {"void other::ns::f()", "other::ns::f"},
  };
  // Return types, parameter lists, lambda suffixes, {anonymous} namespaces, template [with ...]
  // clauses and the leading tessaro:: are all dropped; names outside that namespace keep their
  // full qualification.
  for (auto [pretty, want] : cases) EXPECT_EQ(shortFunction(pretty), want) << pretty;
}

TEST(Trace, RelativePaths) {
  // initRelative returns the directory up to and including src/, with backslashes turned into
  // slashes; relative strips that root from paths under it and returns any other path whole, also
  // with slashes.
  std::string root = initRelative(TESSARO_LOG_SOURCE);
  EXPECT_TRUE(root.ends_with("/src/")) << root;
  EXPECT_EQ(initRelative("C:\\work\\repo\\src\\log\\trace.cpp"), "C:/work/repo/src/");
  EXPECT_EQ(relative(root + "ormo/server.cpp"), "ormo/server.cpp");
  EXPECT_EQ(relative("/elsewhere/x.cpp"), "/elsewhere/x.cpp");
  EXPECT_EQ(relative("C:\\elsewhere\\x.cpp"), "C:/elsewhere/x.cpp");
}

TEST(Trace, EmptyLocationIsUnknown) {
  Frame f = getFrame(std::source_location());
  EXPECT_EQ(f.function, "unknown");
  EXPECT_EQ(f.file, "");
  EXPECT_EQ(f.line, 0);
  EXPECT_EQ(getTraceMsg(std::source_location()), " [unknown => :0]");
}

}  // namespace
}  // namespace tessaro::log
