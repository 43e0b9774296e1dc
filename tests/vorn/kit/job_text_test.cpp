// The command normal form and the start-time jitter.

#include <gtest/gtest.h>

#include <chrono>

#include "vorn/kit/job_text.h"

namespace tessaro::vorn {
namespace {

using namespace std::chrono_literals;

TEST(FixCommand, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"SELECT 1", "SELECT 1"},                                   // unchanged
      {"a\r\nb", "a\r\nb"},                                       // CR LF stays
      {"a\rb\nc", "a\r\nb\r\nc"},                                 // lone CR and LF
      {"    a\n      b\n    c", "a\r\n  b\r\nc"},               // common margin of blanks
      {"\tx\n\t\ty", "x\r\n\ty"},                                 // tabs
      {"  a\n\tb", "  a\r\n\tb"},                                 // a tab is no blank: no margin
      {"    a\n  \t \n    b", "a\r\n\r\nb"},                      // a blank-only line empties
      {"\n    EXEC x;\n    EXEC y;\n", "\r\nEXEC x;\r\nEXEC y;\r\n"},  // a heredoc
      {"    a\n  b", "  a\r\nb"},                                 // margin shortened
      {"  lead", "lead"},                                         // one line with a margin
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fixCommand(c.in), c.want) << c.in;
  // Normal form is a fixed point.
  for (const auto& c : cases) EXPECT_EQ(fixCommand(fixCommand(c.in)), fixCommand(c.in)) << c.in;
}

TEST(Jitter, FnvPublishedVectors) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
}

TEST(Jitter, WholeSecondsBelowTheJitter) {
  EXPECT_EQ(calcJitter("foobar", 90500ms), std::chrono::seconds(0x85944171f73967e8ull % 90));
  EXPECT_EQ(calcJitter("foobar", 90s), calcJitter("foobar", 90500ms));
  EXPECT_EQ(calcJitter("foobar", 999ms), 0s);
  EXPECT_EQ(calcJitter("foobar", 0s), 0s);
  EXPECT_EQ(calcJitter("foobar", -5s), 0s);
  for (const char* name : {"a", "b", "SIMDOM:SIMHOST:SIM1"}) {
    auto j = calcJitter(name, 1h);
    EXPECT_GE(j, 0s);
    EXPECT_LT(j, 3600s);
    EXPECT_EQ(j, calcJitter(name, 1h));
  }
  EXPECT_NE(calcJitter("a", 1h), calcJitter("b", 1h));
}

}  // namespace
}  // namespace tessaro::vorn
