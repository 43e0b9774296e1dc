// The attribute reads against every kind of value, in both modes.

#include <gtest/gtest.h>

#include <functional>

#include "base/format.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/config/block_util.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {
namespace {

using testing::BlockFrom;

// Joins texts with "|", so an empty list gives "".
std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : "|") + s;
  return out;
}

// Joins a map as key=value with "|", in the std::map's key order.
std::string join(const std::map<std::string, std::string>& m) {
  std::string out;
  for (const auto& [k, v] : m) out += (out.empty() ? "" : "|") + k + "=" + v;
  return out;
}

// A read's value as text, or "!" and its fault as the check before sending
// says it after the resource's place ("<range>: <cause>").
template <class T>
std::string show(const Read<T>& r) {
  // Any failed read becomes "!" plus its message with the place, so the tables can match on a
  // leading "!".
  if (!r) return "!" + r.error().InPlace().Message();
  if constexpr (std::is_same_v<T, std::string>) return *r;
  else if constexpr (std::is_same_v<T, bool>) return *r ? "true" : "false";
  else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(*r);
  else return join(*r);
}

// ReadMap returns the entries read so far together with an optional fault, so the partial map is
// shown only when no fault is set.
std::string show(const std::pair<std::map<std::string, std::string>, std::optional<Fault>>& r) {
  return r.second ? "!" + r.second->InPlace().Message() : join(r.first);
}

// The target's variables: a text and a number.
ParseContext vars() {
  // Two variables: region is a string, and n is an integer, used to check interpolation and type
  // rules.
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("region", hcl::Value::String("east"));
  ctx.AddVariable("n", hcl::Value::Int(7));
  return ctx;
}

using Reader = std::function<std::string(const ResourceBlock&, const ParseContext&)>;

// The columns of the table below, built once; "ReadNumber literally" passes an empty context, so
// no variable is available to it.
const std::vector<std::pair<const char*, Reader>>& reads() {
  static const std::vector<std::pair<const char*, Reader>> list = {
      {"ReadText", [](auto& rb, auto& c) { return show(ReadText(rb, c, "v", true)); }},
      {"ReadNonEmpty", [](auto& rb, auto& c) { return show(ReadNonEmpty(rb, c, "v")); }},
      {"ReadBool", [](auto& rb, auto&) { return show(ReadBool(rb, "v")); }},
      {"ReadNumber literally", [](auto& rb, auto&) { return show(ReadNumber(rb, ParseContext{}, "v")); }},
      {"ReadNumber", [](auto& rb, auto& c) { return show(ReadNumber(rb, c, "v")); }},
      {"ReadList", [](auto& rb, auto& c) { return show(ReadList(rb, c, "v")); }},
      {"ReadMap", [](auto& rb, auto& c) { return show(ReadMap(rb, c, "v")); }},
  };
  return list;
}

// Texts are trimmed, but a blank text only fails ReadNonEmpty. Fractions, huge numbers, null and
// function calls fail every read. List elements keep their spaces, and [] reads as both an empty
// list and an empty map. A number variable reads only when variables are given.
TEST(AttributeReads, EveryKindOfValue) {
  // One column per read, in the order above; "!" means any fault.
  struct Case {
    const char* expr;
    std::vector<const char*> want;
  } cases[] = {
      {"\"  x  \"", {"x", "x", "!", "!", "!", "!", "!"}},
      {"\"   \"", {"", "!", "!", "!", "!", "!", "!"}},
      {"5", {"!", "!", "!", "5", "5", "!", "!"}},
      {"3.5", {"!", "!", "!", "!", "!", "!", "!"}},
      {"1e30", {"!", "!", "!", "!", "!", "!", "!"}},
      {"true", {"!", "!", "true", "!", "!", "!", "!"}},
      {"null", {"!", "!", "!", "!", "!", "!", "!"}},
      {"[\"b\", \" a \"]", {"!", "!", "!", "!", "!", "b| a ", "!"}},
      {"[]", {"!", "!", "!", "!", "!", "", ""}},
      {"[\"a\", 1]", {"!", "!", "!", "!", "!", "!", "!"}},
      {"{ k2 = \"2\", k1 = \" 1\" }", {"!", "!", "!", "!", "!", "!", "k1= 1|k2=2"}},
      {"region", {"east", "east", "!", "!", "!", "!", "!"}},
      {"\"db-${region}\"", {"db-east", "db-east", "!", "!", "!", "!", "!"}},
      {"n", {"!", "!", "!", "!", "7", "!", "!"}},
      {"nope", {"!", "!", "!", "!", "!", "!", "!"}},
      {"upper(\"x\")", {"!", "!", "!", "!", "!", "!", "!"}},
  };
  ParseContext ctx = vars();
  for (const auto& c : cases) {
    ResourceBlock rb = BlockFrom("t", "i", std::string("v = ") + c.expr);
    // Guards against a row whose column count differs from the reads list.
    ASSERT_EQ(c.want.size(), reads().size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      std::string got = reads()[i].second(rb, ctx);
      std::string want = c.want[i];
      if (want == "!") {
        EXPECT_TRUE(got.starts_with("!")) << c.expr << " " << reads()[i].first << " gave " << got;
      } else {
        EXPECT_EQ(got, want) << c.expr << " " << reads()[i].first;
      }
    }
  }
}

