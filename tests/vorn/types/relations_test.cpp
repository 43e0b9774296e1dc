// The role membership and permission handlers against the simulator:
// quoting, EXEC as EXECUTE, "alter" changing nothing, a login missing for a
// server role, a database not there yet, CONNECT of a user the run creates, names with dots, and the names
// refused before any statement.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"
#include "vorn/testing/sales_runner.h"

namespace tessaro::vorn {
namespace {

using testing::Pass;
using testing::Passes;
using testing::Texts;

// Adds nothing to SalesRunner; each test here works only through its Start, RunPass, RunPasses,
// InSales and ResourceText helpers and the simulator state they start from.
class RelationsTest : public testing::SalesRunner {};

TEST_F(RelationsTest, GrantsAndRevokes) {
  // Each case pairs a resource with the one "should be" line the test pass must print and the
  // exact statement apply must send. The expected texts show several rules at once: a quote in
  // o'brien is doubled inside N'...', "exec" becomes EXECUTE, database permissions are upper-cased
  // while the server permission keeps its written case, and the object "a.b" stays one bracketed
  // name, [s].[a.b], rather than being split at the dot.
  struct Case {
    std::string resource;
    std::string message;
    std::string statement;
    std::string sql_prefix;  // the statement line's head after the host
  } cases[] = {
      {InSales("database_role_member", "m", {{"role", "o'brien"}, {"user", "u"}}),
       "Database: 'Sales' Role: 'o'brien' Member 'u' is absent; should be PRESENT",
       "EXEC sp_addrolemember @rolename=N'o''brien', @membername=N'u';", "[Sales] SQL: "},
      {ResourceText("server_role_member", "m", {{"login", "u"}, {"role", "dbcreator"}}),
       "Server Role: 'dbcreator' member 'u' is absent; should be PRESENT",
       "EXEC sp_addsrvrolemember @loginame=N'u', @rolename=N'dbcreator';", "SQL: "},
      {ResourceText("server_permission", "p", {{"login", "u"}, {"permission", "view server state"}}),
       "Server Permission: 'view server state' for 'u' is absent; should be PRESENT",
       "GRANT view server state TO [u];", "SQL: "},
      {InSales("database_permission", "p", {{"user", "u"}, {"permission", "exec"}}),
       "Database: 'Sales', User: 'u', Permission: 'EXECUTE' is absent; should be PRESENT", "GRANT EXECUTE TO [u];",
       "[Sales] SQL: "},
      {InSales("database_permission", "p", {{"user", "u"}, {"permission", "select"}}),
       "Database: 'Sales', User: 'u', Permission: 'SELECT' is absent; should be PRESENT", "GRANT SELECT TO [u];",
       "[Sales] SQL: "},
      {InSales("schema_permission", "p", {{"schema", "s"}, {"user", "u"}, {"permission", "Select"}}),
       "Database: 'Sales' User: u Schema: 's', SELECT is absent; should be PRESENT",
       "GRANT SELECT ON SCHEMA::[s] TO [u];", "[Sales] SQL: "},
      {InSales("object_permission", "p", {{"schema", "s"}, {"object", "a.b"}, {"user", "u"}, {"permission", "exec"}}),
       "Database: 'Sales' u EXECUTE on [s].[a.b] is absent; should be PRESENT", "GRANT EXECUTE ON [s].[a.b] TO [u];",
       "[Sales] SQL: "},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh SalesState so a grant left by the previous case cannot make
    // this one look clean.
    Start(SalesState());
    Passes p = RunPasses(c.resource);
    ASSERT_FALSE(p.apply.Error()) << c.resource << p.apply.Error().Message();
    // Exactly one line holds "should be", prefixed with host(); a second line would mean the
    // handler reported the change twice.
    EXPECT_EQ(p.test.Lines("should be"), Texts{host() + c.message}) << c.resource;
    EXPECT_EQ(p.test.Lines("SQL: "), Texts{host() + c.sql_prefix + c.statement});
    EXPECT_EQ(p.apply.Statements(), Texts{c.statement});
    // A clean retest against the state apply left proves the simulator now holds the membership or
    // permission the handler read back.
    EXPECT_FALSE(p.retest.Dirty()) << c.resource;

    // Absent takes it away again; alter never changes it.
    std::string absent = c.resource;
    // Puts the ensure attribute just before the last closing brace, that is, inside the resource
    // block built above.
    absent.insert(absent.rfind('}'), "ensure = \"absent\"\n");
    // No Start here: this runs against the state the first apply left, where the grant or
    // membership is present, so exactly one removal is expected.
    Passes back = RunPasses(absent);
    ASSERT_FALSE(back.apply.Error()) << back.apply.Error().Message();
    ASSERT_EQ(back.apply.Statements().size(), 1u) << absent;
    // Memberships are dropped through an sp_drop procedure, permissions through REVOKE; either
    // prefix is accepted because the cases mix both.
    EXPECT_TRUE(back.apply.Statements()[0].starts_with("EXEC sp_drop") ||
                back.apply.Statements()[0].starts_with("REVOKE "))
        << back.apply.Statements()[0];
    EXPECT_FALSE(back.retest.Dirty());
    // By now the removal has run, so the thing is absent again; "alter" must still report nothing
    // and send nothing, since it never adds or removes a membership or permission.
    std::string alter = c.resource;
    alter.insert(alter.rfind('}'), "ensure = \"alter\"\n");
    Passes none = RunPasses(alter);
    EXPECT_FALSE(none.test.Dirty());
    EXPECT_FALSE(none.apply.Dirty());
    EXPECT_TRUE(none.apply.Statements().empty());
  }
}

// Rows with state "W" are held with grant option, so removing them needs CASCADE; the CONNECT SQL
// row with state "G" is there to show that a plain grant beside it is left alone.
TEST_F(RelationsTest, APermissionHeldWithGrantOptionIsRevokedWithCascade) {
  sim::State st = SalesState();
  for (auto& l : st.doc()["logins"])
    if (l["name"] == "u")
      l["permissions"] = sim::Json::array({{{"permission", "CONNECT SQL"}, {"state", "G"}},
                                           {{"permission", "VIEW SERVER STATE"}, {"state", "W"}}});
  // Sales gets one row of each class: a database-wide row with no class key, a SCHEMA row and an
  // OBJECT row, all SELECT for u with grant option.
  for (auto& db : st.doc()["databases"])
    if (db["name"] == "Sales")
      db["permissions"] = sim::Json::array(
          {{{"permission", "SELECT"}, {"grantee", "u"}, {"state", "W"}},
           {{"class", "SCHEMA"}, {"schema", "s"}, {"permission", "SELECT"}, {"grantee", "u"}, {"state", "W"}},
           {{"class", "OBJECT"}, {"schema", "s"}, {"object", "t"}, {"permission", "SELECT"}, {"grantee", "u"},
            {"state", "W"}}});
  struct Case {
    std::string resource;
    std::string statement;
  } cases[] = {
      {ResourceText("server_permission", "p", {{"login", "u"}, {"permission", "VIEW SERVER STATE"}, {"ensure", "absent"}}),
       "REVOKE VIEW SERVER STATE FROM [u] CASCADE;"},
      {InSales("database_permission", "p", {{"user", "u"}, {"permission", "select"}, {"ensure", "absent"}}),
       "REVOKE SELECT FROM [u] CASCADE;"},
      {InSales("schema_permission", "p", {{"schema", "s"}, {"user", "u"}, {"permission", "select"}, {"ensure", "absent"}}),
       "REVOKE SELECT ON SCHEMA::[s] FROM [u] CASCADE;"},
      {InSales("object_permission", "p", {{"schema", "s"}, {"object", "t"}, {"user", "u"}, {"permission", "select"}, {"ensure", "absent"}}),
       "REVOKE SELECT ON [s].[t] FROM [u] CASCADE;"},
  };
  for (const auto& c : cases) {
    // Copies st so every case starts from the same four grants, whatever the previous case
    // revoked.
    Start(sim::State(st));
    Passes p = RunPasses(c.resource);
    ASSERT_FALSE(p.apply.Error()) << c.resource << p.apply.Error().Message();
    EXPECT_EQ(p.apply.Statements(), Texts{c.statement});
    EXPECT_FALSE(p.retest.Dirty()) << c.resource;
    // A further apply after the revoke must send no REVOKE at all, which shows the permission was
    // read back as gone.
    auto again = RunPass(Resources(c.resource), true);
    EXPECT_TRUE(again.Sent("REVOKE").empty()) << c.resource;
  }
}

// Permissions held from several grantors are revoked for each of them, and
// their grantors come from the permissions read whole: the test pass reads
// each catalog once and asks nothing per permission.
TEST_F(RelationsTest, PermissionsOfSeveralGrantorsAreRevokedWithoutAReadEach) {
  sim::State st = SalesState();
  for (auto& l : st.doc()["logins"])
    if (l["name"] == "u")
      l["permissions"] = sim::Json::array();
  // Two permissions times two grantors gives four server rows, each a plain grant ("G").
  for (const char* perm : {"VIEW SERVER STATE", "VIEW ANY DEFINITION"})
    for (const char* by : {"sa", "w"})
      for (auto& l : st.doc()["logins"])
        if (l["name"] == "u") l["permissions"].push_back({{"permission", perm}, {"state", "G"}, {"grantor", by}});
  // state_class is the class value written into the simulator row; an empty schema or object is
  // left out of the row and the resource, and on is the clause expected between the permission and
  // FROM in each REVOKE.
  struct Kind {
    std::string state_class, schema, object, resource, on;
  } kinds[] = {
      {"DATABASE", "", "", "database_permission", ""},
      {"SCHEMA", "s", "", "schema_permission", " ON SCHEMA::[s]"},
      {"OBJECT", "s", "t", "object_permission", " ON [s].[t]"},
  };
  std::string resources;
  Texts revokes;
  for (const char* perm : {"VIEW SERVER STATE", "VIEW ANY DEFINITION"}) {
    // One server_permission resource per permission, named by the permission text itself so the
    // two resources stay distinct.
    resources += base::Sprintf("resource \"server_permission\" \"%s\" {\n  login = \"u\"\n  permission = \"%s\"\n"
                               "  ensure = \"absent\"\n}\n",
                               perm, perm);
    // The grant from sa is revoked without AS and the one from w with AS [w], both in one
    // statement, e.g. "REVOKE VIEW ANY DEFINITION FROM [u]; REVOKE VIEW ANY DEFINITION FROM [u] AS
    // [w];".
    revokes.push_back(base::Sprintf("REVOKE %s FROM [u]; REVOKE %s FROM [u] AS [w];", perm, perm));
  }
  for (auto& db : st.doc()["databases"]) {
    if (db["name"] != "Sales") continue;
    // Sales ends with twelve rows: three classes times SELECT and INSERT times the grantors dbo
    // and app.
    db["permissions"] = sim::Json::array();
    for (const Kind& k : kinds)
      for (const char* perm : {"SELECT", "INSERT"}) {
        for (const char* by : {"dbo", "app"}) {
          sim::Json row = {{"class", k.state_class}, {"permission", perm}, {"grantee", "u"}, {"grantor", by}};
          if (!k.schema.empty()) row["schema"] = k.schema;
          if (!k.object.empty()) row["object"] = k.object;
          db["permissions"].push_back(row);
        }
        std::string names = "  database = \"Sales\"\n  user = \"u\"\n  permission = \"" + std::string(perm) + "\"\n";
        if (!k.schema.empty()) names += "  schema = \"" + k.schema + "\"\n";
        if (!k.object.empty()) names += "  object = \"" + k.object + "\"\n";
        // The resource name joins type and permission, e.g. "object_permission-INSERT", so each of
        // the six database-side resources is distinct.
        resources += "resource \"" + k.resource + "\" \"" + k.resource + "-" + perm + "\" {\n" + names +
                     "  ensure = \"absent\"\n}\n";
        // As on the server side, the dbo grant gets no AS and the app grant gets AS [app], e.g.
        // "REVOKE SELECT ON [s].[t] FROM [u]; REVOKE SELECT ON [s].[t] FROM [u] AS [app];"; eight
        // statements are expected in all.
        revokes.push_back(base::Sprintf("REVOKE %s%s FROM [u]; REVOKE %s%s FROM [u] AS [app];", perm, k.on, perm,
                                        k.on));
      }
  }
  Start(std::move(st));
  Passes p = RunPasses(resources);
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  Texts sent = p.apply.Statements();
  // Both lists are sorted because the test fixes only which statements apply sends, not their
  // order.
  std::sort(sent.begin(), sent.end());
  std::sort(revokes.begin(), revokes.end());
  EXPECT_EQ(sent, revokes);
  EXPECT_FALSE(p.retest.Dirty());
  // Each whole-catalog query is answered exactly once in the test pass, however many resources
  // read from it.
  for (const char* all : {"logins.server_permissions", "permissions.database_all", "permissions.schema_all",
                          "permissions.object_all"})
    EXPECT_EQ(p.test.Answered(all), 1u) << all;
  // None of the per-permission queries, including the grantor and grantable ones, may be answered
  // at all.
  for (const char* one : {"logins.server_permission", "logins.server_permission_grantable",
                          "logins.server_permission_grantors", "permissions.database", "permissions.database_grantable",
                          "permissions.database_grantors", "permissions.schema", "permissions.schema_grantable",
                          "permissions.schema_grantors", "permissions.object", "permissions.object_grantable",
                          "permissions.object_grantors"})
    EXPECT_EQ(p.test.Answered(one), 0u) << one;
}

// The login 'ghost' is neither in SalesState nor created by any resource, so the membership can
// never be applied.
TEST_F(RelationsTest, ServerRoleMemberWhoseLoginIsMissing) {
  Start(SalesState());
  Passes p = RunPasses(R"(resource "server_role_member" "m" {
    login = "ghost"
    role = "dbcreator"
  })");
  // The check refuses it before sending, in the test pass too.
  const std::string refusal =
      "it names login 'ghost', which is neither on the server nor created by this configuration: apply would fail "
      "with 'ghost' is not a valid login or you do not have permission.";
  // The test pass gives the same refusal as apply and prints no "should be" line for the member.
  EXPECT_EQ(p.test.Refusal(), refusal);
  EXPECT_TRUE(p.test.Lines("should be").empty());
  EXPECT_EQ(p.apply.Refusal(), refusal);
  EXPECT_TRUE(p.apply.Lines("SQL: ").empty());
  // Nothing reaches the server: no logged SQL line and no sp_addsrvrolemember call.
  EXPECT_TRUE(p.apply.Sent("sp_addsrvrolemember").empty());
}

TEST_F(RelationsTest, UserDefinedServerRoleMembersChangeWithAlterServerRole) {
  sim::State st = SalesState();
  // The role exists only in lower case; the resource below writes it in upper case and must still
  // find it.
  st.doc()["server_roles"] = sim::Json::array({{{"name", "ops]role"}}});
  Start(std::move(st));
  const std::string resource = R"(resource "server_role_member" "m" {
    login = "a]b"
    role = "OPS]ROLE"
  })";
  // Each ']' inside a bracketed name is doubled, so "a]b" becomes [a]]b] and "OPS]ROLE" becomes
  // [OPS]]ROLE]; the role keeps the case it is written with in the resource.
  const std::string add = "ALTER SERVER ROLE [OPS]]ROLE] ADD MEMBER [a]]b];";
  Passes p = RunPasses(resource);
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("should be"), Texts{host() + "Server Role: 'OPS]ROLE' member 'a]b' is absent; should be PRESENT"});
  EXPECT_EQ(p.test.Lines("SQL: "), Texts{host() + "SQL: " + add});
  EXPECT_EQ(p.apply.Statements(), Texts{add});
  // A user-defined role is changed with ALTER SERVER ROLE, never with the sp_addsrvrolemember used
  // for dbcreator in GrantsAndRevokes.
  EXPECT_TRUE(p.apply.Sent("sp_addsrvrolemember").empty());
  EXPECT_FALSE(p.retest.Dirty());
  EXPECT_TRUE(p.retest.Lines("SQL: ").empty());

  std::string absent = resource;
  // Runs against the state the first apply left, so removing the member sends DROP MEMBER.
  absent.insert(absent.rfind('}'), "ensure = \"absent\"\n");
  Passes back = RunPasses(absent);
  ASSERT_FALSE(back.apply.Error()) << back.apply.Error().Message();
  EXPECT_EQ(back.apply.Statements(), Texts{"ALTER SERVER ROLE [OPS]]ROLE] DROP MEMBER [a]]b];"});
  EXPECT_FALSE(back.retest.Dirty());
}

