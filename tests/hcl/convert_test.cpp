/*
 * Table-driven tests of hcl::Convert, which turns a Value into a target Type or fails with a
 * message, and of the type names TypeOf gives. Each ConvertCase holds an input, a target and
 * either the value expected back or the exact error message. Cases cover conversions among
 * strings, numbers and bools, a null passing through unchanged, element-by-element conversion of
 * tuples, lists, objects and maps, and list(any) bringing mixed elements to one type.
 */
#include "hcl/convert.h"

#include <gtest/gtest.h>

namespace hcl = tessaro::hcl;
using hcl::Type;
using hcl::Value;

namespace {

// A non-empty err means the conversion must fail with exactly that message; want is then not
// checked.
struct ConvertCase {
  std::string name;
  Value in;
  Type to;
  Value want;     // when err is empty
  std::string err;
};

class Conversion : public testing::TestWithParam<ConvertCase> {};

// The error branch runs first and returns, so want is compared only for successful conversions.
TEST_P(Conversion, Converts) {
  const auto& c = GetParam();
  auto got = hcl::Convert(c.in, c.to);
  if (!c.err.empty()) {
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().Message(), c.err);
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  // On a mismatch, the name of the type actually returned is printed.
  EXPECT_TRUE(got->Equals(c.want)) << got->TypeName();
}

Value S(const char* s) { return Value::String(s); }
Value I(std::int64_t i) { return Value::Int(i); }

// Traces: the tuple [1, "a"] to list(string) gives ["1", "a"] because 1 converts to "1". Only
// lowercase "true" and "false" become bools, so "yes" and "True" fail, and numbers never become
// bools. A failing element puts its index or quoted key before the message. list(any) turns [1,
// "a"] into strings, but it cannot unify a number with a tuple.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    testing::Values(
        ConvertCase{"NumberToString", I(42), Type::String(), S("42"), ""},
        ConvertCase{"FractionToString", Value::Float(1.5), Type::String(), S("1.5"), ""},
        ConvertCase{"StringToNumber", S("12"), Type::Number(), I(12), ""},
        ConvertCase{"StringToFraction", S("0.5"), Type::Number(), Value::Float(0.5), ""},
        ConvertCase{"BadStringToNumber", S("12a"), Type::Number(), Value(), "a number is required"},
        ConvertCase{"BoolToString", Value::Bool(false), Type::String(), S("false"), ""},
        ConvertCase{"StringToBool", S("true"), Type::Bool(), Value::Bool(true), ""},
        ConvertCase{"OtherStringToBool", S("yes"), Type::Bool(), Value(), "a bool is required"},
        ConvertCase{"CapitalStringToBool", S("True"), Type::Bool(), Value(), "a bool is required"},
        ConvertCase{"NumberToBool", I(1), Type::Bool(), Value(), "a bool is required"},
        ConvertCase{"BoolToNumber", Value::Bool(true), Type::Number(), Value(), "a number is required"},
        ConvertCase{"TupleToString", Value::Tuple({}), Type::String(), Value(), "a string is required"},
        ConvertCase{"NullPasses", Value(), Type::String(), Value(), ""},
        ConvertCase{"TupleToList", Value::Tuple({I(1), S("a")}), Type::List(Type::String()),
             Value::List({S("1"), S("a")}), ""},
        ConvertCase{"ListToList", Value::List({S("2")}), Type::List(Type::Number()), Value::List({I(2)}), ""},
        ConvertCase{"TupleElementFails", Value::Tuple({S("a"), Value::Tuple({})}), Type::List(Type::String()), Value(),
             "element 1: a string is required"},
        ConvertCase{"StringIsNotAList", S("a"), Type::List(Type::String()), Value(), "a list is required"},
        ConvertCase{"ObjectToMap", Value::Object({{"a", I(1)}}), Type::Map(Type::String()), Value::Map({{"a", S("1")}}), ""},
        ConvertCase{"MapElementFails", Value::Object({{"a", Value::Bool(true)}}), Type::Map(Type::Number()), Value(),
             "element \"a\": a number is required"},
        ConvertCase{"TupleIsNotAMap", Value::Tuple({}), Type::Map(Type::String()), Value(), "a map is required"},
        ConvertCase{"MixedTupleToListOfAny", Value::Tuple({I(1), S("a")}), Type::List(Type::Any()),
             Value::List({S("1"), S("a")}), ""},
        ConvertCase{"UnmixableTupleToListOfAny", Value::Tuple({I(1), Value::Tuple({})}), Type::List(Type::Any()), Value(),
             "all elements must have the same type"},
        ConvertCase{"AnyKeepsTheValue", Value::Tuple({I(1)}), Type::Any(), Value::Tuple({I(1)}), ""}),
    [](const auto& info) { return info.param.name; });

// A null member is named any, an empty map is map(any), and object members are listed in braces.
TEST(TypeOf, DescribesValues) {
  EXPECT_EQ(hcl::TypeOf(Value::Object({{"a", Value::List({S("x")})}, {"b", Value()}})).Name(),
            "object({a=list(string),b=any})");
  EXPECT_EQ(hcl::TypeOf(Value::Tuple({I(1), Value::Bool(true)})).Name(), "tuple([number,bool])");
  EXPECT_EQ(hcl::TypeOf(Value::Map({})).Name(), "map(any)");
}

}  // namespace
