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

}  // namespace
}  // namespace tessaro::hclx
