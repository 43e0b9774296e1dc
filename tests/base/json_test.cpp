#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessaro::base {
namespace {

TEST(JSON, StringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"<a&b>", "\"\\u003ca\\u0026b\\u003e\""},
      {"q\"\\", "\"q\\\"\\\\\""},
      {"\n\r\t\x01", "\"\\n\\r\\t\\u0001\""},
      {"\u2028\u2029", "\"\\u2028\\u2029\""},
      {"bad\xFF", "\"bad\\ufffd\""},
      {"é", "\"é\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(JSONQuote(in), want);
}

TEST(JSON, DumpKeepsOrderAndNeverThrows) {
  nlohmann::ordered_json j;
  j["z"] = 1;
  j["a"] = "x\xFF";
  j["f"] = 1.5;
  j["l"] = nlohmann::ordered_json::array({true, nullptr});
  EXPECT_EQ(JSONDump(j), R"({"z":1,"a":"x\ufffd","f":1.5,"l":[true,null]})");
  EXPECT_EQ(JSONDump(j, "  "), "{\n  \"z\": 1,\n  \"a\": \"x\\ufffd\",\n  \"f\": 1.5,\n  \"l\": [\n    true,\n    null\n  ]\n}");
  EXPECT_EQ(JSONDump(nlohmann::json::object()), "{}");
}

TEST(JSON, Numbers) {
  EXPECT_EQ(JSONNumber(1e21), "1e+21");
  EXPECT_EQ(JSONNumber(1e20), "100000000000000000000");
  EXPECT_EQ(JSONNumber(0.000001), "0.000001");
  EXPECT_EQ(JSONNumber(1e-7), "1e-07");
}

TEST(JSON, NonFiniteNumbersAreNeverWritten) {
  nlohmann::ordered_json j;
  j["ok"] = 1.5;
  j["a/b"] = nlohmann::ordered_json::array({1, std::numeric_limits<double>::infinity()});
  EXPECT_EQ(JSONDump(j), R"({"ok":1.5,"a/b":[1,null]})");
  auto enc = JSONEncode(j);
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().Message(), "json: the number +Inf at /a~1b/1 cannot be written as JSON");
  auto nan = JSONEncode(nlohmann::json(std::nan("")));
  ASSERT_FALSE(nan);
  EXPECT_EQ(nan.error().Message(), "json: the number NaN cannot be written as JSON");
  j.erase("a/b");
  EXPECT_EQ(JSONEncode(j, " ").value(), "{\n \"ok\": 1.5\n}");
}

}  // namespace
}  // namespace tessaro::base
