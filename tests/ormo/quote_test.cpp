#include "ormo/quote.h"

#include <gtest/gtest.h>

namespace tessaro::ormo {
namespace {

using QuoteFunc = base::Result<std::string> (*)(std::string_view);

TEST(Quote, DoublesOnlyTheClosingDelimiter) {
  struct Case {
    QuoteFunc quote;
    std::string_view in, want;
  } cases[] = {
      {QuoteName, "a]b", "[a]]b]"},
      {QuoteName, "", "[]"},
      {QuoteName, "[x]", "[[x]]]"},
      {QuoteName, "O'Brien", "[O'Brien]"},
      {QuoteName, " db; DROP x--", "[ db; DROP x--]"},
      {QuoteName, "a\r\nb", "[a\r\nb]"},
      {QuoteString, "O'Brien", "'O''Brien'"},
      {QuoteString, "", "''"},
      {QuoteString, "a]b", "'a]b'"},
      {QuoteString, "''", "''''''"},
      {QuoteString, "line1\r\nline2", "'line1\r\nline2'"},
      {QuoteUnicode, "O'Brien", "N'O''Brien'"},
      {QuoteUnicode, "", "N''"},
      {QuoteUnicode, "Zo\xc3\xab", "N'Zo\xc3\xab'"},
      {QuoteUnicode, "a\r\nb'", "N'a\r\nb'''"},
  };
  for (const auto& c : cases) {
    auto got = c.quote(c.in);
    ASSERT_TRUE(got.has_value()) << c.in;
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

TEST(Quote, RefusesNULWithoutRepeatingTheText) {
  const std::string_view secret("pa\0ss'word", 10);
  struct Case {
    QuoteFunc quote;
    std::string_view want;
  } cases[] = {
      {QuoteName, "quotename: text holds a NUL character"},
      {QuoteString, "quotestring: text holds a NUL character"},
      {QuoteUnicode, "quoteunicode: text holds a NUL character"},
  };
  for (const auto& c : cases) {
    auto got = c.quote(secret);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(base::Is(got.error(), ErrNULInText));
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

TEST(BoolToOnOff, Switches) {
  EXPECT_EQ(BoolToOnOff(true), "ON");
  EXPECT_EQ(BoolToOnOff(false), "OFF");
}

}  // namespace
}  // namespace tessaro::ormo
