#include "hcl/eval.h"

#include <gtest/gtest.h>

#include "hcl/parser.h"
#include "hcl/value_json.h"

namespace hcl = tessaro::hcl;
using hcl::Value;

namespace {

// Variables every case may use.
hcl::EvalContext vars() {
  auto j = nlohmann::ordered_json::parse(R"({
    "n": 5, "s": "text", "t": true, "nothing": null, "space": "  x  ",
    "xs": ["a", "b", "c"],
    "objs": [{"id": 1, "tags": ["p", "q"]}, {"id": 2, "tags": ["r"]}],
    "m": {"b": 2, "a": 1},
    "users": [{"name": "ann", "role": "admin"}, {"name": "bob", "role": "dev"}, {"name": "cy", "role": "admin"}]
  })");
  hcl::EvalContext ctx = hcl::EvalContext::With({});
  for (auto it = j.begin(); it != j.end(); ++it) ctx.variables.emplace(it.key(), hcl::FromJSON(it.value()).value());
  return ctx;
}

struct Case {
  std::string name;
  std::string expr;
  std::string json;  // the expected value, or empty when an error is expected
  std::string error_summary = {};
};

class Evaluation : public testing::TestWithParam<Case> {};

TEST_P(Evaluation, Gives) {
  const auto& c = GetParam();
  hcl::Diagnostics diags;
  hcl::ExprPtr e = hcl::ParseExpression(c.expr, "e.hcl", diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  Value v = hcl::Evaluate(*e, vars(), diags);
  if (!c.error_summary.empty()) {
    ASSERT_TRUE(diags.HasErrors()) << hcl::ToJSON(v).dump();
    EXPECT_EQ(diags[0].summary, c.error_summary) << diags.AsError().Message();
    return;
  }
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  EXPECT_EQ(hcl::ToJSON(v).dump(), c.json);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Evaluation,
    testing::Values(
        // Precedence and arithmetic.
        Case{"Precedence", "1 + 2 * 3 - 4 / 2", "5"},
        Case{"LeftToRight", "8 / 4 * 2", "4"},
        Case{"Modulo", "-7 % 3", "-1"},
        Case{"FractionResult", "1 / 4", "0.25"},
        Case{"BigIntegerExact", "9007199254740993 + 0", "9007199254740993"},
        Case{"OverflowBecomesFloat", "9223372036854775807 + 1", "9.223372036854776e+18"},
        Case{"UnaryBindsTighter", "-n + 10", "5"},
        Case{"LogicPrecedence", "true || false && false", "true"},
        Case{"NotEqual", "n != 5 || !t", "false"},
        Case{"StringNumberArithmetic", "\"3\" + 4", "7"},
        Case{"NoConversionForEquality", "\"5\" == n", "false"},
        Case{"CollectionEquality", "[1, \"a\"] == [1, \"a\"]", "true"},
        Case{"Comparison", "n >= 5 && n < 6", "true"},
        Case{"DivideByZero", "n / 0", "", "Operation failed"},
        Case{"BoolArithmetic", "t + 1", "", "Invalid operand"},
        Case{"NullOperand", "nothing + 1", "", "Invalid operand"},
        // Conditionals.
        Case{"ConditionalTrue", "t ? \"y\" : \"n\"", "\"y\""},
        Case{"ConditionalFalse", "n > 9 ? 1 : 2", "2"},
        Case{"ConditionalNested", "false ? 1 : true ? 2 : 3", "2"},
        Case{"ConditionalUnifiesToString", "t ? 1 : \"x\"", "\"1\""},
        Case{"ConditionalSkipsOtherBranchErrors", "t ? 1 : missing", "1"},
        Case{"ConditionalNeedsBool", "s ? 1 : 2", "", "Incorrect condition type"},
        Case{"ConditionalNull", "nothing ? 1 : 2", "", "Null condition"},
        // For expressions.
        Case{"ForTuple", "[for x in xs: upperless(x)]", "", "Call to unknown function"},
        Case{"ForTupleValues", "[for i, x in xs: \"${i}${x}\"]", "[\"0a\",\"1b\",\"2c\"]"},
        Case{"ForIf", "[for i, x in xs: x if i != 1]", "[\"a\",\"c\"]"},
        Case{"ForObject", "{for k, v in m: v => k}", "{\"1\":\"a\",\"2\":\"b\"}"},
        Case{"ForObjectKeysInOrder", "[for k, v in m: k]", "[\"a\",\"b\"]"},
        Case{"ForGrouping", "{for u in users: u.role => u.name...}",
             "{\"admin\":[\"ann\",\"cy\"],\"dev\":[\"bob\"]}"},
        Case{"ForDuplicateKey", "{for u in users: u.role => u.name}", "", "Duplicate object key"},
        Case{"ForOverString", "[for c in s: c]", "", "Iteration over non-iterable value"},
        Case{"ForOverNull", "[for c in nothing: c]", "", "Iteration over null value"},
        Case{"ForVariableShadowsNothingOutside", "[for n in [1]: n][0] + n", "6"},
        // Splats and traversals.
        Case{"AttrSplat", "objs.*.id", "[1,2]"},
        Case{"FullSplatIndexEach", "objs[*].tags[0]", "[\"p\",\"r\"]"},
        Case{"AttrSplatIndexWhole", "objs.*.tags[0]", "[\"p\",\"q\"]"},
        Case{"SplatOfSingleValue", "m.*.a", "[1]"},
        Case{"SplatOfNull", "nothing[*]", "[]"},
        Case{"LegacyIndex", "xs.1", "\"b\""},
        Case{"Index", "xs[2]", "\"c\""},
        Case{"IndexByString", "xs[\"0\"]", "\"a\""},
        Case{"ComputedIndex", "xs[n - 4]", "\"b\""},
        Case{"MapIndex", "m[\"b\"]", "2"},
        Case{"MapAttr", "m.a", "1"},
        Case{"IndexOutOfRange", "xs[3]", "", "Invalid index"},
        Case{"MissingAttr", "m.c", "", "Unsupported attribute"},
        Case{"AttrOfString", "s.x", "", "Unsupported attribute"},
        Case{"AttrOfNull", "nothing.x", "", "Attempt to get attribute from null value"},
        // Collections.
        Case{"Tuple", "[n, s, t, nothing]", "[5,\"text\",true,null]"},
        Case{"Object", "{a = n, \"b c\" = s, (s) = 1}", "{\"a\":5,\"b c\":\"text\",\"text\":1}"},
        Case{"ObjectNullKey", "{(nothing) = 1}", "", "Null value as key"},
        // Templates.
        Case{"TemplateUnwrapped", "\"${xs}\"", "[\"a\",\"b\",\"c\"]"},
        Case{"TemplateUnwrappedNumber", "\"${n}\"", "5"},
        Case{"TemplateNumbersAndBools", "\"${n}-${t}-${1.5}\"", "\"5-true-1.5\""},
        Case{"TemplateNull", "\"x${nothing}\"", "", "Invalid template interpolation value"},
        Case{"TemplateCollection", "\"x${xs}\"", "", "Invalid template interpolation value"},
        Case{"TemplateIf", "\"%{ if t }yes%{ else }no%{ endif }\"", "\"yes\""},
        Case{"TemplateIfWithoutElse", "\"a%{ if !t }b%{ endif }c\"", "\"ac\""},
        Case{"TemplateFor", "\"%{ for i, x in xs }${i}=${x} %{ endfor }\"", "\"0=a 1=b 2=c \""},
        Case{"TemplateForIsNotUnwrapped", "\"%{ for x in [true] }${x}%{ endfor }\"", "\"true\""},
        Case{"TemplateStrip", "\"<${~ \" a \" ~}>\"", "\"< a >\""},
        Case{"TemplateStripLiteral", "\"< ${~ s ~} >\"", "\"<text>\""},
        Case{"TemplateNFC", "\"e\\u0301${\"e\\u0301\"}\"", "\"\u00e9\u00e9\""},
        Case{"NestedTemplates", "\"${\"${n}\"}\"", "5"},
        Case{"UnknownVariable", "missing", "", "Unknown variable"},
        Case{"FunctionCall", "max(1, 2)", "", "Call to unknown function"}),
    [](const auto& info) { return info.param.name; });

TEST(Evaluation, LiteralModeRefusesVariables) {
  hcl::Diagnostics diags;
  hcl::ExprPtr e = hcl::ParseExpression("\"a\" == x", "e.hcl", diags);
  hcl::EvalContext literal;
  literal.variables.emplace("x", Value::String("a"));  // ignored in literal mode
  hcl::Evaluate(*e, literal, diags);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Variables not allowed");
  EXPECT_EQ(diags[0].subject->String(), "e.hcl:1,8-9");
}

TEST(Evaluation, LiteralModeAllowsForVariables) {
  hcl::Diagnostics diags;
  hcl::ExprPtr e = hcl::ParseExpression("[for v in [1, 2]: v * 2]", "e.hcl", diags);
  Value v = hcl::Evaluate(*e, hcl::EvalContext{}, diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  EXPECT_EQ(hcl::ToJSON(v).dump(), "[2,4]");
}

TEST(Evaluation, LiteralModeRefusesCalls) {
  hcl::Diagnostics diags;
  hcl::ExprPtr e = hcl::ParseExpression("lower(\"A\")", "e.hcl", diags);
  hcl::Evaluate(*e, hcl::EvalContext{}, diags);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].summary, "Function calls not allowed");
}

TEST(Evaluation, ErrorsInSeveralElementsAreAllReported) {
  hcl::Diagnostics diags;
  hcl::ExprPtr e = hcl::ParseExpression("[a, 1, b]", "e.hcl", diags);
  hcl::Evaluate(*e, vars(), diags);
  EXPECT_EQ(diags.ErrorCount(), 2u);
}

TEST(Evaluation, SplatOfListGivesList) {
  hcl::Diagnostics diags;
  hcl::ExprPtr e = hcl::ParseExpression("l[*].a", "e.hcl", diags);
  hcl::EvalContext ctx = hcl::EvalContext::With(
      {{"l", Value::List({Value::Object({{"a", Value::Int(1)}}), Value::Object({{"a", Value::Int(2)}})})}});
  Value v = hcl::Evaluate(*e, ctx, diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  EXPECT_EQ(v.kind(), hcl::Kind::List);
  EXPECT_EQ(v.Length(), 2u);
}

}  // namespace
