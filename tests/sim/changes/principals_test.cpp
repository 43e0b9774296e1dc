// Users, roles, schemas and role memberships changed in a database (and
// server roles in master), read back through their readers.

#include <gtest/gtest.h>

#include "ormo/dbprincipals.h"
#include "ormo/logins.h"
#include "ormo/schemas.h"
#include "ormo/serverperms.h"
#include "sim/changes/changes.h"

namespace tessaro::sim::test {
namespace {

// Drives statements on principals through the simulator and checks, by reading the catalog back,
// that users, roles, schemas and memberships changed as the server would change them. The
// fixture's helpers each read one principal or membership of the Sales database, or for server
// roles of the instance, through the ormo readers. Each test first applies statements with Run,
// which the tests expect to give a false value when a statement is taken, or with Refused, whose
// returned message is searched for the expected text, and then reads the state back. The helpers
// report a reader failure without stopping the test, so later expectations still run on whatever
// came back.
class PrincipalChanges : public Changes {
 protected:
  // A missing user must come back with no error and Exists false: the checks after DROP USER read
  // a dropped user through here and expect both.
  ormo::DatabaseUser user(const char* name) {
    auto [u, err] = ormo::GetDatabaseUser(srv(), "Sales", name);
    EXPECT_FALSE(err) << err.Message();
    return u;
  }
  ormo::DatabaseRole role(const char* name) {
    auto [r, err] = ormo::GetDatabaseRole(srv(), "Sales", name);
    EXPECT_FALSE(err) << err.Message();
    return r;
  }
  ormo::Schema schema(const char* name) {
    auto [s, err] = ormo::GetSchema(srv(), "Sales", name);
    EXPECT_FALSE(err) << err.Message();
    return s;
  }
  // An empty optional is a failure of its own and then counts as no membership, so a false result
  // alone does not show that the reader answered.
  bool member(const char* role, const char* user) {
    auto m = ormo::IsDatabaseRoleMember(srv(), "Sales", role, user);
    EXPECT_TRUE(m.has_value());
    return m && *m;
  }
  // The arguments run login then role, the reverse of member's role then user.
  bool serverMember(const char* login, const char* role) {
    auto m = ormo::IsServerRoleMember(srv(), login, role);
    EXPECT_TRUE(m.has_value());
    return m && *m;
  }
};

TEST_F(PrincipalChanges, UsersAreMappedToTheLoginOfTheirName) {
  ASSERT_FALSE(Run("CREATE USER [locked_out];", "Sales"));
  // CREATE USER with no login clause takes the login of the same name, so its SID must equal that
  // login's SID.
  auto u = user("locked_out");
  ASSERT_TRUE(u.Exists);
  EXPECT_EQ(u.Type, "S");
  EXPECT_EQ(u.DefaultSchema, "dbo");
  EXPECT_EQ(u.SID, ormo::GetLogin(srv(), "locked_out").value.SID);
  EXPECT_FALSE(u.Disabled);
  // The default schema starts at dbo and then follows ALTER USER.
  ASSERT_FALSE(Run("ALTER USER [locked_out] WITH DEFAULT_SCHEMA=[reports];", "Sales"));
  EXPECT_EQ(user("locked_out").DefaultSchema, "reports");

  // The doubled backslash is C++ escaping, so the server sees one backslash; a name with a domain
  // part reads back as type U, where the plain name read S.
  ASSERT_FALSE(Run("CREATE USER [SIMDOM\\dba] WITH DEFAULT_SCHEMA = [sales];", "Sales"));
  EXPECT_EQ(user("SIMDOM\\dba").Type, "U");
  EXPECT_EQ(user("SIMDOM\\dba").DefaultSchema, "sales");
  // Another database has users of its own.
  EXPECT_FALSE(ormo::GetDatabaseUser(srv(), "NoLog", "locked_out").value.Exists);

  ASSERT_FALSE(Run("DROP USER [locked_out];", "Sales"));
  EXPECT_FALSE(user("locked_out").Exists);
}

TEST_F(PrincipalChanges, UserRefusals) {
  struct Case {
    std::string sql, database;
    int number;
    std::string message;
  };
  // Each row runs its statement in the named database, and the expected text need only occur
  // somewhere within the refusal's message.
  for (const auto& c : std::vector<Case>{
           {"CREATE USER [ghost];", "Sales", 15007, "'ghost' is not a valid login or you do not have permission."},
           {"CREATE USER [APP_READER];", "Sales", 15023,
            "User, group, or role 'APP_READER' already exists in the current database."},
           {"CREATE USER [sa];", "msdb", 15063, "The login already has an account under a different user name."},
           {"ALTER USER [ghost] WITH DEFAULT_SCHEMA=[dbo];", "Sales", 15151, "Cannot alter the user 'ghost'"},
           {"DROP USER [ghost];", "Sales", 15151, "Cannot drop the user 'ghost'"},
           {"DROP USER [app_reader];", "Sales", 15138, "The database principal owns a schema in the database"},
           {"DROP USER [dbo];", "Sales", 15150, "Cannot drop the user 'dbo'."},
       }) {
    EXPECT_NE(Refused(c.sql, c.number, c.database).find(c.message), std::string::npos) << c.sql;
  }
  // The refused DROP USER [app_reader], stopped because it owns a schema, must have left the user
  // in place.
  EXPECT_TRUE(user("app_reader").Exists);
}

// A user mapped to a certificate holds its name like any user and has no
// default schema to change.
TEST_F(PrincipalChanges, UsersMappedToACertificate) {
  // The user is written straight into the state document rather than made by a statement; only
  // databases named Sales get it.
  sim_->WithState([](State& s) {
    for (auto& db : s.doc()["databases"])
      if (db["name"] == "Sales") db["users"].push_back(Json{{"name", "signer"}, {"type", "certificate"}});
  });
  // A user of type certificate in the document reads back as type C.
  EXPECT_EQ(user("signer").Type, "C");
  // The duplicate check treats it like any user, yet ALTER USER refuses it a default schema with
  // 15259.
  EXPECT_NE(Refused("CREATE USER [signer];", 15023, "Sales").find("already exists"), std::string::npos);
  EXPECT_NE(Refused("ALTER USER [signer] WITH DEFAULT_SCHEMA=[dbo];", 15259, "Sales").find("DEFAULT_SCHEMA"),
            std::string::npos);
  ASSERT_FALSE(Run("DROP USER [signer];", "Sales"));
  EXPECT_FALSE(user("signer").Exists);
}

TEST_F(PrincipalChanges, RolesWithOwnersAndMembers) {
  // The quote is part of the role's name in brackets, and it must be doubled inside the string
  // literals passed to sp_addrolemember.
  ASSERT_FALSE(Run("CREATE ROLE [r'1] AUTHORIZATION [dbo];", "Sales"));
  auto r = role("r'1");
  ASSERT_TRUE(r.Exists);
  EXPECT_EQ(r.Owner, "dbo");
  EXPECT_FALSE(r.FixedRole);
  ASSERT_FALSE(Run("ALTER AUTHORIZATION ON ROLE::[r'1] TO [APP_READER];", "Sales"));
  // The owner reads back in its stored spelling, app_reader, though the statement wrote
  // APP_READER.
  EXPECT_EQ(role("r'1").Owner, "app_reader");

  ASSERT_FALSE(Run("EXEC sp_addrolemember @rolename='r''1', @membername='app_reader';", "Sales"));
  // Adding the same member twice is taken both times, and one sp_droprolemember afterwards is
  // enough to clear the membership.
  ASSERT_FALSE(Run("EXEC sp_addrolemember @rolename='r''1', @membername='app_reader';", "Sales"));
  EXPECT_TRUE(member("r'1", "app_reader"));
  // A role that still has a member cannot be dropped; the refusal's text is not checked here.
  Refused("DROP ROLE [r'1];", 15144, "Sales");
  ASSERT_FALSE(Run("EXEC sp_droprolemember @rolename='r''1', @membername='app_reader';", "Sales"));
  EXPECT_FALSE(member("r'1", "app_reader"));
  ASSERT_FALSE(Run("DROP ROLE [r'1];", "Sales"));
  EXPECT_FALSE(role("r'1").Exists);

  // A fixed role takes another database role, reporting, as a member.
  ASSERT_FALSE(Run("EXEC sp_addrolemember @rolename='db_datawriter', @membername='reporting';", "Sales"));
  EXPECT_TRUE(member("db_datawriter", "reporting"));
  // An unknown role and an unknown member get different numbers, 15014 and 15410; a fixed role
  // cannot be dropped, and an unknown owner is refused with 15151.
  Refused("EXEC sp_addrolemember @rolename='nope', @membername='app_reader';", 15014, "Sales");
  Refused("EXEC sp_addrolemember @rolename='reporting', @membername='nobody';", 15410, "Sales");
  Refused("DROP ROLE [db_owner];", 15150, "Sales");
  Refused("CREATE ROLE [x] AUTHORIZATION [nobody];", 15151, "Sales");
}

TEST_F(PrincipalChanges, DroppingAUserTakesItOutOfItsRoles) {
  ASSERT_FALSE(Run("CREATE USER [locked_out];", "Sales"));
  ASSERT_FALSE(Run("EXEC sp_addrolemember @rolename='reporting', @membername='locked_out';", "Sales"));
  ASSERT_FALSE(Run("DROP USER [locked_out];", "Sales"));
  // Re-creating a user of the same name must not bring back the membership the dropped one had.
  ASSERT_FALSE(Run("CREATE USER [locked_out];", "Sales"));
  EXPECT_FALSE(member("reporting", "locked_out"));
}

TEST_F(PrincipalChanges, SchemasWithOwners) {
  // The dot inside the brackets is part of the schema's name, not a separator.
  ASSERT_FALSE(Run("CREATE SCHEMA [s.x] AUTHORIZATION [app_reader];", "Sales"));
  auto s = schema("s.x");
  ASSERT_TRUE(s.Exists);
  // 7 is the id the new schema is expected to get from the starting catalog; the fixed roles'
  // schemas read far higher ids.
  EXPECT_EQ(s.ID, 7);
  EXPECT_EQ(s.Owner, "app_reader");
  ASSERT_FALSE(Run("ALTER AUTHORIZATION ON SCHEMA::[s.x] TO [reporting];", "Sales"));
  EXPECT_EQ(schema("s.x").Owner, "reporting");
  ASSERT_FALSE(Run("DROP SCHEMA [s.x];", "Sales"));
  EXPECT_FALSE(schema("s.x").Exists);
  // The fixed roles own schemas of their names.
  EXPECT_EQ(schema("db_owner").ID, 16384);
  EXPECT_EQ(schema("db_owner").Owner, "db_owner");

  // The sales schema still holds the table orders, so dropping it is refused with 3729, naming
  // that object.
  EXPECT_NE(Refused("DROP SCHEMA [sales];", 3729, "Sales").find("referenced by object 'orders'"), std::string::npos);
  Refused("DROP SCHEMA [dbo];", 15150, "Sales");
  Refused("DROP SCHEMA [nope];", 15151, "Sales");
  // SALES collides with the existing sales, so schema names are compared regardless of case here.
  Refused("CREATE SCHEMA [SALES] AUTHORIZATION [dbo];", 2714, "Sales");
  Refused("ALTER AUTHORIZATION ON SCHEMA::[nope] TO [dbo];", 15151, "Sales");
  EXPECT_TRUE(schema("sales").Exists);
}

TEST_F(PrincipalChanges, ServerRoleMembers) {
  ASSERT_FALSE(Run("EXEC sp_addsrvrolemember @loginame='locked_out', @rolename='dbcreator';"));
  EXPECT_TRUE(serverMember("locked_out", "dbcreator"));
  // SYSADMIN in capitals is accepted and then found as sysadmin.
  ASSERT_FALSE(Run("EXEC sp_addsrvrolemember @loginame='locked_out', @rolename='SYSADMIN';"));
  EXPECT_TRUE(serverMember("locked_out", "sysadmin"));
  // The procedures take the fixed roles only; a user-defined one is
  // changed with ALTER SERVER ROLE.
  Refused("EXEC sp_addsrvrolemember @loginame='locked_out', @rolename='ops_role';", 15402);
  // ALTER SERVER ROLE matches OPS_ROLE to ops_role regardless of case, where the procedure refused
  // the role outright.
  ASSERT_FALSE(Run("ALTER SERVER ROLE [OPS_ROLE] ADD MEMBER [locked_out];"));
  EXPECT_TRUE(serverMember("locked_out", "ops_role"));
  // Dropping the two fixed roles leaves the user-defined membership alone.
  ASSERT_FALSE(Run("EXEC sp_dropsrvrolemember @loginame='locked_out', @rolename='sysadmin';"));
  ASSERT_FALSE(Run("EXEC sp_dropsrvrolemember @loginame='locked_out', @rolename='dbcreator';"));
  EXPECT_FALSE(serverMember("locked_out", "sysadmin"));
  EXPECT_FALSE(serverMember("locked_out", "dbcreator"));
  EXPECT_TRUE(serverMember("locked_out", "ops_role"));
  // An unknown login, an unknown role and public each get their own number from the procedure.
  Refused("EXEC sp_addsrvrolemember @loginame='nobody', @rolename='dbcreator';", 15007);
  Refused("EXEC sp_addsrvrolemember @loginame='locked_out', @rolename='nope';", 15402);
  Refused("EXEC sp_addsrvrolemember @loginame='locked_out', @rolename='public';", 15081);

  // ALTER SERVER ROLE takes a fixed role too, and public never.
  ASSERT_FALSE(Run("ALTER SERVER ROLE [dbcreator] ADD MEMBER [locked_out];"));
  EXPECT_TRUE(serverMember("locked_out", "dbcreator"));
  ASSERT_FALSE(Run("ALTER SERVER ROLE [dbcreator] DROP MEMBER [locked_out];"));
  ASSERT_FALSE(Run("ALTER SERVER ROLE [ops_role] DROP MEMBER [locked_out];"));
  EXPECT_FALSE(serverMember("locked_out", "dbcreator"));
  EXPECT_FALSE(serverMember("locked_out", "ops_role"));
  Refused("ALTER SERVER ROLE [public] ADD MEMBER [locked_out];", 15405);
  // An unknown role and an unknown member both give 15151, so only the message text tells them
  // apart.
  EXPECT_NE(Refused("ALTER SERVER ROLE [nope] ADD MEMBER [locked_out];", 15151).find("server role 'nope'"),
            std::string::npos);
  EXPECT_NE(Refused("ALTER SERVER ROLE [ops_role] ADD MEMBER [nobody];", 15151).find("principal 'nobody'"),
            std::string::npos);
  // sa is refused as a member with 15405, the same number public gets as a role.
  Refused("ALTER SERVER ROLE [ops_role] ADD MEMBER [sa];", 15405);
}

}  // namespace
}  // namespace tessaro::sim::test
