/*
 * Tests hcl::Evaluate. Each EvalCase parses an expression, evaluates it against the variables from
 * vars(), and compares either the JSON dump of the result or the first diagnostic's summary.
 * Standalone tests cover literal mode, a default-built EvalContext that refuses variables and
 * function calls but still allows for-expression variables. They also cover errors in several
 * elements, all of which are reported, and a splat over a list.
 */
#include "hcl/eval.h"

#include <gtest/gtest.h>

#include "hcl/parser.h"
#include "hcl/value_json.h"

namespace hcl = tessaro::hcl;
using hcl::Value;

namespace {

// Variables every case may use.
hcl::EvalContext vars() {
  // ordered_json keeps the written key order, so m holds b before a; ForObjectKeysInOrder still
  // expects a then b from a for-expression.
  auto j = nlohmann::ordered_json::parse(R"({
    "n": 5, "s": "text", "t": true, "nothing": null, "space": "  x  ",
    "xs": ["a", "b", "c"],
    "objs": [{"id": 1, "tags": ["p", "q"]}, {"id": 2, "tags": ["r"]}],
    "m": {"b": 2, "a": 1},
    "users": [{"name": "ann", "role": "admin"}, {"name": "bob", "role": "dev"}, {"name": "cy", "role": "admin"}]
  })");
  // With({}) gives a context that accepts variables, unlike the default-built EvalContext in the
  // literal-mode tests.
  hcl::EvalContext ctx = hcl::EvalContext::With({});
  for (auto it = j.begin(); it != j.end(); ++it) ctx.variables.emplace(it.key(), hcl::FromJSON(it.value()).value());
  return ctx;
}

struct EvalCase {
  std::string name;
  std::string expr;
  std::string json;  // the expected value, or empty when an error is expected
  std::string error_summary = {};
};

class Evaluation : public testing::TestWithParam<EvalCase> {};

