/*
 * Unit tests for the TDS helpers, mostly without a socket. Dates become days since 0001-01-01 plus
 * ticks and are formatted with a chosen number of fraction digits. Offset times become the UTC
 * instant plus an offset in minutes. GUIDs map to and from their wire bytes, and LOGIN7 records
 * are read back with their password. Encryption is negotiated from the client's request and
 * whether the server has a certificate. The token writer is checked byte by byte for a very long
 * error message and for decimal and null row values.
 */
#include "sim/tds/tokens.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "sim/tds/buffer.h"
#include "sim/tds/login7.h"
#include "sim/tds/prelogin.h"
#include "sim/test/raw_client.h"

namespace tessaro::sim::tds {
namespace {

TEST(DateTime, ParsesAndFormatsRoundTrip) {
  struct Case {
    const char* in;
    // The number of fraction digits to format, which may differ from the digits in the input.
    int digits;
    const char* out;
  } cases[] = {
      {"2024-02-29 13:45:10.1234567", 7, "2024-02-29 13:45:10.1234567"},
      {"2024-02-29T13:45:10.5", 3, "2024-02-29 13:45:10.500"},
      {"0001-01-01", 0, "0001-01-01 00:00:00"},
      {"9999-12-31 23:59:59", 0, "9999-12-31 23:59:59"},
  };
  for (const auto& c : cases) {
    int64_t days, ticks;
    ASSERT_TRUE(ParseDateTime(c.in, &days, &ticks)) << c.in;
    EXPECT_EQ(FormatDateTime(days, ticks, c.digits), c.out);
  }
  int64_t days, ticks;
  EXPECT_EQ(FormatDateTime(0, 1234567, 200), "0001-01-01 00:00:00.1234567");  // at most seven digits
  EXPECT_FALSE(ParseDateTime("yesterday", &days, &ticks));
  ASSERT_TRUE(ParseDateTime("1900-01-01", &days, &ticks));
  EXPECT_EQ(days, 693595);  // days from 0001-01-01
}

TEST(DateTimeOffset, TheWallTimeAtItsOffsetIsAnInstant) {
  struct Case {
    const char* in;
    const char* utc;
    int offset;
  } cases[] = {
      {"2024-03-05 12:00:00 +01:00", "2024-03-05 11:00:00", 60},
      {"2024-03-05 12:00:00.5 -05:30", "2024-03-05 17:30:00.500", -330},
      {"2024-03-05 00:30:00 +14:00", "2024-03-04 10:30:00", 840},
  };
  for (const auto& c : cases) {
    int64_t days, ticks;
    int offset;
    ASSERT_TRUE(ParseDateTimeOffset(c.in, &days, &ticks, &offset)) << c.in;
    // Cases whose expected text has a fraction are formatted with three digits, and the others
    // with none.
    EXPECT_EQ(FormatDateTime(days, ticks, std::string_view(c.utc).size() > 19 ? 3 : 0), c.utc) << c.in;
    EXPECT_EQ(offset, c.offset) << c.in;
  }
  int64_t days, ticks;
  int offset;
  // Text without an offset is refused.
  EXPECT_FALSE(ParseDateTimeOffset("2024-03-05 12:00:00", &days, &ticks, &offset));
  // An offset of +15:00 is refused; the largest one accepted here is +14:00.
  EXPECT_FALSE(ParseDateTimeOffset("2024-03-05 12:00:00 +15:00", &days, &ticks, &offset));
}

TEST(Guid, MixedEndianBytes) {
  std::string b;
  ASSERT_TRUE(ParseGuid("6F9619FF-8B86-D011-B42D-00C04FC964FF", &b));
  EXPECT_EQ(b, std::string("\xFF\x19\x96\x6F\x86\x8B\x11\xD0\xB4\x2D\x00\xC0\x4F\xC9\x64\xFF", 16));
  EXPECT_EQ(FormatGuid(b), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_FALSE(ParseGuid("not-a-guid", &b));
}

TEST(Login7, ReadsFieldsAndRecoversThePassword) {
  auto l = ParseLogin7(
      test::Login7Record({"box", "sa", "P\xC3\xA4ss!", "app", "srv", "", "lib", "us_english", "Sales"}, 0));
  ASSERT_TRUE(l.has_value()) << l.error().Message();
  EXPECT_EQ(l->host, "box");
  EXPECT_EQ(l->user, "sa");
  EXPECT_EQ(l->password, "P\xC3\xA4ss!");
  EXPECT_EQ(l->application, "app");
  EXPECT_EQ(l->database, "Sales");
  // The record's packet size is read back as 8192.
  EXPECT_EQ(l->packet_size, 8192u);
  EXPECT_FALSE(l->integrated);
  // Flag 0x80 marks an integrated login, which has an empty user and password.
  auto i = ParseLogin7(test::Login7Record({"box", "", "", "app", "srv", "", "lib", "", ""}, 0x80));
  ASSERT_TRUE(i.has_value());
  EXPECT_TRUE(i->integrated);
  // Input too short for a LOGIN7 record is an error, not a crash.
  EXPECT_FALSE(ParseLogin7("short").has_value());
}

TEST(PreLogin, NegotiatesEncryption) {
  using E = Encryption;
  // The first argument is the client's request, and the second is whether the server has a
  // certificate. Without one, every request gets NotSupported, even Off.
  EXPECT_EQ(NegotiateEncryption(E::On, false), E::NotSupported);
  EXPECT_EQ(NegotiateEncryption(E::Off, false), E::NotSupported);
  EXPECT_EQ(NegotiateEncryption(E::Off, true), E::Off);
  EXPECT_EQ(NegotiateEncryption(E::On, true), E::On);
  // With a certificate, Required is answered with On.
  EXPECT_EQ(NegotiateEncryption(E::Required, true), E::On);
  EXPECT_EQ(NegotiateEncryption(E::NotSupported, true), E::NotSupported);
  // Parses the reply the server would send, checking that the encryption value comes back as
  // written.
  auto reply = ParsePreLogin(BuildPreLoginReply(E::On, "16.0.4135.4"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->encryption, E::On);
}

TEST(TokenWriter, ALongMessageIsCutToFitItsToken) {
  TokenWriter w;
  w.Error({50000, 1, 16, std::string(100000, 'x'), "SIMHOST", "", 1});
  std::string got = w.Take();
  Reader r(got);
  ASSERT_EQ(r.U8(), kError);
  // The token length is a U16, so the 100000-character text must be cut for the token to fit.
  size_t len = r.U16();
  EXPECT_EQ(got.size(), 3 + len);
  // Skips the 4-byte number, the state byte and the class byte of the ERROR token.
  r.Skip(6);
  size_t chars = r.U16();
  EXPECT_GT(chars, 30000u);
  // The part that is kept is still all 'x', and the server name that follows it is intact.
  EXPECT_EQ(r.UCS2(chars), std::string(chars, 'x'));
  EXPECT_EQ(r.BVarChar(), "SIMHOST");
}

TEST(TokenWriter, DecimalAndNullEncodings) {
  TokenWriter w;
  std::vector<Column> cols = {Column::Decimal("d", 18, 2), Column::NVarChar("m", 0), Column::Int("i")};
  w.Row(cols, {Value::Decimal("-1.5"), Value::Null(), Value::Null()});
  std::string got = w.Take();
  std::string want = std::string("\xD1", 1) +                                    // ROW
                     std::string("\x09\x00\x96\x00\x00\x00\x00\x00\x00\x00", 10) +  // -150, 9 bytes
                     std::string(8, '\xFF') +                                     // PLP NULL
                     std::string("\x00", 1);                                      // INTN NULL
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tessaro::sim::tds