// A fault of a value is placed at its attribute, and its cause gives no
// place: the place is said once, by the code that prints the fault.
TEST(AttributeReads, FaultsCarryTheirAttributeAndRangeApart) {
  // Each fault's range covers the whole attribute line, while a cause from evaluation carries its
  // own range of just the expression, e.g. 2,5-11 for region.
  ParseContext ctx = vars();
  ResourceBlock rb = BlockFrom("login", "web", "v = region\nw = 5\nx = nope\nblank = \"  \"");
  struct Case {
    Fault got;
    const char* attribute;
    const char* range;
    const char* cause;  // its beginning
  } cases[] = {
      {ReadText(rb, ParseContext{}, "v", true).error(), "v", "f.hcl:2,1-11", "f.hcl:2,5-11: Variables not allowed"},
      {ReadText(rb, ctx, "w", true).error(), "w", "f.hcl:3,1-6", "a string is required, got number"},
      {ReadText(rb, ctx, "x", true).error(), "x", "f.hcl:4,1-9", "f.hcl:4,5-9: Unknown variable"},
      {ReadNonEmpty(rb, ctx, "blank").error(), "blank", "f.hcl:5,1-13", "'blank' cannot be empty"},
      {ReadList(rb, ctx, "w").error(), "w", "f.hcl:3,1-6", "a list is required, got number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.attribute, c.attribute);
    ASSERT_TRUE(c.got.range.has_value()) << c.attribute;
    EXPECT_EQ(c.got.range->String(), c.range);
    EXPECT_TRUE(c.got.cause.Message().starts_with(c.cause)) << c.got.cause.Message();
    // The cause never names the resource address; that is added once, later.
    EXPECT_EQ(c.got.cause.Message().find("login::web"), std::string::npos) << c.got.cause.Message();
  }
  EXPECT_EQ(ReadNonEmpty(rb, ctx, "blank").error().cause.Message(), "'blank' cannot be empty");
  // Said puts the address and the attribute range in front of the cause.
  EXPECT_EQ(ReadNonEmpty(rb, ctx, "blank").error().Said("login::web").Message(),
            "login::web @ f.hcl:5,1-13: 'blank' cannot be empty");
  // A literal number is read even without variables.
  EXPECT_EQ(ReadNumber(rb, ParseContext{}, "w").value(), 5);
}

// Every read of an absent attribute fails with "missing attribute", except ReadNumber, which gives
// 0. The flag passed to ReadText does not change this.
TEST(AttributeReads, AbsentAttributes) {
  ResourceBlock rb = BlockFrom("t", "i", "");
  ParseContext ctx = vars();
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {show(ReadText(rb, ctx, "v", true)), "!missing attribute: v"},
      {show(ReadText(rb, ParseContext{}, "v", false)), "!missing attribute: v"},
      {show(ReadNonEmpty(rb, ParseContext{}, "v")), "!missing attribute: v"},
      {show(ReadBool(rb, "v")), "!missing attribute: v"},
      {show(ReadNumber(rb, ctx, "v")), "0"},
      {show(ReadList(rb, ctx, "v")), "!missing attribute: v"},
      {show(ReadMap(rb, ctx, "v")), "!missing attribute: v"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_FALSE(rb.Exists("v"));
  EXPECT_EQ(rb.GetAttribute("v"), nullptr);
}

// Keys are visited in sorted order a, b, c, d, so the read stops at b with only a collected and c
// never reached.
TEST(AttributeReads, MapReadStopsAtTheFirstKeyThatIsNoText) {
  ResourceBlock rb = BlockFrom("t", "i", "v = { c = \"y\", a = \"x\", b = 1, d = 2 }\nw = \"text\"\nl = [\"a\"]");
  auto [m, fault] = ReadMap(rb, vars(), "v");
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->InPlace().Message(), "not a string: a string is required, got number: v: b");
  EXPECT_EQ(join(m), "a=x");
  // Neither a string nor a list is accepted as a map.
  EXPECT_EQ(show(ReadMap(rb, vars(), "w")), "!'w' isn't a map");
  EXPECT_EQ(show(ReadMap(rb, vars(), "l")), "!'l' isn't a map");
}

// ReadTexts keeps only attributes that evaluate to strings, untrimmed and in key order, and it
// silently drops numbers, bools and unknown variables. Without variables, only the literal a
// remains.
TEST(AttributeReads, TextsKeepTheEvaluableOnes) {
  ResourceBlock rb = BlockFrom("t", "i", "a = \" padded \"\nb = 5\nc = true\nd = region\ne = nope\nf = \"x${n}\"");
  EXPECT_EQ(join(ReadTexts(rb, vars())), "a= padded |d=east|f=x7");
  EXPECT_EQ(join(ReadTexts(rb, ParseContext{})), "a= padded ");
}

// ReadName tries the given fields and falls back to the block's id, and it fails on an empty field
// or an empty id. ReadFirstOf returns the first non-blank field, trimmed. ReadOwnName uses the
// name attribute, trimmed, or else the id, and takes no variables.
TEST(AttributeReads, NameLookups) {
  ParseContext ctx = vars();
  const ParseContext literal;
  const std::vector<std::string_view> both = {"database", "name"};
  struct Case {
    const char* body;
    const char* id;
    std::function<Read<std::string>(const ResourceBlock&)> read;
    const char* want;  // a fault's text ends with "..." where only its beginning is given
  } cases[] = {
      {"", "x", [&](auto& rb) { return ReadName(rb, ctx, {}); }, "!at least one field is required"},
      {"database = \"\"\nname = \"n\"", "x", [&](auto& rb) { return ReadName(rb, ctx, both); },
       "!f.hcl:2,1-14: rb.requirestring: 'database' cannot be empty"},
      {"name = region", "x", [&](auto& rb) { return ReadName(rb, ctx, both); }, "east"},
      {"name = region", "x", [&](auto& rb) { return ReadName(rb, literal, both); }, "!f.hcl:2,1-14: rb.requirestring: ..."},
      {"other = 1", "x", [&](auto& rb) { return ReadName(rb, ctx, both); }, "x"},
      {"", "", [&](auto& rb) { return ReadName(rb, ctx, both); }, "!'database' is missing or empty"},
      {"", "x", [&](auto& rb) { return ReadFirstOf(rb, ctx, {}); }, "!at least one field is required"},
      {"script_file = \" \"\nscript = \" go \"\nfile = \"f\"", "x",
       [&](auto& rb) { return ReadFirstOf(rb, ctx, {"script_file", "script", "file"}); }, "go"},
      {"script_file = \"\"", "x", [&](auto& rb) { return ReadFirstOf(rb, literal, {"script_file", "script", "file"}); },
       "!'script_file' is missing or empty"},
      {"script = 5", "x", [&](auto& rb) { return ReadFirstOf(rb, literal, {"script_file", "script"}); },
       "!f.hcl:2,1-11: rb.maybestring: a string is required, got number"},
      {"", "x", [&](auto& rb) { return ReadOwnName(rb); }, "x"},
      {"name = \" N \"", "x", [&](auto& rb) { return ReadOwnName(rb); }, "N"},
      {"name = region", "x", [&](auto& rb) { return ReadOwnName(rb); }, "!f.hcl:2,1-14: ..."},
      {"name = \"  \"", "x", [&](auto& rb) { return ReadOwnName(rb); }, "!f.hcl:2,1-12: 'name' cannot be empty"},
      {"", "", [&](auto& rb) { return ReadOwnName(rb); }, "!resource name or attribute 'name' is required"},
  };
  for (const auto& c : cases) {
    ResourceBlock rb = BlockFrom("t", c.id, c.body);
    std::string got = show(c.read(rb));
    std::string_view want = c.want;
    // A want ending in "..." is compared as a prefix.
    if (want.ends_with("...")) {
      want.remove_suffix(3);
      EXPECT_TRUE(got.starts_with(want)) << c.body << ": " << got;
    } else {
      EXPECT_EQ(got, want) << c.body;
    }
  }
}

TEST(AttributeReads, FieldChecks) {
  ResourceBlock rb = BlockFrom("role_member", "m", "x = 1\nlogin = \"a\"\nroles = \"r\"\nEnsure = \"present\"\nempty = \"\"");
  // Unlisted fields are reported in sorted order; Ensure is not reported although it is not in the
  // list.
  EXPECT_EQ(rb.allowedFields({"login", "role"}).Message(),
            "invalid field(s): 'empty', 'roles', 'x'");
  EXPECT_FALSE(rb.allowedFields({"login", "roles", "x", "empty"}));
  // Missing fields are listed in the order asked, and "empty" counts as present although its value
  // is "".
  EXPECT_EQ(rb.requiredFields({"role", "login", "empty", "db"}).Message(),
            "required field(s) missing: 'role', 'db' in file 'f.hcl' for role_member::m");
  EXPECT_FALSE(rb.requiredFields({"login", "empty"}));
  EXPECT_FALSE(rb.requiredFields({}));
}

// A read returns the trimmed text but leaves the stored expression, the attribute count and the
// context's variables as they were.
TEST(AttributeReads, ReadingChangesNothing) {
  ParseContext ctx = vars();
  ResourceBlock rb = BlockFrom("t", "i", "v = \" a \"");
  ResourceBlock before = rb;
  EXPECT_EQ(ReadText(rb, ctx, "v", true).value(), "a");
  EXPECT_EQ(rb.GetAttribute("v")->expr, before.GetAttribute("v")->expr);
  EXPECT_EQ(rb.Attributes.size(), 1u);
  EXPECT_EQ(ctx.Context.variables.size(), 2u);
}

}  // namespace
}  // namespace tessaro::vorn
