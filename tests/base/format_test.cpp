#include "base/format.h"

#include <gtest/gtest.h>

namespace tessaro::base {
namespace {

TEST(Sprintf, Verbs) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {Sprintf("%s=%d", "a", 42), "a=42"},
      {Sprintf("[%-6s]", "ab"), "[ab    ]"},
      {Sprintf("[%6s]", "ab"), "[    ab]"},
      {Sprintf("[%-4s]", "äö"), "[äö  ]"},  // width counts characters
      {Sprintf("%.0f", 2.5), "2"},
      {Sprintf("%.2f", 1.005), "1.00"},
      {Sprintf("%v %v %v", true, 7, "x"), "true 7 x"},
      {Sprintf("%v", 1.5), "1.5"},
      {Sprintf("%v", 1e21), "1e+21"},
      {Sprintf("%v", New("boom")), "boom"},
      {Sprintf("%t", false), "false"},
      {Sprintf("%q", "a\"b\n\x01"), "\"a\\\"b\\n\\x01\""},
      {Sprintf("%q", "héllo"), "\"héllo\""},
      {Sprintf("%x", 255), "ff"},
      {Sprintf("%05d", 42), "00042"},
      {Sprintf("%d%%", 5), "5%"},
      {Sprintf("%d"), "%!d(MISSING)"},
      {Sprintf("x", 1), "x%!(EXTRA 1)"},
      {Sprintf("%.3s", "abcdef"), "abc"},
      {Sprintf("%d", static_cast<unsigned long long>(18446744073709551615ull)), "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Sprintf, FormatTextIsNotInterpreted) {
  // A value that looks like a format string is printed as it stands.
  EXPECT_EQ(Sprintf("%s", "%d %s"), "%d %s");
}

// The line feeds the format wrote are told apart from those of its
// operands, at their offsets in the result.
TEST(Sprintf, ReportsTheLineFeedsOfTheFormat) {
  std::vector<size_t> own;
  EXPECT_EQ(SprintfArgs("%s:\n%d %s\r\n", {"a\nb", 12, "\n"}, &own), "a\nb:\n12 \n\r\n");
  EXPECT_EQ(own, (std::vector<size_t>{4, 10}));
}

// %q escapes what does not print, the invisible characters included, so a
// quoted name in an error reads as what it holds.
TEST(Quote, EscapesWhatDoesNotPrint) {
  EXPECT_EQ(Quote("a\"\\\n\x1b\xe2\x80\xae\xc2\xad\xef\xb8\x8f\xf3\xa0\x81\x81\xc3\xa9"),
            "\"a\\\"\\\\\\n\\x1b\\u202e\\u00ad\\ufe0f\\U000e0041\xc3\xa9\"");
}

TEST(Sprint, BlanksOnlyBetweenNonTexts) {
  EXPECT_EQ(Sprint("a", 1, 2, "b", "c"), "a1 2bc");
  EXPECT_EQ(Sprint(1, true), "1 true");
  EXPECT_EQ(Sprint(), "");
}

TEST(Sprint, ErrorsAreOperandsOfTheirOwn) {
  // An error prints its whole message chain, even though the message is
  // built anew for the call, and is set apart by a blank like a number.
  Error err = Wrap("outer", New(std::string(64, 'x')));
  EXPECT_EQ(Sprint(err), "outer: " + std::string(64, 'x'));
  EXPECT_EQ(Sprint(New("a"), New("b")), "a b");
  EXPECT_EQ(Sprint(New("a"), 1), "a 1");
  EXPECT_EQ(Sprint("x=", New("a"), "!"), "x=a!");
  EXPECT_EQ(Sprintf("%v|%q", Wrap("w", New("c")), New("d")), "w: c|\"d\"");
}

TEST(Comma, Separators) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1, "-1"}, {-1234, "-1,234"},
      {INT64_MIN, "-9,223,372,036,854,775,808"},
  };
  for (auto [n, want] : cases) EXPECT_EQ(Comma(n), want) << n;
}

}  // namespace
}  // namespace tessaro::base
