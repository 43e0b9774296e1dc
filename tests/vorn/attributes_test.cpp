// The attribute accessors against every kind of value, in both modes.

#include <gtest/gtest.h>

#include <functional>

#include "base/format.h"
#include "vorn/block_util.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn {
namespace {

using testing::BlockFrom;

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : "|") + s;
  return out;
}

std::string join(const std::map<std::string, std::string>& m) {
  std::string out;
  for (const auto& [k, v] : m) out += (out.empty() ? "" : "|") + k + "=" + v;
  return out;
}

template <class T>
std::string show(const base::Result<T>& r) {
  if (!r) return "!" + r.error().Message();
  if constexpr (std::is_same_v<T, std::string>) return *r;
  else if constexpr (std::is_same_v<T, bool>) return *r ? "true" : "false";
  else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(*r);
  else return join(*r);
}

// The target's variables: a text and a number.
ParseContext vars() {
  ParseContext ctx = NewParseContext();
  ctx.AddVariable("region", hcl::Value::String("east"));
  ctx.AddVariable("n", hcl::Value::Int(7));
  return ctx;
}

using Accessor = std::function<std::string(const ResourceBlock&, const ParseContext&)>;

const std::vector<std::pair<const char*, Accessor>>& accessors() {
  static const std::vector<std::pair<const char*, Accessor>> list = {
      {"GetStringContext", [](auto& rb, auto& c) { return show(rb.GetStringContext(c, "v")); }},
      {"RequireStringContext", [](auto& rb, auto& c) { return show(rb.RequireStringContext(c, "v")); }},
      {"GetBool", [](auto& rb, auto&) { return show(rb.GetBool("v")); }},
      {"GetInt", [](auto& rb, auto&) { return show(rb.GetInt("v")); }},
      {"MaybeIntContext", [](auto& rb, auto& c) { return show(rb.MaybeIntContext(c, "v")); }},
      {"GetStringArrayContext", [](auto& rb, auto& c) { return show(rb.GetStringArrayContext(c, "v")); }},
      {"FieldAsMapOfStrings",
       [](auto& rb, auto& c) {
         auto [m, err] = rb.FieldAsMapOfStrings(c, "v");
         return err ? "!" + err.Message() : join(m);
       }},
  };
  return list;
}

TEST(Accessors, EveryKindOfValue) {
  // One column per accessor, in the order above; "!" means any error.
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
    ASSERT_EQ(c.want.size(), accessors().size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      std::string got = accessors()[i].second(rb, ctx);
      std::string want = c.want[i];
      if (want == "!") {
        EXPECT_TRUE(got.starts_with("!")) << c.expr << " " << accessors()[i].first << " gave " << got;
      } else {
        EXPECT_EQ(got, want) << c.expr << " " << accessors()[i].first;
      }
    }
  }
}

TEST(Accessors, FailuresNameTheBlockAndTheRange) {
  ParseContext ctx = vars();
  ResourceBlock rb = BlockFrom("login", "web", "v = region\nw = 5\nx = nope\nblank = \"  \"");
  auto literal = rb.GetStringContext(ParseContext{}, "v").error().Message();
  EXPECT_TRUE(literal.starts_with("login::web @ f.hcl:2,1-11: f.hcl:2,5-11: Variables not allowed")) << literal;
  EXPECT_EQ(rb.GetStringContext(ctx, "w").error().Message(), "login::web @ f.hcl:3,1-6: a string is required, got number");
  auto unknown = rb.GetStringContext(ctx, "x").error().Message();
  EXPECT_TRUE(unknown.starts_with("login::web @ f.hcl:4,1-9: f.hcl:4,5-9: Unknown variable")) << unknown;
  EXPECT_EQ(rb.RequireStringContext(ctx, "blank").error().Message(), "'blank' cannot be empty: login::web @ f.hcl:5,1-13");
  EXPECT_EQ(rb.GetInt("w").value(), 5);
  EXPECT_TRUE(rb.GetStringArrayContext(ctx, "w").error().Message().starts_with("login::web @ f.hcl:3,1-6: "));
}