// Every expression must parse; the expected errors come only from evaluation.
TEST_P(Evaluation, Gives) {
  const auto& c = GetParam();
  hcl::Diagnostics diags;
  hcl::ExprPtr e = hcl::ParseExpression(c.expr, "e.hcl", diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  Value v = hcl::Evaluate(*e, vars(), diags);
  if (!c.error_summary.empty()) {
    ASSERT_TRUE(diags.HasErrors()) << hcl::ToJSON(v).dump();
    // Only the first summary is checked. For example, ForDuplicateKey fails because ann and cy
    // share the role admin and the ... grouping marker is missing.
    EXPECT_EQ(diags[0].summary, c.error_summary) << diags.AsError().Message();
    return;
  }
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  // The dump text is compared, so number forms matter: 1 / 4 gives 0.25, 9007199254740993 stays an
  // exact integer, and int64 max + 1 overflows into a float.
  EXPECT_EQ(hcl::ToJSON(v).dump(), c.json);
}

// Traces: 1 + 2*3 - 4/2 = 5, and -7 % 3 = -1 follows the dividend's sign. "3" + 4 converts for
// arithmetic, but "5" == n does not. The conditional turns 1 and "x" into a string, and the branch
// not taken is never evaluated. objs[*].tags[0] indexes each element, while objs.*.tags[0] indexes
// the whole result. A non-list splats as a one-element tuple, and null gives []. A lone
// interpolation keeps its type, and ~ strips whitespace only from the literal text next to it.
INSTANTIATE_TEST_SUITE_P(
    Table, Evaluation,
    testing::Values(
        // Precedence and arithmetic.
        EvalCase{"Precedence", "1 + 2 * 3 - 4 / 2", "5"},
        EvalCase{"LeftToRight", "8 / 4 * 2", "4"},
        EvalCase{"Modulo", "-7 % 3", "-1"},
        EvalCase{"FractionResult", "1 / 4", "0.25"},
        EvalCase{"BigIntegerExact", "9007199254740993 + 0", "9007199254740993"},
        EvalCase{"OverflowBecomesFloat", "9223372036854775807 + 1", "9.223372036854776e+18"},
        EvalCase{"UnaryBindsTighter", "-n + 10", "5"},
        EvalCase{"LogicPrecedence", "true || false && false", "true"},
        EvalCase{"NotEqual", "n != 5 || !t", "false"},
        EvalCase{"StringNumberArithmetic", "\"3\" + 4", "7"},
        EvalCase{"NoConversionForEquality", "\"5\" == n", "false"},
        EvalCase{"CollectionEquality", "[1, \"a\"] == [1, \"a\"]", "true"},
        EvalCase{"Comparison", "n >= 5 && n < 6", "true"},
        EvalCase{"DivideByZero", "n / 0", "", "Operation failed"},
        EvalCase{"BoolArithmetic", "t + 1", "", "Invalid operand"},
        EvalCase{"NullOperand", "nothing + 1", "", "Invalid operand"},
        // Conditionals.
        EvalCase{"ConditionalTrue", "t ? \"y\" : \"n\"", "\"y\""},
        EvalCase{"ConditionalFalse", "n > 9 ? 1 : 2", "2"},
        EvalCase{"ConditionalNested", "false ? 1 : true ? 2 : 3", "2"},
        EvalCase{"ConditionalUnifiesToString", "t ? 1 : \"x\"", "\"1\""},
        EvalCase{"ConditionalSkipsOtherBranchErrors", "t ? 1 : missing", "1"},
        EvalCase{"ConditionalNeedsBool", "s ? 1 : 2", "", "Incorrect condition type"},
        EvalCase{"ConditionalNull", "nothing ? 1 : 2", "", "Null condition"},
        // For expressions.
        EvalCase{"ForTuple", "[for x in xs: upperless(x)]", "", "Call to unknown function"},
        EvalCase{"ForTupleValues", "[for i, x in xs: \"${i}${x}\"]", "[\"0a\",\"1b\",\"2c\"]"},
        EvalCase{"ForIf", "[for i, x in xs: x if i != 1]", "[\"a\",\"c\"]"},
        EvalCase{"ForObject", "{for k, v in m: v => k}", "{\"1\":\"a\",\"2\":\"b\"}"},
        EvalCase{"ForObjectKeysInOrder", "[for k, v in m: k]", "[\"a\",\"b\"]"},
        EvalCase{"ForGrouping", "{for u in users: u.role => u.name...}",
             "{\"admin\":[\"ann\",\"cy\"],\"dev\":[\"bob\"]}"},
        EvalCase{"ForDuplicateKey", "{for u in users: u.role => u.name}", "", "Duplicate object key"},
        EvalCase{"ForOverString", "[for c in s: c]", "", "Iteration over non-iterable value"},
        EvalCase{"ForOverNull", "[for c in nothing: c]", "", "Iteration over null value"},
        EvalCase{"ForVariableShadowsNothingOutside", "[for n in [1]: n][0] + n", "6"},
        // Splats and traversals.
        EvalCase{"AttrSplat", "objs.*.id", "[1,2]"},
        EvalCase{"FullSplatIndexEach", "objs[*].tags[0]", "[\"p\",\"r\"]"},
        EvalCase{"AttrSplatIndexWhole", "objs.*.tags[0]", "[\"p\",\"q\"]"},
        EvalCase{"SplatOfSingleValue", "m.*.a", "[1]"},
        EvalCase{"SplatOfNull", "nothing[*]", "[]"},
        EvalCase{"LegacyIndex", "xs.1", "\"b\""},
        EvalCase{"Index", "xs[2]", "\"c\""},
        EvalCase{"IndexByString", "xs[\"0\"]", "\"a\""},
        EvalCase{"ComputedIndex", "xs[n - 4]", "\"b\""},
        EvalCase{"MapIndex", "m[\"b\"]", "2"},
        EvalCase{"MapAttr", "m.a", "1"},
        EvalCase{"IndexOutOfRange", "xs[3]", "", "Invalid index"},
        EvalCase{"MissingAttr", "m.c", "", "Unsupported attribute"},
        EvalCase{"AttrOfString", "s.x", "", "Unsupported attribute"},
        EvalCase{"AttrOfNull", "nothing.x", "", "Attempt to get attribute from null value"},
        // Collections.
        EvalCase{"Tuple", "[n, s, t, nothing]", "[5,\"text\",true,null]"},
        EvalCase{"Object", "{a = n, \"b c\" = s, (s) = 1}", "{\"a\":5,\"b c\":\"text\",\"text\":1}"},
        EvalCase{"ObjectNullKey", "{(nothing) = 1}", "", "Null value as key"},
        // Templates.
        EvalCase{"TemplateUnwrapped", "\"${xs}\"", "[\"a\",\"b\",\"c\"]"},
        EvalCase{"TemplateUnwrappedNumber", "\"${n}\"", "5"},
        EvalCase{"TemplateNumbersAndBools", "\"${n}-${t}-${1.5}\"", "\"5-true-1.5\""},
        EvalCase{"TemplateNull", "\"x${nothing}\"", "", "Invalid template interpolation value"},
        EvalCase{"TemplateCollection", "\"x${xs}\"", "", "Invalid template interpolation value"},
        EvalCase{"TemplateIf", "\"%{ if t }yes%{ else }no%{ endif }\"", "\"yes\""},
        EvalCase{"TemplateIfWithoutElse", "\"a%{ if !t }b%{ endif }c\"", "\"ac\""},
        EvalCase{"TemplateFor", "\"%{ for i, x in xs }${i}=${x} %{ endfor }\"", "\"0=a 1=b 2=c \""},
        EvalCase{"TemplateForIsNotUnwrapped", "\"%{ for x in [true] }${x}%{ endfor }\"", "\"true\""},
        EvalCase{"TemplateStrip", "\"<${~ \" a \" ~}>\"", "\"< a >\""},
        EvalCase{"TemplateStripLiteral", "\"< ${~ s ~} >\"", "\"<text>\""},
        EvalCase{"TemplateNFC", "\"e\\u0301${\"e\\u0301\"}\"", "\"\u00e9\u00e9\""},
        EvalCase{"NestedTemplates", "\"${\"${n}\"}\"", "5"},
        EvalCase{"UnknownVariable", "missing", "", "Unknown variable"},
        EvalCase{"FunctionCall", "max(1, 2)", "", "Call to unknown function"}),
    [](const auto& info) { return info.param.name; });

// Literal mode refuses x even though it is set. The subject 1,8-9 is the x.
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

// For-expression variables are local bindings, so they are allowed even in literal mode.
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

// a and b are both unknown. Evaluation goes on past the first error, so two errors are reported.
TEST(Evaluation, ErrorsInSeveralElementsAreAllReported) {
  hcl::Diagnostics diags;
  hcl::ExprPtr e = hcl::ParseExpression("[a, 1, b]", "e.hcl", diags);
  hcl::Evaluate(*e, vars(), diags);
  EXPECT_EQ(diags.ErrorCount(), 2u);
}

// A splat over a List keeps the List kind, while AttrSplat over a JSON array dumps as a tuple.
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
