#include "pkg/audit/event.h"

#include <gtest/gtest.h>

namespace tessaro::audit {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

// 2024-03-05 14:07:09 and nanos on a clock one hour east of UTC.
dates::Time at(int nanos, int offset = 3600, const char* zone = "CET") {
  // The wall time is built as the day plus 14:07:09, and the offset is then subtracted to get the
  // instant, so the encoded local time reads 14:07:09 whatever offset is passed.
  sys_days day = std::chrono::year(2024) / 3 / 5;
  return dates::At(day + 14h + 7min + 9s - std::chrono::seconds(offset), dates::Zone::Fixed(zone, offset), nanos);
}

TEST(EventTest, EncodesOnlyTheKeysThatHoldText) {
  struct Case {
    const char* name;
    Event event;
    const char* want;
  } cases[] = {
      {"message record", {.Time = at(0), .Message = "Login [app] created"},
       R"({"time":"2024-03-05T14:07:09+01:00","msg":"Login [app] created"})"},
      {"failed statement",
       {.Time = at(0),
        .Level = "err",
        .Domain = "CORP",
        .Instance = "SQL01",
        .Database = "sales",
        .Command = "DROP USER [x]",
        .User = "CORP\\ann",
        .Error = "mssql: cannot drop"},
       R"({"time":"2024-03-05T14:07:09+01:00","level":"err","domain":"CORP","instance":"SQL01",)"
       R"("database":"sales","cmd":"DROP USER [x]","user":"CORP\\ann","error":"mssql: cannot drop"})"},
      {"utc time", {.Time = at(0, 0, "UTC")}, R"({"time":"2024-03-05T14:07:09Z"})"},
      {"half a second rounds up", {.Time = at(500'000'000)}, R"({"time":"2024-03-05T14:07:10+01:00"})"},
      {"less than half rounds down", {.Time = at(499'999'999)}, R"({"time":"2024-03-05T14:07:09+01:00"})"},
      {"markup characters are escaped", {.Time = at(0), .Command = "SELECT 1 WHERE a<b & c>d"},
       R"({"time":"2024-03-05T14:07:09+01:00","cmd":"SELECT 1 WHERE a\u003cb \u0026 c\u003ed"})"},
  };
  // Rounding is to the nearest second with halves up: 500,000,000 ns moves 14:07:09 to 14:07:10,
  // while 499,999,999 stays at 14:07:09.
  for (const auto& c : cases) EXPECT_EQ(EncodeEvent(c.event), c.want) << c.name;
}

TEST(EventTest, TimeOfFourTenthsRoundsDown) {
  EXPECT_EQ(EncodeEvent({.Time = at(400'000'000)}), R"({"time":"2024-03-05T14:07:09+01:00"})");
}

TEST(EventTest, DecodesWhatItEncodes) {
  Event in{.Time = at(0), .Level = "err", .Database = "db", .Command = "SELECT '<x>' & 1\n", .Error = "e"};
  auto out = DecodeEvent(EncodeEvent(in));
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->Command, in.Command);
  EXPECT_EQ(out->Level, "err");
  EXPECT_EQ(out->Database, "db");
  EXPECT_EQ(out->Error, "e");
  // Equal compares instants, and the decoded offset of 3600 shows the zone offset also survives
  // the round trip.
  EXPECT_TRUE(out->Time.Equal(in.Time));
  EXPECT_EQ(out->Time.offset, 3600);
  EXPECT_TRUE(out->Message.empty());
}

TEST(EventTest, DecodeIgnoresOtherKeysAndNulls) {
  auto out = DecodeEvent(R"({"time":"2024-03-05T13:07:09Z","extra":[1,2],"msg":"m","user":null,"Msg":"other"})");
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(out->Message, "m");
  EXPECT_TRUE(out->User.empty());
  // 13:07:09Z is the same instant as at(0), 14:07:09 at +01:00; "Msg" with a capital is ignored
  // because keys must match exactly.
  EXPECT_TRUE(out->Time.Equal(at(0)));
}

TEST(EventTest, DecodeRefusesWhatIsNotARecord) {
  for (const char* line : {"", "not json", "[1]", "\"text\"", R"({"msg":5})", R"({"time":"yesterday"})",
                           R"({"msg":"a"} trailing)"}) {
    EXPECT_FALSE(DecodeEvent(line)) << line;
  }
}

}  // namespace
}  // namespace tessaro::audit