TEST(Accessors, AbsentAttributes) {
  ResourceBlock rb = BlockFrom("t", "i", "");
  ParseContext ctx = vars();
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {show(rb.GetStringContext(ctx, "v")), "!missing attribute: v"},
      {show(rb.GetStringContext(ParseContext{}, "v")), "!missing attribute: v"},
      {show(rb.RequireString("v")), "!missing attribute: v"},
      {show(rb.MaybeString("v")), ""},
      {show(rb.GetBool("v")), "!missing attribute: v"},
      {show(rb.GetInt("v")), "!missing field: v (f.hcl)"},
      {show(rb.MaybeIntContext(ctx, "v")), "0"},
      {show(rb.GetStringArrayContext(ctx, "v")), "!missing attribute: v"},
      {"!" + rb.FieldAsMapOfStrings(ctx, "v").err.Message(), "!missing attribute: v"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_FALSE(rb.Exists("v"));
  EXPECT_EQ(rb.GetAttribute("v"), nullptr);
}

TEST(Accessors, MapReadStopsAtTheFirstKeyThatIsNoText) {
  ResourceBlock rb = BlockFrom("t", "i", "v = { c = \"y\", a = \"x\", b = 1, d = 2 }\nw = \"text\"\nl = [\"a\"]");
  auto [m, err] = rb.FieldAsMapOfStrings(vars(), "v");
  EXPECT_EQ(err.Message(), "not a string: a string is required, got number: v: b");
  EXPECT_EQ(join(m), "a=x");
  EXPECT_EQ(rb.FieldAsMapOfStrings(vars(), "w").err.Message(), "'w' isn't a map");
  EXPECT_EQ(rb.FieldAsMapOfStrings(vars(), "l").err.Message(), "'l' isn't a map");
}

TEST(Accessors, MapOfStringsKeepsEvaluableTexts) {
  ResourceBlock rb = BlockFrom("t", "i", "a = \" padded \"\nb = 5\nc = true\nd = region\ne = nope\nf = \"x${n}\"");
  EXPECT_EQ(join(rb.GetMapOfStringsContext(vars())), "a= padded |d=east|f=x7");
  EXPECT_EQ(join(rb.GetMapOfStrings()), "a= padded ");
}

TEST(Accessors, NameLookups) {
  ParseContext ctx = vars();
  struct Case {
    const char* body;
    const char* id;
    std::function<base::Result<std::string>(const ResourceBlock&)> read;
    const char* want;
  } cases[] = {
      {"", "x", [&](auto& rb) { return rb.GetNameContext(ctx, {}); }, "!at least one field is required"},
      {"database = \"\"\nname = \"n\"", "x", [&](auto& rb) { return rb.GetNameContext(ctx, {"database", "name"}); },
       "!rb.requirestring: 'database' cannot be empty: t::x @ f.hcl:2,1-14"},
      {"name = region", "x", [&](auto& rb) { return rb.GetNameContext(ctx, {"database", "name"}); }, "east"},
      {"name = region", "x", [&](auto& rb) { return rb.GetName({"database", "name"}); }, "!t::x @ f.hcl:2,1-14: rb.requirestring: "},
      {"other = 1", "x", [&](auto& rb) { return rb.GetNameContext(ctx, {"database", "name"}); }, "x"},
      {"", "", [&](auto& rb) { return rb.GetNameContext(ctx, {"database", "name"}); },
       "!'database' is missing or empty: t::"},
      {"", "x", [&](auto& rb) { return rb.RequireStringMultiContext(ctx, {}); }, "!at least one field is required"},
      {"script_file = \" \"\nscript = \" go \"\nfile = \"f\"", "x",
       [&](auto& rb) { return rb.RequireStringMultiContext(ctx, {"script_file", "script", "file"}); }, "go"},
      {"script_file = \"\"", "x", [&](auto& rb) { return rb.RequireStringMulti({"script_file", "script", "file"}); },
       "!'script_file' is missing or empty: t::x"},
      {"script = 5", "x", [&](auto& rb) { return rb.RequireStringMulti({"script_file", "script"}); },
       "!t::x @ f.hcl:2,1-11: rb.maybestring: a string is required, got number"},
      {"", "x", [&](auto& rb) { return rb.RequireName(); }, "x"},
      {"name = \" N \"", "x", [&](auto& rb) { return rb.RequireName(); }, "N"},
      {"name = region", "x", [&](auto& rb) { return rb.RequireName(); }, "!t::x @ f.hcl:2,1-14: "},
      {"name = \"  \"", "x", [&](auto& rb) { return rb.RequireName(); }, "!'name' cannot be empty: t::x @ f.hcl:2,1-12"},
      {"", "", [&](auto& rb) { return rb.RequireName(); }, "!resource name or attribute 'name' is required: t::"},
  };
  for (const auto& c : cases) {
    ResourceBlock rb = BlockFrom("t", c.id, c.body);
    std::string got = show(c.read(rb));
    std::string want = c.want;
    if (want.starts_with("!")) {
      EXPECT_TRUE(got.starts_with(want)) << c.body << ": " << got;
    } else {
      EXPECT_EQ(got, want) << c.body;
    }
  }
}

TEST(Accessors, FieldChecks) {
  ResourceBlock rb = BlockFrom("role_member", "m", "x = 1\nlogin = \"a\"\nroles = \"r\"\nEnsure = \"present\"\nempty = \"\"");
  EXPECT_EQ(rb.allowedFields({"login", "role"}).Message(),
            "invalid field(s): 'empty', 'roles', 'x' in file 'f.hcl' for role_member::m");
  EXPECT_FALSE(rb.allowedFields({"login", "roles", "x", "empty"}));
  EXPECT_EQ(rb.requiredFields({"role", "login", "empty", "db"}).Message(),
            "required field(s) missing: 'role', 'db' in file 'f.hcl' for role_member::m");
  EXPECT_FALSE(rb.requiredFields({"login", "empty"}));
  EXPECT_FALSE(rb.requiredFields({}));
}

TEST(Accessors, ReadingChangesNothing) {
  ParseContext ctx = vars();
  ResourceBlock rb = BlockFrom("t", "i", "v = \" a \"");
  ResourceBlock before = rb;
  EXPECT_EQ(rb.GetStringContext(ctx, "v").value(), "a");
  EXPECT_EQ(rb.GetAttribute("v")->expr, before.GetAttribute("v")->expr);
  EXPECT_EQ(rb.Attributes.size(), 1u);
  EXPECT_EQ(ctx.Context.variables.size(), 2u);
}

}  // namespace
}  // namespace tessaro::vorn
