// GRANT and REVOKE at server, database, schema and object level, read back
// through the permission readers.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "ormo/dbprincipals.h"
#include "ormo/logins.h"
#include "ormo/permissions.h"
#include "ormo/serverperms.h"
#include "sim/changes/changes.h"

namespace tessaro::sim::test {
namespace {

// The catalog.json state is changed before Start. A procedure named a.b is added to Sales's sales
// schema. The first server role gets ALTER ANY LOGIN, and public gets VIEW ANY DEFINITION, both
// with state W (granted with grant option). The cascade test reads the first role as ops_role's.
class GrantChanges : public Changes {
 protected:
  void SetUp() override {
    sim::State st = LoadState("catalog.json");
    // Only the Sales database gets the extra object.
    for (auto& db : st.doc()["databases"])
      if (db["name"] == "Sales") db["objects"].push_back(Json{{"name", "a.b"}, {"schema", "sales"}, {"type", "P"}});
    st.doc()["server_roles"][0]["permissions"] = Json::array({{{"permission", "ALTER ANY LOGIN"}, {"state", "W"}}});
    st.doc()["public_server_role"] =
        Json{{"permissions", Json::array({{{"permission", "VIEW ANY DEFINITION"}, {"state", "W"}}})}};
    Start(std::move(st));
  }
  // held reports a reader error without stopping the test, then counts the error as not held. An
  // error therefore also fails any EXPECT_TRUE that wraps it.
  static bool held(const base::Result<bool>& r) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().Message());
    return r && *r;
  }
};

// Server permissions of logins are granted and revoked. Unknown grantees and user databases are
// refused.
TEST_F(GrantChanges, ServerPermissionsOfLogins) {
  ASSERT_FALSE(Run("GRANT VIEW SERVER STATE TO [locked_out];"));
  EXPECT_TRUE(held(ormo::ServerPermissionExists(srv(), "locked_out", "VIEW SERVER STATE")));
  ASSERT_FALSE(Run("REVOKE VIEW SERVER STATE FROM [locked_out];"));
  EXPECT_FALSE(held(ormo::ServerPermissionExists(srv(), "locked_out", "VIEW SERVER STATE")));
  // A grant replaces a denial; a new login's CONNECT SQL can be revoked.
  ASSERT_FALSE(Run("GRANT CONNECT SQL TO [locked_out];"));
  EXPECT_TRUE(ormo::GetLogin(srv(), "locked_out").value.ConnectGranted);
  ASSERT_FALSE(Run("REVOKE CONNECT SQL FROM [SIMDOM\\dba];"));
  EXPECT_FALSE(ormo::GetLogin(srv(), "SIMDOM\\dba").value.ConnectGranted);

  // An unknown grantee gets 4625. A server permission granted from the Sales database gets 4621.
  Refused("GRANT VIEW SERVER STATE TO [nobody];", 4625);
  Refused("GRANT VIEW SERVER STATE TO [app_reader];", 4621, "Sales");
}

// A server permission goes to a user-defined server role as to a login; the
// fixed roles take none.
TEST_F(GrantChanges, ServerPermissionsOfUserDefinedServerRoles) {
  // The role starts without the permission.
  EXPECT_FALSE(held(ormo::ServerPermissionExists(srv(), "ops_role", "VIEW SERVER STATE")));
  // OPS_ROLE in upper case resolves to ops_role.
  ASSERT_FALSE(Run("GRANT VIEW SERVER STATE TO [OPS_ROLE];"));
  EXPECT_TRUE(held(ormo::ServerPermissionExists(srv(), "ops_role", "VIEW SERVER STATE")));
  // A plain GRANT carries no grant option.
  EXPECT_FALSE(held(ormo::ServerPermissionGrantable(srv(), "ops_role", "VIEW SERVER STATE")));
  ASSERT_FALSE(Run("REVOKE VIEW SERVER STATE FROM [ops_role];"));
  EXPECT_FALSE(held(ormo::ServerPermissionExists(srv(), "ops_role", "VIEW SERVER STATE")));
  // A new role holds nothing, not even CONNECT SQL.
  EXPECT_FALSE(held(ormo::ServerPermissionExists(srv(), "ops_role", "CONNECT SQL")));

  // Each fixed role, in mixed case, is refused with 4617 for both GRANT and REVOKE. The streamed
  // verb and role name the pair that failed.
  for (const char* fixed : {"sysadmin", "DBCreator", "bulkadmin"})
    for (const char* verb : {"GRANT VIEW SERVER STATE TO", "REVOKE VIEW SERVER STATE FROM"})
      EXPECT_NE(Refused(std::string(verb) + " [" + fixed + "];", 4617)
                    .find("Cannot grant, deny or revoke permissions to or from special roles."),
                std::string::npos)
          << verb << " " << fixed;
  // Granted from Sales, the statement is refused with 4621, as it is for a login.
  Refused("GRANT VIEW SERVER STATE TO [ops_role];", 4621, "Sales");
  Refused("GRANT SHUTDOWN TO [no_such_role];", 4625);
}

