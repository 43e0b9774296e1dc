// The user, role and schema handlers against the simulator: creation,
// the compared property, the names they refuse to drop, brackets in names,
// a database created in the same run and the attributes a user ignores.

#include <gtest/gtest.h>

#include "vorn/testing/sales_runner.h"

namespace tessaro::vorn {
namespace {

using testing::Pass;
using testing::Passes;
using testing::Texts;

// A fixture that adds nothing of its own; the tests use Start, RunPass, RunPasses, Resources,
// InSales and host from SalesRunner.
class PrincipalsTest : public testing::SalesRunner {};

TEST_F(PrincipalsTest, CreatesAndConverges) {
  // Each case pairs a resource with the drift lines the test pass must print (without the host
  // prefix) and the exact statements apply must send. An empty statement list means nothing
  // changes. The role with owner "U" against the stored 'u' expects nothing, so owners are
  // compared without regard to case. The schema "none" with ensure "alter" sends nothing.
  struct Case {
    std::string resource;
    Texts messages;
    Texts statements;
  } cases[] = {
      {InSales("database_user", "w", {{"user", "w"}, {"default_schema", "sales"}}),
       {"Database: 'Sales': User: 'w' is absent; should be PRESENT"},
       {"CREATE USER [w] WITH DEFAULT_SCHEMA = [sales];"}},
      {InSales("database_user", "w", {{"user", "w"}, {"default_schema", ""}}),
       {"Database: 'Sales': User: 'w' is absent; should be PRESENT"},
       {"CREATE USER [w];"}},
      {InSales("database_user", "u", {{"user", "u"}, {"default_schema", "sales"}}),
       {"Database: 'Sales': User: 'u' default schema is 'dbo'; should be 'sales'"},
       {"ALTER USER [u] WITH DEFAULT_SCHEMA=[sales];"}},
      {InSales("database_role", "r", {{"role", "r"}}),
       {"Database: 'Sales': Role: 'r' is absent; should be PRESENT"},
       {"CREATE ROLE [r] AUTHORIZATION [dbo];"}},
      {InSales("database_role", "reporting", {{"role", "reporting"}, {"owner", "U"}}),
       {},
       {}},
      {InSales("database_role", "reporting", {{"role", "reporting"}, {"owner", "dbo"}}),
       {"Database: 'Sales': Role: 'reporting' owner is 'u'; should be 'dbo'"},
       {"ALTER AUTHORIZATION ON ROLE::[reporting] TO [dbo];"}},
      {InSales("schema", "s2", {{"schema", "s2"}, {"owner", "u"}}),
       {"Database: 'Sales': Schema: 's2' is absent; should be PRESENT"},
       {"CREATE SCHEMA [s2] AUTHORIZATION [u];"}},
      {InSales("schema", "sales", {{"schema", "sales"}, {"owner", "u"}}),
       {"Database: 'Sales': Schema: 'sales' owner is 'dbo'; should be 'u'"},
       {"ALTER AUTHORIZATION ON SCHEMA::[sales] TO [u];"}},
      {InSales("schema", "sales", {{"schema", "sales"}, {"ensure", "absent"}}),
       {"Database: 'Sales': Schema: 'sales' is present; should be ABSENT"},
       {"DROP SCHEMA [sales];"}},
      {InSales("schema", "none", {{"schema", "none"}, {"ensure", "alter"}, {"owner", "u"}}),
       {},
       {}},
  };
  // Start runs inside the loop, so each case begins from a fresh SalesState and no earlier apply
  // leaks into it.
  for (const auto& c : cases) {
    Start(SalesState());
    // RunPasses gives three passes over the same resource: test, apply and retest.
    Passes p = RunPasses(c.resource);
    ASSERT_FALSE(p.apply.Error()) << c.resource << p.apply.Error().Message();
    Texts messages;
    // The log writes each drift line after host(), so the expected lines get the same prefix.
    for (const auto& m : c.messages) messages.push_back(host() + m);
    EXPECT_EQ(p.test.Lines("Database: 'Sales'"), messages) << c.resource;
    // The test pass must be dirty exactly when statements are expected, so a converged case
    // reports nothing.
    EXPECT_EQ(p.test.Dirty(), !c.statements.empty());
    Texts lines;
    // The test pass echoes each planned statement with its database, e.g. host() + "[Sales] SQL:
    // CREATE ROLE [r] AUTHORIZATION [dbo];".
    for (const auto& s : c.statements) lines.push_back(host() + "[Sales] SQL: " + s);
    EXPECT_EQ(p.test.Lines("SQL: "), lines);
    EXPECT_EQ(p.apply.Statements(), c.statements) << c.resource;
    // Every script of the first apply result must run in Sales, the database named by the
    // resource.
    for (const auto& s : p.apply.results.at(0).Scripts) EXPECT_EQ(s.Database, "Sales");
    // A clean retest after apply shows the sent statements reached the wanted state.
    EXPECT_FALSE(p.retest.Dirty()) << c.resource;
  }
}

// Users the program does not create (mapped to a certificate, an
// asymmetric key, or external ones) are found as they are: never created
// again, and a certificate's or key's user, which has no default schema,
// is refused one before anything is sent.
TEST_F(PrincipalsTest, UsersOfOtherKindsAreFound) {
  // kind is the user type seeded into the simulated Sales database, schema is the default_schema
  // the resource asks for, and error is the expected apply error, empty when none.
  struct Case {
    const char* kind;
    const char* schema;
    const char* error;
  } cases[] = {
      {"certificate", "", ""},
      {"asymmetric_key", "", ""},
      {"external", "", ""},
      {"external_group", "", ""},
      {"external", "dbo", ""},
      {"certificate", "sales",
       "database_user::other (test.hcl:1): The DEFAULT_SCHEMA clause cannot be used with a principal mapped to a "
       "certificate or an asymmetric key."},
      {"asymmetric_key", "sales",
       "database_user::other (test.hcl:1): The DEFAULT_SCHEMA clause cannot be used with a principal mapped to a "
       "certificate or an asymmetric key."},
  };
  for (const Case& c : cases) {
    sim::State st = SalesState();
    for (auto& db : st.doc()["databases"])
      if (db["name"] == "Sales") {
        sim::Json u{{"name", "other"}, {"type", c.kind}};
        // Only the external kinds are seeded with default schema dbo, so the case asking for "dbo"
        // matches. Certificate and key users are stored without a default schema.
        if (std::string(c.kind).starts_with("external")) u["default_schema"] = "dbo";
        db["users"].push_back(u);
      }
    Start(std::move(st));
    // The %s takes c.schema, so an empty entry writes default_schema = "".
    Passes p = RunPasses(base::Sprintf(R"(resource "database_user" "other" {
         database = "Sales"
         user = "other"
         default_schema = "%s"
       })",
                                       c.schema));
    EXPECT_EQ(p.apply.Error().Message(), c.error) << c.kind;
    // For every kind the test pass stays clean and neither apply nor retest records a change,
    // including the cases whose apply is refused.
    EXPECT_FALSE(p.test.Dirty()) << c.kind;
    EXPECT_TRUE(p.apply.Changes().empty()) << c.kind;
    EXPECT_TRUE(p.retest.Changes().empty()) << c.kind;
  }
}

