/*
 * Tests the statement and procedure registry, the Call argument look-up and State parsing.
 * Statements are matched without regard to case against patterns whose braces capture text. The
 * most specific pattern wins, equal ones are decided by name, and a guard can refuse a match.
 * Procedures match only by their full name. A Call reads a named parameter first and falls back to
 * a named capture. State finds logins and databases without regard to case and refuses documents
 * of the wrong shape, naming the file in the error.
 */
#include "sim/registry.h"

#include <gtest/gtest.h>

namespace tessaro::sim {
namespace {

TEST(Registry, MostSpecificPatternWinsAndGuardsRefuse) {
  Registry r;
  auto none = [](Call&) {};
  r.Statement("b.general", "SELECT {any} FROM t", none);
  // Registered after the general pattern, so the outcome below does not follow registration order.
  r.Statement("a.specific", "SELECT x FROM t", none);
  r.Statement("c.guarded", "SELECT y FROM {any}", none, [](const std::string& text) { return text.find('!') == std::string::npos; });
  // Lower-case text still matches the upper-case literal pattern.
  auto f = r.FindStatement("select x from t");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->recogniser->name, "a.specific");
  // The literal x does not match z, so only the {any} pattern takes it, and its capture lands in
  // args.
  f = r.FindStatement("SELECT z FROM t");
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->recogniser->name, "b.general");
  EXPECT_EQ(f->captures.args, std::vector<std::string>{"z"});
  EXPECT_EQ(r.FindStatement("SELECT y FROM u")->recogniser->name, "c.guarded");
  // Only the guarded pattern fits this text, and its guard returns false on the '!', so nothing
  // matches.
  EXPECT_FALSE(r.FindStatement("SELECT y FROM u!").has_value());
  EXPECT_FALSE(r.FindStatement("DELETE FROM t").has_value());
}

TEST(Registry, EqualSpecificityIsDecidedByName) {
  Registry r;
  auto none = [](Call&) {};
  r.Statement("z.one", "SELECT {name} FROM t", none);
  r.Statement("a.two", "SELECT a FROM {name}", none);
  // Both patterns fit this text with one capture each; "a.two" sorts before "z.one" and wins.
  EXPECT_EQ(r.FindStatement("SELECT a FROM t")->recogniser->name, "a.two");
}

TEST(Registry, ProceduresMatchByName) {
  Registry r;
  r.Procedure("agent.help", "msdb.dbo.sp_help_job", [](Call&) {});
  EXPECT_TRUE(r.FindProcedure("MSDB.dbo.SP_HELP_JOB").has_value());
  // The unqualified name does not match the three-part registered name.
  EXPECT_FALSE(r.FindProcedure("sp_help_job").has_value());
}

TEST(Call, ArgReadsParametersOrLabelledCaptures) {
  State st;
  Session se;
  std::string text;
  Captures caps;
  caps.named["p2"] = "literal";
  std::vector<Param> params = {{"@P1", "int", Value::Int(5), false}};
  Reply reply;
  Call c{st, se, text, caps, params, reply};
  // The parameter was declared as "@P1"; the look-up ignores case, and the leading @ is optional.
  EXPECT_EQ(c.Arg("@p1"), Value::Int(5));
  EXPECT_EQ(c.Arg("p1"), Value::Int(5));
  // With no parameter of that name, the named capture "p2" is returned as text.
  EXPECT_EQ(c.Arg("@p2"), Value::Text("literal"));
  // Neither a parameter nor a capture gives a null value rather than a failure.
  EXPECT_TRUE(c.Arg("@p3").IsNull());
}

TEST(State, FindsNamesWithoutRegardToCaseAndChecksShape) {
  auto s = State::Parse(R"({"logins":[{"name":"Sa","sysadmin":true}],"databases":[{"name":"Sales","owner":"bob"}]})");
  ASSERT_TRUE(s.has_value());
  EXPECT_NE(s->FindLogin("sA"), nullptr);
  EXPECT_NE(s->FindDatabase("SALES"), nullptr);
  EXPECT_EQ(s->FindDatabase("Sale"), nullptr);
  EXPECT_TRUE(s->IsDBOwner("BOB", "sales"));
  // "sa" is not the owner in the document, but it has sysadmin set, so it counts as owner here
  // too.
  EXPECT_TRUE(s->IsDBOwner("sa", "sales"));
  EXPECT_FALSE(s->IsDBOwner("eve", "sales"));
  // In turn: a top-level array, logins as an object, a database without a name, and truncated
  // JSON.
  for (const char* bad : {"[]", R"({"logins":{}})", R"({"databases":[{"owner":"x"}]})", "{"}) {
    auto r = State::Parse(bad, "bad.json");
    ASSERT_FALSE(r.has_value()) << bad;
    // The rfind at position 0 checks that the message starts with the file name passed to Parse.
    EXPECT_EQ(r.error().Message().rfind("bad.json: ", 0), 0u) << r.error().Message();
  }
}

}  // namespace
}  // namespace tessaro::sim