// public takes server permissions as a user-defined role does (every login
// inherits them), and is read back by its name.
TEST_F(GrantChanges, ServerPermissionsOfPublic) {
  // The read of every server permission, which the program's snapshot takes.
  auto every = [&] {
    // CountRows runs the query in master and counts its rows. Only states G and W are kept, so a
    // denial is not counted.
    auto n = srv().CountRows("master",
                             "SELECT [sp].[principal_id], [sp].[name], [perms].[permission_name], [perms].[state], "
                             "SUSER_NAME([perms].[grantor_principal_id]) AS [grantor] FROM [sys].[server_permissions] AS [perms] "
                             "JOIN [sys].[server_principals] AS [sp] ON [sp].[principal_id] = "
                             "[perms].[grantee_principal_id] WHERE [perms].[state] IN ('G', 'W')");
    EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().Message());
    // A failed count gives -1, so the before-and-after comparisons fail too.
    return n.value_or(-1);
  };
  std::int64_t before = every();
  EXPECT_TRUE(held(ormo::ServerPermissionExists(srv(), "public", "VIEW ANY DEFINITION")));
  EXPECT_FALSE(held(ormo::ServerPermissionExists(srv(), "public", "VIEW ANY DATABASE")));
  // [PUBLIC] in upper case resolves to public.
  ASSERT_FALSE(Run("GRANT VIEW ANY DATABASE TO [PUBLIC];"));
  // Exactly one permission row is added by the grant.
  EXPECT_EQ(every(), before + 1);
  EXPECT_TRUE(held(ormo::ServerPermissionExists(srv(), "public", "VIEW ANY DATABASE")));
  EXPECT_FALSE(held(ormo::ServerPermissionGrantable(srv(), "public", "VIEW ANY DATABASE")));
  // A second grant changes nothing; the role's grant is not a login's.
  ASSERT_FALSE(Run("GRANT VIEW ANY DATABASE TO [public];"));
  // The count is unchanged, so the repeated grant made no second row.
  EXPECT_EQ(every(), before + 1);
  // A permission held by public is not reported as app_reader's own.
  EXPECT_FALSE(held(ormo::ServerPermissionExists(srv(), "app_reader", "VIEW ANY DATABASE")));
  ASSERT_FALSE(Run("REVOKE VIEW ANY DATABASE FROM [public];"));
  EXPECT_FALSE(held(ormo::ServerPermissionExists(srv(), "public", "VIEW ANY DATABASE")));

  // From Sales, a server permission to public is refused like any other (4621).
  Refused("GRANT VIEW ANY DATABASE TO [public];", 4621, "Sales");
}

