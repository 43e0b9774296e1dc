/*
 * Checks hex and base64 conversion: lowercase hex output, hex input in either case, padded
 * standard base64 for every tail length, and the exact error each decoder gives, including the
 * input offset where base64 decoding stops.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

namespace tessaro::base {
namespace {

TEST(Hex, EncodesLowerAndDecodesEitherCase) {
  EXPECT_EQ(HexEncode(std::string("\x00\xAB\x7f", 3)), "00ab7f");
  EXPECT_EQ(HexDecode("00aB7F").value(), std::string("\x00\xAB\x7f", 3));
  EXPECT_EQ(HexDecode("").value(), "");
}

// A bad digit is caught in either place of its pair and shown by code point, and also quoted when
// printable. Input ab plus a control byte is also of odd length, yet the bad byte is reported, so
// bytes are checked before the length.
TEST(Hex, ReportsBadInput) {
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {"0g", "invalid byte: U+0067 'g'"},
      {"g0", "invalid byte: U+0067 'g'"},
      {"abc", "odd length hex string"},
      {"ab\x01", "invalid byte: U+0001"},
  };
  for (const auto& c : cases) {
    auto r = HexDecode(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().Message(), c.err) << c.in;
  }
}

TEST(Base64, RoundTripsEveryTailLength) {
  const char* plain[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const char* coded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Base64Encode(plain[i]), coded[i]);
    EXPECT_EQ(Base64Decode(coded[i]).value(), plain[i]);
  }
  // High bytes map to + and /, the standard alphabet.
  EXPECT_EQ(Base64Encode("\xfb\xff"), "+/8=");
  // CR and LF are skipped while decoding.
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy").value(), "foobar");
}

// A short tail fails at byte 2, a pad in second place at byte 1, data after padding at its first
// byte, and URL-safe - and _ at their own offset.
TEST(Base64, ReportsTheOffendingByte) {
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {"Zm9v!", "illegal base64 data at input byte 4"},
      {"Zg", "illegal base64 data at input byte 2"},
      {"Zg=", "illegal base64 data at input byte 2"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Zm9v-_", "illegal base64 data at input byte 4"},
  };
  for (const auto& c : cases) {
    auto r = Base64Decode(c.in);
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_EQ(r.error().Message(), c.err) << c.in;
  }
}

}  // namespace
}  // namespace tessaro::base
