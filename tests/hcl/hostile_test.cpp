// Inputs that once crashed, hung or gave text that is not JSON: each now
// gives a diagnostic or an error.

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "hcl/eval.h"
#include "hcl/parser.h"
#include "hcl/repeat.h"
#include "hcl/value_json.h"

namespace hcl = tessaro::hcl;
namespace base = tessaro::base;

namespace {

using tessaro::hcl::testutil::Repeat;

// Parses "x = src" and evaluates x.
hcl::Value eval(const std::string& src, hcl::Diagnostics& diags) {
  // Wraps the source as the only attribute of a one-line file so the expression can be evaluated
  // on its own. On a parse error the default Value is returned and nothing is evaluated, so the
  // caller sees only the parse diagnostics.
  hcl::File f = hcl::ParseFile("x = " + src + "\n", "t.hcl", diags);
  if (diags.HasErrors()) return {};
  // An empty EvalContext puts no variables or functions in scope. Evaluation diagnostics go into
  // the same list as the parse diagnostics, which lets a test count both together.
  return hcl::Evaluate(*f.body.attributes.at(0).expr, hcl::EvalContext{}, diags);
}

// One refused input. name becomes the test's name suffix. summary must equal the summary of the
// only diagnostic, and detail only needs to appear somewhere inside that diagnostic's detail text.
struct Failing {
  std::string name;
  std::string src;
  std::string summary;
  std::string detail;
};

class Refused : public testing::TestWithParam<Failing> {};

TEST_P(Refused, WithOneDiagnostic) {
  hcl::Diagnostics diags;
  eval(GetParam().src, diags);
  // Exactly one diagnostic, from parsing or from evaluation, must appear. On failure every
  // diagnostic is printed through AsError.
  ASSERT_EQ(diags.size(), 1u) << diags.AsError().Message();
  EXPECT_EQ(diags[0].summary, GetParam().summary);
  EXPECT_NE(diags[0].detail.find(GetParam().detail), std::string::npos) << diags[0].detail;
}

// 1e308 * 10 overflows a double to +Inf, which is not an error in itself. Inf - Inf, 0 * Inf, Inf
// % 3 and Inf / Inf give NaN, and that is what is refused. Integer literals above
// 9223372036854775807 are refused rather than rounded. CostlyFor runs eight nested loops over ten
// items each, which is 10^8 innermost sums, far past the stated step limit. DoublingText starts
// with 8 characters and doubles them at 30 levels, reaching 8 * 2^30 bytes.
const Failing kRefused[] = {
        Failing{"InfMinusInf", "1e308 * 10 - 1e308 * 10", "Operation failed", "the result is not a number"},
        Failing{"ZeroTimesInf", "0 * (1e308 * 10)", "Operation failed", "the result is not a number"},
        Failing{"InfModulo", "(1e308 * 10) % 3", "Operation failed", "the result is not a number"},
        Failing{"NaNAsKey", "{ (1e308 * 10 / (1e308 * 10)) = 1 }", "Operation failed", "the result is not a number"},
        Failing{"HugeInteger", "123456789012345678901234567890", "Invalid number literal", "cannot be held exactly"},
        Failing{"HugeModulo", "99999999999999999999 % 7", "Invalid number literal", "cannot be held exactly"},
        Failing{"OneAboveInt64", "9223372036854775808", "Invalid number literal", "cannot be held exactly"},
        Failing{"CostlyFor", "[for a in [0,1,2,3,4,5,6,7,8,9]: [for b in [0,1,2,3,4,5,6,7,8,9]: [for c in "
                             "[0,1,2,3,4,5,6,7,8,9]: [for d in [0,1,2,3,4,5,6,7,8,9]: [for e in [0,1,2,3,4,5,6,7,8,9]: "
                             "[for f in [0,1,2,3,4,5,6,7,8,9]: [for g in [0,1,2,3,4,5,6,7,8,9]: [for h in "
                             "[0,1,2,3,4,5,6,7,8,9]: a+b+c+d+e+f+g+h]]]]]]]]",
                "Evaluation too costly", "at most 1000000 steps"},
        // Text doubling at every level of nesting grows past any step count.
        Failing{"DoublingText", Repeat("[for s in ", 30) + "[\"xxxxxxxx\"]" + Repeat(": \"${s}${s}\"]", 30) + "[0]",
                "Evaluation too costly", "16 MiB of text"},
};

// Each row's name becomes its test name, for example Table/Refused.WithOneDiagnostic/InfMinusInf.
INSTANTIATE_TEST_SUITE_P(Table, Refused, testing::ValuesIn(kRefused), [](const auto& info) { return info.param.name; });

TEST(Numbers, InfinitiesStayButAreNeverWrittenAsJSON) {
  hcl::Diagnostics diags;
  // Evaluation accepts both infinities without a diagnostic. Only encoding the value as JSON
  // fails.
  hcl::Value v = eval("{ big = 1e308 * 10, small = -1e308 * 10, ok = 1e308 }", diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  EXPECT_EQ(v.Get("big")->AsNumber().String(), "+Inf");
  auto text = base::JSONEncode(hcl::ToJSON(v));
  ASSERT_FALSE(text);
  // The encoder's message gives the JSON pointer of the number it could not write, here /big.
  EXPECT_EQ(text.error().Message(), "json: the number +Inf at /big cannot be written as JSON");
  // A finite value on its own still encodes, so the failure comes from the infinite members and
  // not from ToJSON as a whole.
  EXPECT_TRUE(base::JSONEncode(hcl::ToJSON(*v.Get("ok"))));
}

TEST(Numbers, LargestIntegersStayExact) {
  hcl::Diagnostics diags;
  // 9223372036854775807 is the largest int64. A double would round it to 9223372036854775808,
  // whose remainder by 10 is 8, so a result of "7" shows the arithmetic stayed in exact integers.
  hcl::Value v = eval("9223372036854775807 % 10", diags);
  ASSERT_FALSE(diags.HasErrors()) << diags.AsError().Message();
  EXPECT_EQ(v.AsNumber().String(), "7");
}

TEST(JSONVariables, NestingPastTheLimitIsAnError) {
  nlohmann::ordered_json deep = nlohmann::ordered_json::array();
  // Each pass wraps the previous value in a new one-element array, giving 100000 levels. Moving
  // the old value in avoids copying the whole growing tree on every pass.
  for (int i = 0; i < 100000; ++i) deep = nlohmann::ordered_json::array({std::move(deep)});
  auto v = hcl::FromJSON(deep);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "the JSON value is nested more than 500 deep");
  nlohmann::ordered_json ok = 1;
  // Exactly kMaxNesting array levels around a scalar must still be accepted, which pins where the
  // limit lies.
  for (int i = 0; i < hcl::kMaxNesting; ++i) ok = nlohmann::ordered_json::array({std::move(ok)});
  EXPECT_TRUE(hcl::FromJSON(ok));
}

TEST(JSONObjects, ManyKeysKeepTheirOrder) {
  // 100,000 keys once took seconds each: every key was searched for.
  std::map<std::string, hcl::Value> attrs;
  // std::map orders keys as strings: k0, k1, k10, k100 and so on, not numerically. The checks on
  // the first and second keys hold for that order.
  for (int i = 0; i < 100000; ++i) attrs.emplace("k" + std::to_string(i), hcl::Value::Int(i));
  hcl::Value v = hcl::Value::Object(std::move(attrs));
  nlohmann::ordered_json j = hcl::ToJSON(v);
  ASSERT_EQ(j.size(), 100000u);
  auto it = j.begin();
  EXPECT_EQ(it.key(), "k0");
  // The lookup runs only after the size check, so indexing a non-const ordered_json here cannot
  // add a new key unnoticed.
  EXPECT_EQ(j["k99999"], 99999);
  EXPECT_EQ(v.Keys()[1], "k1");
  // The second key of the JSON object must equal the second of Keys(), so ToJSON keeps the value's
  // own key order.
  EXPECT_EQ((++it).key(), "k1");
}

TEST(Diagnostics, ManyAreCountedButNotAllKept) {
  // One string of 5,000 invalid bytes.
  hcl::Diagnostics diags;
  // Each 0xff byte inside the string is a separate invalid-encoding error, 5000 in all. Since 4900
  // are omitted, 5000 - 4900 = 100 are kept, and one summary diagnostic is added after them.
  hcl::ParseFile("x = \"" + Repeat("\xff", 5000) + "\"\n", "t.hcl", diags);
  ASSERT_EQ(diags.size(), hcl::Diagnostics::kMaxReported + 1);
  EXPECT_EQ(diags.ErrorCount(), 5000u);
  EXPECT_EQ(diags.Omitted(), 4900u);
  const auto& last = diags[diags.size() - 1];
  EXPECT_EQ(last.summary, "Too many diagnostics");
  EXPECT_EQ(last.detail, "4900 more diagnostic(s) were not reported.");
  EXPECT_EQ(last.severity, hcl::Severity::Error);
  // The message counts every other error, including the omitted ones: 5000 - 1 = 4999.
  EXPECT_TRUE(diags.AsError().Message().ends_with(", and 4999 other diagnostic(s)"));

  hcl::Diagnostics both;
  both.Error("First", "", std::nullopt);
  // both already holds "First", so appending fills the kept slots one entry sooner. One more of
  // the appended errors is dropped, giving 4900 + 1 = 4901 omitted. The list still ends with a
  // single summary, and the count of errors still covers all 5001.
  both.Append(diags);
  EXPECT_EQ(both.ErrorCount(), 5001u);
  EXPECT_EQ(both.size(), hcl::Diagnostics::kMaxReported + 1);
  EXPECT_EQ(both[both.size() - 1].detail, "4901 more diagnostic(s) were not reported.");
}

}  // namespace