// A server permission two logins granted: a REVOKE takes back the
// caller's grant, AS another grantor's.
TEST_F(GrantChanges, AServerPermissionIsRevokedGrantorByGrantor) {
  // locked_out is given two grants of the same permission: one with grantor SIMDOM\dba and one
  // with no grantor.
  sim_->WithState([](State& s) {
    for (auto& l : s.doc()["logins"])
      if (l["name"] == "locked_out")
        l["permissions"].push_back(Json{{"permission", "VIEW ANY DATABASE"}, {"state", "G"}, {"grantor", "SIMDOM\\dba"}});
    for (auto& l : s.doc()["logins"])
      if (l["name"] == "locked_out")
        l["permissions"].push_back(Json{{"permission", "VIEW ANY DATABASE"}, {"state", "G"}});
  });
  auto grantors = [&] { return ormo::ServerPermissionGrantors(srv(), "locked_out", "VIEW ANY DATABASE").value(); };
  // The grant seeded without a grantor reads back with sa as its grantor.
  EXPECT_EQ(grantors(), (std::vector<std::string>{"SIMDOM\\dba", "sa"}));
  // The REVOKE without AS removes only the sa grant. SIMDOM\dba's grant remains, so the permission
  // is still held.
  ASSERT_FALSE(Run("REVOKE VIEW ANY DATABASE FROM [locked_out];"));
  EXPECT_EQ(grantors(), (std::vector<std::string>{"SIMDOM\\dba"}));
  EXPECT_TRUE(held(ormo::ServerPermissionExists(srv(), "locked_out", "VIEW ANY DATABASE")));
  // An unknown AS principal is refused with 15151.
  Refused("REVOKE VIEW ANY DATABASE FROM [locked_out] AS [nobody];", 15151);
  // Naming the remaining grantor removes the last grant.
  ASSERT_FALSE(Run("REVOKE VIEW ANY DATABASE FROM [locked_out] AS [SIMDOM\\dba];"));
  EXPECT_FALSE(held(ormo::ServerPermissionExists(srv(), "locked_out", "VIEW ANY DATABASE")));
}

// Database permissions are checked for users and roles, with several grantors, in master and in
// Sales, together with CONNECT and the guest user.
TEST_F(GrantChanges, DatabasePermissionsOfUsersAndRoles) {
  ASSERT_FALSE(Run("GRANT CREATE TABLE TO [no_schema];", "Sales"));
  EXPECT_TRUE(held(ormo::DatabasePermissionExists(srv(), "Sales", "no_schema", "CREATE TABLE")));
  ASSERT_FALSE(Run("GRANT DELETE TO [app_reader];", "Sales"));  // denied before
  EXPECT_TRUE(held(ormo::DatabasePermissionExists(srv(), "Sales", "app_reader", "DELETE")));
  // Two grantors: a REVOKE takes back the caller's grant (dbo's), AS names
  // another grantor's.
  EXPECT_EQ(ormo::DatabasePermissionGrantors(srv(), "Sales", "app_reader", "SELECT").value(),
            (std::vector<std::string>{"dbo", "granter"}));
  // Run in Sales, the REVOKE without AS removes dbo's grant only.
  ASSERT_FALSE(Run("REVOKE SELECT FROM [app_reader];", "Sales"));
  EXPECT_TRUE(held(ormo::DatabasePermissionExists(srv(), "Sales", "app_reader", "SELECT")));
  EXPECT_EQ(ormo::DatabasePermissionGrantors(srv(), "Sales", "app_reader", "SELECT").value(),
            (std::vector<std::string>{"granter"}));
  // AS [granter] removes the remaining grant.
  ASSERT_FALSE(Run("REVOKE SELECT FROM [app_reader] AS [granter];", "Sales"));
  EXPECT_FALSE(held(ormo::DatabasePermissionExists(srv(), "Sales", "app_reader", "SELECT")));
  Refused("REVOKE SELECT FROM [app_reader] AS [nobody];", 15151, "Sales");
  // AS a principal whose grant is gone: not documented, refused.
  Refused("REVOKE SELECT FROM [app_reader] AS [granter];", 50000, "Sales");
  // Database roles take database permissions as users do.
  ASSERT_FALSE(Run("GRANT EXECUTE TO [reporting];", "Sales"));
  EXPECT_TRUE(held(ormo::DatabasePermissionExists(srv(), "Sales", "reporting", "EXECUTE")));
  // In master a database permission is master's own.
  ASSERT_FALSE(Run("GRANT CREATE TABLE TO [guest];"));
  // The grant in master is seen in master only, not in Sales.
  EXPECT_TRUE(held(ormo::DatabasePermissionExists(srv(), "master", "guest", "CREATE TABLE")));
  EXPECT_FALSE(held(ormo::DatabasePermissionExists(srv(), "Sales", "guest", "CREATE TABLE")));

  // The reader's Disabled follows guest's CONNECT: granting it clears Disabled and revoking it
  // sets Disabled.
  ASSERT_FALSE(Run("GRANT CONNECT TO [guest];", "Sales"));
  EXPECT_FALSE(ormo::GetDatabaseUser(srv(), "Sales", "guest").value.Disabled);
  ASSERT_FALSE(Run("REVOKE CONNECT FROM [guest];", "Sales"));
  EXPECT_TRUE(ormo::GetDatabaseUser(srv(), "Sales", "guest").value.Disabled);

  // An unknown principal gets 15151. A misspelt permission is a syntax error (102).
  Refused("GRANT SELECT TO [nobody];", 15151, "Sales");
  Refused("GRANT SEL3CT TO [app_reader];", 102, "Sales");
}

