/*
 * Checks hcl::Number's parsing and text form, the NFC normalising of Value strings and object
 * keys, equality across value kinds, and the JSON conversion of values.
 */
#include "hcl/value.h"

#include <gtest/gtest.h>

#include "hcl/value_json.h"

namespace hcl = tessaro::hcl;
using hcl::Number;
using hcl::Value;

namespace {

TEST(Number, TextIsShortestFixedPoint) {
  struct Case {
    std::string literal;
    std::string text;
    bool is_int;
  };
  // Text drops trailing zeros and never uses an exponent; 1e3 and 3.0 count as ints, while
  // 12345678901234567890, above the int64 limit in the next row, does not and keeps about 17
  // significant digits.
  for (const auto& c : std::vector<Case>{{"1.5", "1.5", false},
                                         {"1000", "1000", true},
                                         {"0.1", "0.1", false},
                                         {"1e3", "1000", true},
                                         {"2.50", "2.5", false},
                                         {"1e-7", "0.0000001", false},
                                         {"12345678901234567890", "12345678901234567000", false},
                                         {"9223372036854775807", "9223372036854775807", true},
                                         {"3.0", "3", true}}) {
    auto n = Number::Parse(c.literal);
    ASSERT_TRUE(n.has_value()) << c.literal;
    EXPECT_EQ(n->String(), c.text) << c.literal;
    EXPECT_EQ(n->IsInt(), c.is_int) << c.literal;
  }
  EXPECT_EQ(Number::Float(-0.25).String(), "-0.25");
  // A literal that overflows a double, or has trailing text, is rejected.
  EXPECT_FALSE(Number::Parse("1e999").has_value());
  EXPECT_FALSE(Number::Parse("1x").has_value());
}

TEST(Value, StringsAreNFC) {
  // e plus a combining acute becomes the single precomposed letter, in values and object keys
  // alike, so a lookup by the composed form finds the key.
  Value v = Value::String("e\u0301");
  EXPECT_EQ(v.AsString(), "\u00e9");
  Value o = Value::Object({{"e\u0301", Value::Int(1)}});
  ASSERT_EQ(o.Keys().size(), 1u);
  EXPECT_EQ(o.Keys()[0], "\u00e9");
  EXPECT_NE(o.Get("\u00e9"), nullptr);
}

TEST(Value, EqualityNeedsTheSameKind) {
  EXPECT_FALSE(Value::String("1").Equals(Value::Int(1)));
  EXPECT_FALSE(Value::String("true").Equals(Value::Bool(true)));
  // Numbers compare by value across int and float; other kinds must match exactly, so a tuple
  // differs from a list and an object from a map.
  EXPECT_TRUE(Value::Int(2).Equals(Value::Float(2.0)));
  EXPECT_TRUE(Value::Null().Equals(Value::Null()));
  EXPECT_FALSE(Value::Null().Equals(Value::String("")));
  Value t = Value::Tuple({Value::String("a")});
  EXPECT_TRUE(t.Equals(Value::Tuple({Value::String("a")})));
  EXPECT_FALSE(t.Equals(Value::List({Value::String("a")})));
  EXPECT_FALSE(Value::Object({{"a", Value::Int(1)}}).Equals(Value::Map({{"a", Value::Int(1)}})));
  EXPECT_FALSE(Value::Object({{"a", Value::Int(1)}}).Equals(Value::Object({{"a", Value::Int(2)}})));
}

TEST(ValueJSON, RoundTrip) {
  auto j = nlohmann::ordered_json::parse(R"({"b":[1,2.5,"x",true,null],"a":{"k":"v"},"n":-3})");
  Value v = hcl::FromJSON(j).value();
  EXPECT_EQ(v.kind(), hcl::Kind::Object);
  EXPECT_EQ(v.Get("b")->kind(), hcl::Kind::Tuple);
  // Object keys come out sorted whatever the input order, and JSON arrays read back as tuples.
  EXPECT_EQ(hcl::ToJSON(v).dump(), R"({"a":{"k":"v"},"b":[1,2.5,"x",true,null],"n":-3})");
  EXPECT_EQ(hcl::ToJSON(Value::Map({{"x", Value::List({Value::Int(1)})}})).dump(), R"({"x":[1]})");
}

}  // namespace