TEST_F(PrincipalsTest, ProtectedNamesAreNotDropped) {
  // error is the exact text the pass says. dirty is false in every case, because a refused drop
  // plans nothing.
  struct Case {
    std::string resource;
    std::string error;
    bool dirty;
  } cases[] = {
      {InSales("database_user", "dbo", {{"user", "dbo"}, {"ensure", "absent"}}),
       "Cannot drop the user 'dbo'.", false},
      {InSales("database_role", "Public", {{"role", "Public"}, {"ensure", "absent"}}),
       "Cannot drop the role 'Public'.", false},
      {InSales("database_role", "db_owner", {{"role", "db_owner"}, {"ensure", "absent"}}),
       "Cannot drop the role 'db_owner'.", false},
      {InSales("schema", "db_owner", {{"schema", "db_owner"}, {"ensure", "absent"}}),
       "Cannot drop the schema 'db_owner'.", false},
      {InSales("schema", "dbo", {{"schema", "dbo"}, {"ensure", "absent"}}),
       "Cannot drop the schema 'dbo'.", false},
  };
  // Started once for all cases: no drop may happen, so every case sees the same SalesState.
  Start(SalesState());
  for (const auto& c : cases) {
    Pass pass = RunPass(Resources(c.resource), true);
    EXPECT_EQ(pass.Said(), c.error);
    EXPECT_EQ(pass.Dirty(), c.dirty) << c.resource;
    EXPECT_TRUE(pass.Lines("SQL: ").empty());
    // Sent("DROP") checks what reached the simulated server, not only what was planned.
    EXPECT_TRUE(pass.Sent("DROP").empty());
  }
}

TEST_F(PrincipalsTest, BracketInAUserNameIsDoubled) {
  Start(SalesState());
  Passes p = RunPasses(R"(resource "database_user" "ab" {
    database = "Sales"
    user = "a]b"
    default_schema = "sales"
  })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // A ']' inside a bracketed name is doubled, so "a]b" becomes [a]]b] in both CREATE and DROP.
  EXPECT_EQ(p.apply.Statements(), Texts{"CREATE USER [a]]b] WITH DEFAULT_SCHEMA = [sales];"});
  EXPECT_FALSE(p.retest.Dirty());
  // This second run uses the same simulator, so the drop finds the user the first run created.
  Passes drop = RunPasses(R"(resource "database_user" "ab" {
    database = "Sales"
    user = "a]b"
    ensure = "absent"
  })");
  EXPECT_EQ(drop.apply.Statements(), Texts{"DROP USER [a]]b];"});
  EXPECT_FALSE(drop.retest.Dirty());
}