TEST_F(RelationsTest, DatabaseNotThereYet) {
  Start(SalesState());
  // A test pass only (false); "fresh" is neither in SalesState nor created by any resource here.
  Pass pass = RunPass(Resources(R"(
    resource "database_role_member" "m" {
      database = "fresh"
      role = "r"
      user = "u"
    }
    resource "object_permission" "p" {
      database = "fresh"
      schema = "s"
      object = "o"
      user = "u"
      permission = "select"
    }
  )"), false);
  // Nothing creates the database: the check refuses both before sending.
  EXPECT_EQ(pass.Refusal(), "not refused: 2 resources (4 faults) can never be applied as written; nothing was sent");
  // A single result comes back for the two refused resources.
  EXPECT_EQ(pass.results.size(), 1u);
  EXPECT_TRUE(pass.Lines("should be").empty());
}

TEST_F(RelationsTest, ConnectOfAUserTheRunCreatesIsNotShownAgain) {
  // CREATE USER grants CONNECT: a test pass that shows the user's creation
  // does not show a GRANT the apply pass will not need, in a database that
  // the run creates and in one that exists.
  Start(SalesState());
  // Runs once with the user in "fresh", which the run creates, and once in the existing Sales.
  for (const char* db : {"fresh", "Sales"}) {
    Passes p = RunPasses(base::Sprintf(R"(
      resource "database" "fresh" {}
      resource "database_user" "nu" {
        database = "%s"
        user = "w"
        depends_on = ["/database/fresh"]
      }
      resource "database_permission" "c" {
        database = "%s"
        user = "w"
        permission = "connect"
        depends_on = ["/database/%s/user/w"]
      }
    )", db, db, base::Lower(db)));
    ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
    // No GRANT shows in either pass, because the CREATE USER already gives CONNECT.
    EXPECT_TRUE(p.test.Lines("GRANT").empty()) << db;
    EXPECT_TRUE(p.apply.Lines("GRANT").empty()) << db;
    EXPECT_FALSE(p.retest.Dirty()) << db;
  }
  // Without a resource that creates the user, the check refuses the GRANT.
  Pass alone = RunPass(Resources(R"(resource "database_permission" "c" {
    database = "Sales"
    user = "nobody"
    permission = "CONNECT"
  })"), false);
  EXPECT_TRUE(alone.Lines("GRANT").empty());
  EXPECT_NE(alone.Refusal().find("nobody"), std::string::npos) << alone.Error().Message();
}

TEST_F(RelationsTest, RefusedBeforeAnyStatement) {
  struct Case {
    std::string resource;
    std::string error;
  } cases[] = {
      {InSales("database_role_member", "m", {{"role", "r"}, {"user", ""}}),
       "user is required"},
      {R"(resource "schema_permission" "p" {
         database = "Sales"
         schema = 5
         user = "u"
         permission = "select"
       })",
       "schema_permission::p @ test.hcl:3,10-20: a string is required, got number"},
      {InSales("database_permission", "p", {{"user", "u"}, {"permission", "select; drop table x"}}),
       "database_permission::p @ test.hcl:4,10-45: invalid permission 'SELECT; DROP TABLE X': a permission is words of letters separated "
       "by single blanks"},
      {ResourceText("server_permission", "p", {{"login", "u"}, {"permission", "VIEW  SERVER STATE"}}),
       "server_permission::p @ test.hcl:3,10-43: invalid permission 'VIEW  SERVER STATE': a permission is words of letters separated by "
       "single blanks"},
      {InSales("object_permission", "p", {{"schema", "s"}, {"object", "a.b"}, {"user", "u"}, {"permission", "SELECT ON x TO y--"}}),
       "object_permission::p @ test.hcl:6,10-43: invalid permission 'SELECT ON X TO Y--': a permission is words of letters separated by "
       "single blanks"},
      {ResourceText("server_role_member", "m", {{"login", "u"}, {"role", "Public"}}),
       "server_role_member::m @ test.hcl:3,10-25: every login is a member of the server role 'public'; it takes no members"},
      {InSales("database_permission", "p", {{"schema", "s"}, {"user", "u"}, {"permission", "select"}}),
       "database_permission::p @ test.hcl:3,10-22: 'schema' can't be given for a permission on the whole database; use schema_permission "
       "for a schema or object_permission for an object"},
      {InSales("database_permission", "p", {{"object", "a.b"}, {"user", "u"}, {"permission", "select"}}),
       "database_permission::p @ test.hcl:3,10-24: 'object' can't be given for a permission on the whole database; use schema_permission "
       "for a schema or object_permission for an object"},
  };
  // One Start serves every case because a refused resource changes no state.
  Start(SalesState());
  for (const auto& c : cases) {
    // Apply mode, so the checks below show that even an applying pass sends nothing.
    Pass pass = RunPass(Resources(c.resource), true);
    EXPECT_EQ(pass.Said(), c.error);
    EXPECT_FALSE(pass.Dirty());
    EXPECT_TRUE(pass.Lines("SQL: ").empty());
    EXPECT_TRUE(pass.Sent("GRANT").empty());
    EXPECT_TRUE(pass.Sent("sp_add").empty());
  }
  // An empty schema beside a database permission is no scope.
  Passes p = RunPasses(R"(resource "database_permission" "p" {
    database = "Sales"
    schema = ""
    user = "u"
    permission = "select"
  })");
  EXPECT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), Texts{"GRANT SELECT TO [u];"});
}