// Permissions are granted and revoked at schema and object scope. Unknown or mismatched schemas
// and objects are refused.
TEST_F(GrantChanges, SchemaAndObjectPermissions) {
  ASSERT_FALSE(Run("GRANT SELECT ON SCHEMA::[reports] TO [app_reader];", "Sales"));
  EXPECT_TRUE(held(ormo::SchemaPermissionExists(srv(), "Sales", "reports", "app_reader", "SELECT")));
  ASSERT_FALSE(Run("GRANT ALTER ON SCHEMA::[reports] TO [app_reader];", "Sales"));  // denied before
  EXPECT_TRUE(held(ormo::SchemaPermissionExists(srv(), "Sales", "reports", "app_reader", "ALTER")));
  // Revoking SELECT leaves the ALTER granted above in place.
  ASSERT_FALSE(Run("REVOKE SELECT ON SCHEMA::[reports] FROM [app_reader];", "Sales"));
  EXPECT_FALSE(held(ormo::SchemaPermissionExists(srv(), "Sales", "reports", "app_reader", "SELECT")));

  // [a.b] is one bracketed object name containing a dot. The reader takes the schema and the name
  // as separate arguments.
  ASSERT_FALSE(Run("GRANT EXECUTE ON [sales].[a.b] TO [reporting];", "Sales"));
  EXPECT_TRUE(held(ormo::ObjectPermissionExists(srv(), "Sales", "sales", "a.b", "reporting", "EXECUTE")));
  ASSERT_FALSE(Run("REVOKE EXECUTE ON [sales].[a.b] FROM [reporting];", "Sales"));
  EXPECT_FALSE(held(ormo::ObjectPermissionExists(srv(), "Sales", "sales", "a.b", "reporting", "EXECUTE")));
  // REVOKE on an object takes its column permissions with it.
  ASSERT_FALSE(Run("GRANT UPDATE ON [sales].[orders] TO [reporting];", "Sales"));
  EXPECT_TRUE(held(ormo::ObjectPermissionExists(srv(), "Sales", "sales", "orders", "reporting", "UPDATE")));
  ASSERT_FALSE(Run("REVOKE UPDATE ON [sales].[orders] FROM [reporting];", "Sales"));
  EXPECT_FALSE(held(ormo::ObjectPermissionExists(srv(), "Sales", "sales", "orders", "reporting", "UPDATE")));

  // An unknown schema, an unknown object, and an existing object named under the wrong schema are
  // all refused with 15151.
  Refused("GRANT SELECT ON SCHEMA::[nope] TO [app_reader];", 15151, "Sales");
  Refused("GRANT SELECT ON [sales].[nope] TO [app_reader];", 15151, "Sales");
  Refused("GRANT SELECT ON [reports].[orders] TO [app_reader];", 15151, "Sales");
}