// The user, role and schema target "fresh", which exists only once the database resource has been
// applied.
TEST_F(PrincipalsTest, DatabaseCreatedInTheSameRun) {
  Start(SalesState());
  Passes p = RunPasses(R"(
    resource "database" "fresh" {}
    resource "database_user" "u" {
      database = "fresh"
      user = "u"
    }
    resource "database_role" "r" {
      database = "fresh"
      role = "r"
    }
    resource "schema" "s" {
      database = "fresh"
      schema = "s"
      owner = "u"
    }
  )");
  // The test pass must not fail on the missing database. It reports each principal as absent
  // instead.
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  EXPECT_EQ(p.test.Lines("Database: 'fresh':"),
            (Texts{host() + "Database: 'fresh': User: 'u' is absent; should be PRESENT",
                   host() + "Database: 'fresh': Role: 'r' is absent; should be PRESENT",
                   host() + "Database: 'fresh': Schema: 's' is absent; should be PRESENT"}));
  // The test pass sends no CREATE; the database and principals appear only during apply.
  EXPECT_TRUE(p.test.Sent("CREATE").empty());
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // The database is created and given to sa first, then the user, role and schema. User u
  // therefore exists before CREATE SCHEMA names it as the owner.
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"CREATE DATABASE [fresh];", "ALTER AUTHORIZATION ON DATABASE::[fresh] TO [sa];", "CREATE USER [u];",
                   "CREATE ROLE [r] AUTHORIZATION [dbo];", "CREATE SCHEMA [s] AUTHORIZATION [u];"}));
  EXPECT_FALSE(p.retest.Dirty());
}

// A new user or role is read back only when it has a property to compare
// after creation: a user created without a default schema, a role without
// an owner, is not.
TEST_F(PrincipalsTest, ANewPrincipalIsReadBackOnlyToCompareItsProperty) {
  // Adds logins a and c to the simulated server before Start.
  sim::State st = SalesState();
  for (const char* login : {"a", "c"})
    st.doc()["logins"].push_back(sim::Json{{"name", login}, {"type", "sql"}, {"password", "Pa55word!"}});
  Start(std::move(st));
  Passes p = RunPasses(R"(
    resource "database_user" "a" {
      database = "Sales"
      user = "a"
    }
    resource "database_user" "c" {
      database = "Sales"
      user = "c"
      default_schema = "sales"
    }
    resource "database_role" "b" {
      database = "Sales"
      role = "b"
    }
  )");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"CREATE USER [a];", "CREATE USER [c] WITH DEFAULT_SCHEMA = [sales];", "CREATE ROLE [b] AUTHORIZATION [dbo];"}));
  // Exactly one user is read back after creation: c, which has a default schema to compare. The
  // two query names are summed, so either one may answer it.
  EXPECT_EQ(p.apply.Answered("dbprincipals.user") + p.apply.Answered("dbprincipals.user_plain"), 1u);
  // Role b is created without an owner, so no role query is answered.
  EXPECT_EQ(p.apply.Answered("dbprincipals.role"), 0u);
  EXPECT_FALSE(p.retest.Dirty());
}

// Both resources target databases of SalesState that this test expects to be left alone: no error,
// nothing dirty and no drift line starting "Database: ".
TEST_F(PrincipalsTest, ReadOnlyDatabaseIsLeftAlone) {
  Start(SalesState());
  Pass pass = RunPass(Resources(R"(
    resource "database_user" "u" {
      database = "Archive"
      user = "u"
    }
    resource "schema" "old" {
      database = "Legacy"
      schema = "old"
      ensure = "absent"
    }
  )"), true);
  EXPECT_FALSE(pass.Error()) << pass.Error().Message();
  EXPECT_FALSE(pass.Dirty());
  EXPECT_TRUE(pass.Lines("Database: ").empty());
}

// A database_user given login and disabled still has nothing to change. Each ignored attribute is
// warned about once.
TEST_F(PrincipalsTest, IgnoredUserAttributesAreWarnedAbout) {
  Start(SalesState());
  Pass pass = RunPass(Resources(R"(resource "database_user" "u" {
    database = "Sales"
    user = "u"
    login = "someone"
    disabled = true
  })"), false);
  EXPECT_FALSE(pass.Error()) << pass.Error().Message();
  EXPECT_FALSE(pass.Dirty());
  // The total of two rules out any other "no effect" line. On failure the whole pass log is
  // printed.
  EXPECT_EQ(pass.Lines("no effect").size(), 2u) << pass.log;
  EXPECT_EQ(pass.Lines("database_user::u: 'login' has no effect").size(), 1u) << pass.log;
  EXPECT_EQ(pass.Lines("database_user::u: 'disabled' has no effect").size(), 1u) << pass.log;
}

}  // namespace
}  // namespace tessaro::vorn