TEST_F(RelationsTest, FailedStatementIsWrappedWithItsStepLabel) {
  struct Case {
    std::string resource;
    // recogniser names the statement FailingApply makes fail; label is the prefix its error must
    // start with.
    std::string recogniser;
    std::string label;
  } cases[] = {
      {InSales("database_role_member", "m", {{"role", "reporting"}, {"user", "app"}}),
       "rolemembers.add", "add-s.execute"},
      {ResourceText("server_role_member", "m", {{"login", "app"}, {"role", "dbcreator"}}),
       "rolemembers.add_server", "grant-s.execute"},
      {InSales("schema_permission", "p", {{"schema", "s"}, {"user", "app"}, {"permission", "select"}}),
       "grants.grant_schema", "grant-s.execute"},
      {InSales("database_role", "r", {{"role", "r"}}),
       "dbprincipals.create_role_owner", "create-srv.execute"},
      {InSales("database_user", "u", {{"user", "u"}, {"default_schema", "s"}}),
       "dbprincipals.alter_user", "alter-s.execute"},
      {InSales("schema", "sales", {{"schema", "sales"}, {"ensure", "absent"}}),
       "schemas.drop", "drop-srv.execute"},
  };
  for (const auto& c : cases) {
    Start(SalesState());
    // Each case gets fresh state, and only the statement named by recogniser fails.
    Pass pass = FailingApply(c.resource, c.recogniser);
    // The failing statement's error is wrapped with its step label and ": "; the pass stays dirty
    // and records no statement as sent.
    EXPECT_TRUE(pass.Error().Message().starts_with(c.label + ": ")) << c.recogniser << ": " << pass.Error().Message();
    EXPECT_TRUE(pass.Dirty());
    EXPECT_TRUE(pass.Statements().empty());
  }
}

}  // namespace
}  // namespace tessaro::vorn
