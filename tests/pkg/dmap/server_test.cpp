/*
 * Checks the one-line JSON form of a Server entry: encoding writes keys in a fixed order, and
 * decoding accepts any key case and refuses anything that is not exactly one object with fields of
 * the right type.
 */
#include "pkg/dmap/server.h"

#include <gtest/gtest.h>

namespace tessaro::dmap {
namespace {

TEST(ServerTest, EncodesKeysInOrderLeavingOutAnEmptyInstance) {
  EXPECT_EQ(EncodeServer({"sql01", "SQL01", "", "CORP", false}),
            R"({"target":"sql01","computer":"SQL01","domain":"CORP","azure":false})");
  EXPECT_EQ(EncodeServer({"db<1>", "HOST", "SQLEXPRESS", "", true}),
            R"({"target":"db\u003c1\u003e","computer":"HOST","instance":"SQLEXPRESS","domain":"","azure":true})");
}

TEST(ServerTest, DecodesKeysWithoutRegardToCase) {
  struct Case {
    const char* line;
    Server want;
  } cases[] = {
      {R"({"target":"a","computer":"C","instance":"I","domain":"D","azure":true})", {"a", "C", "I", "D", true}},
      {R"({"TARGET":"a","Computer":"C","DOMAIN":"D","Azure":false})", {"a", "C", "", "D", false}},
      {R"({"target":"a"})", {"a", "", "", "", false}},
      {R"({"target":"a","extra":{"x":[1]},"instance":null})", {"a", "", "", "", false}},
      {R"({"Target":"first","target":"second"})", {"second", "", "", "", false}},
      {R"({})", {}},
  };
  // Missing keys, null and unknown keys leave defaults, and when a key repeats in any case the
  // later value wins.
  for (const auto& c : cases) {
    auto got = DecodeServer(c.line);
    ASSERT_TRUE(got) << c.line << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.line;
  }
}

TEST(ServerTest, RefusesWhatIsNoEntry) {
  for (const char* line : {"not json", "null", "[1]", "\"sql01\"", R"({"azure":"yes"})", R"({"target":5})",
                           R"({"target":"a"} {"target":"b"})"}) {
    EXPECT_FALSE(DecodeServer(line)) << line;
  }
}

}  // namespace
}  // namespace tessaro::dmap