// Each case holds its permission with grant option. A plain REVOKE is refused until CASCADE is
// added, at server, database, schema and object scope.
TEST_F(GrantChanges, APermissionHeldWithGrantOptionIsRevokedOnlyWithCascade) {
  // revoke has no semicolon, so the loop can append one, CASCADE or AS. held and grantable re-read
  // the state on every call.
  struct Case {
    std::string revoke;  // without CASCADE
    std::string database;
    // The callbacks capture the fixture by reference and run later, so each call reads the state
    // as it then is.
    std::function<base::Result<bool>()> held, grantable;
    bool otherGrantor = false;  // granter granted it too
  } cases[] = {
      {"REVOKE VIEW SERVER STATE FROM [app_reader]", "master",
       [&] { return ormo::ServerPermissionExists(srv(), "app_reader", "VIEW SERVER STATE"); },
       [&] { return ormo::ServerPermissionGrantable(srv(), "app_reader", "VIEW SERVER STATE"); }},
      {"REVOKE ALTER ANY LOGIN FROM [ops_role]", "master",
       [&] { return ormo::ServerPermissionExists(srv(), "ops_role", "ALTER ANY LOGIN"); },
       [&] { return ormo::ServerPermissionGrantable(srv(), "ops_role", "ALTER ANY LOGIN"); }},
      {"REVOKE VIEW ANY DEFINITION FROM [public]", "master",
       [&] { return ormo::ServerPermissionExists(srv(), "public", "VIEW ANY DEFINITION"); },
       [&] { return ormo::ServerPermissionGrantable(srv(), "public", "VIEW ANY DEFINITION"); }},
      {"REVOKE INSERT FROM [app_reader]", "Sales",
       [&] { return ormo::DatabasePermissionExists(srv(), "Sales", "app_reader", "INSERT"); },
       [&] { return ormo::DatabasePermissionGrantable(srv(), "Sales", "app_reader", "INSERT"); }},
      {"REVOKE CONNECT FROM [granter]", "Sales",
       [&] { return ormo::DatabasePermissionExists(srv(), "Sales", "granter", "CONNECT"); },
       [&] { return ormo::DatabasePermissionGrantable(srv(), "Sales", "granter", "CONNECT"); }},
      {"REVOKE SELECT ON SCHEMA::[sales] FROM [reporting]", "Sales",
       [&] { return ormo::SchemaPermissionExists(srv(), "Sales", "sales", "reporting", "SELECT"); },
       [&] { return ormo::SchemaPermissionGrantable(srv(), "Sales", "sales", "reporting", "SELECT"); }, true},
      {"REVOKE EXECUTE ON [sales].[usp_load] FROM [reporting]", "Sales",
       [&] { return ormo::ObjectPermissionExists(srv(), "Sales", "sales", "usp_load", "reporting", "EXECUTE"); },
       [&] { return ormo::ObjectPermissionGrantable(srv(), "Sales", "sales", "usp_load", "reporting", "EXECUTE"); }},
  };
  for (const auto& c : cases) {
    // Each case must start grantable. If not, the CASCADE rule would not apply.
    EXPECT_TRUE(held(c.grantable())) << c.revoke;
    EXPECT_NE(Refused(c.revoke + ";", 4611, c.database).find("specify the CASCADE option"), std::string::npos);
    EXPECT_TRUE(held(c.held())) << c.revoke;
    // With CASCADE the same REVOKE is accepted.
    ASSERT_FALSE(Run(c.revoke + " CASCADE;", c.database)) << c.revoke;
    // Another grantor's grant of it stays until a REVOKE names it.
    if (c.otherGrantor) {
      EXPECT_TRUE(held(c.held())) << c.revoke;
      // granter's grant is removed by AS without CASCADE. Only the schema case sets otherGrantor.
      ASSERT_FALSE(Run(c.revoke + " AS [granter];", c.database)) << c.revoke;
    }
    // After the cascade, and the AS revoke where there is one, neither the permission nor its
    // grant option is left.
    EXPECT_FALSE(held(c.held())) << c.revoke;
    EXPECT_FALSE(held(c.grantable())) << c.revoke;
  }
  // A plain grant needs no CASCADE, and takes one.
  EXPECT_FALSE(held(ormo::DatabasePermissionGrantable(srv(), "Sales", "app_reader", "SELECT")));
  // CASCADE is accepted on a plain grant too. The second statement removes granter's grant, so
  // SELECT is gone.
  ASSERT_FALSE(Run("REVOKE SELECT FROM [app_reader] CASCADE;", "Sales"));
  ASSERT_FALSE(Run("REVOKE SELECT FROM [app_reader] CASCADE AS [granter];", "Sales"));
  EXPECT_FALSE(held(ormo::DatabasePermissionExists(srv(), "Sales", "app_reader", "SELECT")));
}

}  // namespace
}  // namespace tessaro::sim::test
