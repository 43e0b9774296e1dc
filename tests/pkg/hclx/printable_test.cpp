#include "pkg/hclx/printable.h"

#include <gtest/gtest.h>

namespace tessaro::hclx {
namespace {

TEST(PrintableString, Cases) {
  struct Case {
    const char* in;
    size_t n;
    const char* want;
  } cases[] = {
      {"one\ttwo\n  three", 100, "one two three"},
      {" \r\n lead \f\f trail \r\n", 100, "lead trail"},
      {"", 5, ""},
      {"   ", 5, ""},
      {"abcdefghijklmnopqrst", 14, "abcdefghijklmn..."},  // 20 bytes cut after 14
      {"abcde", 5, "abcde..."},                           // exactly n bytes
      {"abcd", 5, "abcd"},
      {"a  b  c", 3, "a b..."},  // the cut counts the collapsed text
      // The cut never splits a character: "é" is two bytes.
      {"ééé", 3, "é..."},
      {"ééé", 4, "éé..."},
      {"aé", 2, "a..."},
      {"a\vb", 10, "a\vb"},  // only tab, LF, FF, CR and blank are white space here
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableString(c.in, c.n), c.want) << c.in << " / " << c.n;
}

// Two long texts whose short forms read alike are told apart by where they
// first differ; texts whose short forms differ need nothing more.
TEST(FirstDifference, Cases) {
  struct Case {
    const char* actual;
    const char* desired;
    const char* want;
  } cases[] = {
      {"EXEC dbo.load;\nEXEC dbo.more;", "EXEC dbo.load; EXEC dbo.more;",
       "; they first differ at byte 15: '...bo.load;\nEXEC db...' against '...bo.load; EXEC db...'"},
      {"EXEC dbo.load;", "EXEC dbo.load; EXEC dbo.more;", "; they first differ at byte 15: '...bo.load;' against '...bo.load; EXEC db...'"},
      {"abc", "xyz", ""},
      {"same text", "SAME TEXT", ""},
      {"EXEC dbo.load;é", "EXEC dbo.load;è", "; they first differ at byte 15: '...bo.load;é' against '...bo.load;è'"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstDifference(c.actual, c.desired, 14), c.want) << c.actual;
}

}  // namespace
}  // namespace tessaro::hclx
