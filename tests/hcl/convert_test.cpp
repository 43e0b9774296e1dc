#include "hcl/convert.h"

#include <gtest/gtest.h>

namespace hcl = tessaro::hcl;
using hcl::Type;
using hcl::Value;

namespace {

struct Case {
  std::string name;
  Value in;
  Type to;
  Value want;     // when err is empty
  std::string err;
};

class Conversion : public testing::TestWithParam<Case> {};

TEST_P(Conversion, Converts) {
  const auto& c = GetParam();
  auto got = hcl::Convert(c.in, c.to);
  if (!c.err.empty()) {
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Message(), c.err);
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_TRUE(got->Equals(c.want)) << got->TypeName();
}

Value S(const char* s) { return Value::String(s); }
Value I(std::int64_t i) { return Value::Int(i); }

INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    testing::Values(
        Case{"NumberToString", I(42), Type::String(), S("42"), ""},
        Case{"FractionToString", Value::Float(1.5), Type::String(), S("1.5"), ""},
        Case{"StringToNumber", S("12"), Type::Number(), I(12), ""},
        Case{"StringToFraction", S("0.5"), Type::Number(), Value::Float(0.5), ""},
        Case{"BadStringToNumber", S("12a"), Type::Number(), Value(), "a number is required"},
        Case{"BoolToString", Value::Bool(false), Type::String(), S("false"), ""},
        Case{"StringToBool", S("true"), Type::Bool(), Value::Bool(true), ""},
        Case{"OtherStringToBool", S("yes"), Type::Bool(), Value(), "a bool is required"},
        Case{"CapitalStringToBool", S("True"), Type::Bool(), Value(), "a bool is required"},
        Case{"NumberToBool", I(1), Type::Bool(), Value(), "a bool is required"},
        Case{"BoolToNumber", Value::Bool(true), Type::Number(), Value(), "a number is required"},
        Case{"TupleToString", Value::Tuple({}), Type::String(), Value(), "a string is required"},
        Case{"NullPasses", Value(), Type::String(), Value(), ""},
        Case{"TupleToList", Value::Tuple({I(1), S("a")}), Type::List(Type::String()),
             Value::List({S("1"), S("a")}), ""},
        Case{"ListToList", Value::List({S("2")}), Type::List(Type::Number()), Value::List({I(2)}), ""},
        Case{"TupleElementFails", Value::Tuple({S("a"), Value::Tuple({})}), Type::List(Type::String()), Value(),
             "element 1: a string is required"},
        Case{"StringIsNotAList", S("a"), Type::List(Type::String()), Value(), "a list is required"},
        Case{"ObjectToMap", Value::Object({{"a", I(1)}}), Type::Map(Type::String()), Value::Map({{"a", S("1")}}), ""},
        Case{"MapElementFails", Value::Object({{"a", Value::Bool(true)}}), Type::Map(Type::Number()), Value(),
             "element \"a\": a number is required"},
        Case{"TupleIsNotAMap", Value::Tuple({}), Type::Map(Type::String()), Value(), "a map is required"},
        Case{"MixedTupleToListOfAny", Value::Tuple({I(1), S("a")}), Type::List(Type::Any()),
             Value::List({S("1"), S("a")}), ""},
        Case{"UnmixableTupleToListOfAny", Value::Tuple({I(1), Value::Tuple({})}), Type::List(Type::Any()), Value(),
             "all elements must have the same type"},
        Case{"AnyKeepsTheValue", Value::Tuple({I(1)}), Type::Any(), Value::Tuple({I(1)}), ""}),
    [](const auto& info) { return info.param.name; });

TEST(TypeOf, DescribesValues) {
  EXPECT_EQ(hcl::TypeOf(Value::Object({{"a", Value::List({S("x")})}, {"b", Value()}})).Name(),
            "object({a=list(string),b=any})");
  EXPECT_EQ(hcl::TypeOf(Value::Tuple({I(1), Value::Bool(true)})).Name(), "tuple([number,bool])");
  EXPECT_EQ(hcl::TypeOf(Value::Map({})).Name(), "map(any)");
}

}  // namespace
