// Logins, server permissions and server roles read from the simulator.

#include "ormo/logins.h"

#include <gtest/gtest.h>

#include "ormo/catalog_sim.h"
#include "ormo/serverperms.h"
#include "ormo/serverroles.h"

namespace tessaro::ormo {
namespace {

class Logins : public testing::CatalogSim {};

TEST_F(Logins, SQLLoginFound) {
  auto [l, err] = GetLogin(srv(), "APP_READER");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(l.Exists);
  EXPECT_EQ(l.ID, 300);
  EXPECT_EQ(l.Name, "app_reader");
  EXPECT_EQ(l.Type, "S");
  EXPECT_EQ(l.SID, (lake::Bytes{0x5a, 0x01}));
  EXPECT_EQ(l.DefaultDatabase, "Sales");
  EXPECT_TRUE(l.PolicyChecked);
  EXPECT_TRUE(l.ExpirationChecked);
  EXPECT_EQ(l.PasswordHash, (lake::Bytes{0x02, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
  EXPECT_TRUE(l.ConnectGranted);
  EXPECT_FALSE(l.Disabled);
  EXPECT_EQ(l.server().InstanceName, "SIMHOST\\SIM1");
}

TEST_F(Logins, WindowsLoginReadsNoPasswordColumns) {
  for (const char* name : {"SIMDOM\\dba", "SIMDOM\\Readers"}) {
    auto [l, err] = GetLogin(srv(), name);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(l.Exists) << name;
    EXPECT_FALSE(l.PolicyChecked);
    EXPECT_FALSE(l.ExpirationChecked);
    EXPECT_TRUE(l.PasswordHash.empty());
  }
  EXPECT_EQ(GetLogin(srv(), "SIMDOM\\Readers").value.Type, "G");
}

TEST_F(Logins, NotALoginIsNotFound) {
  for (const char* name : {"sysadmin", "ops_role", "cert_login", "nobody"}) {
    auto [l, err] = GetLogin(srv(), name);
    EXPECT_FALSE(err) << name << ": " << err.Message();
    EXPECT_FALSE(l.Exists) << name;
  }
}

TEST_F(Logins, DeniedConnectIsNotGranted) {
  auto [l, err] = GetLogin(srv(), "locked_out");
  ASSERT_FALSE(err);
  EXPECT_TRUE(l.Exists);
  EXPECT_TRUE(l.Disabled);
  EXPECT_FALSE(l.ConnectGranted);
}

TEST_F(Logins, AzureReadsSQLLoginsOfMaster) {
  Start(StateWith("engine_edition", 5), "Sales");
  auto [l, err] = GetLogin(srv(), "app_reader");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(l.Exists);
  EXPECT_FALSE(l.ConnectGranted);  // not read there
  ASSERT_EQ(Answered("logins.all_azure").size(), 1u);
  EXPECT_EQ(Answered("logins.all_azure")[0].database, "master");
  EXPECT_FALSE(GetLogin(srv(), "SIMDOM\\dba").value.Exists);
}

TEST_F(Logins, FailedQueryIsWrapped) {
  Fail("logins.all");
  Fail("logins.get");
  auto [l, err] = GetLogin(srv(), "sa");
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("db.get: ")) << err.Message();
  EXPECT_FALSE(l.Exists);
  EXPECT_EQ(l.server().InstanceName, "SIMHOST\\SIM1");
}

TEST_F(Logins, ServerPermissions) {
  struct Case {
    const char* login;
    const char* perm;
    bool held;
  };
  for (const auto& c : std::vector<Case>{{"app_reader", "CONNECT SQL", true},
                                         {"APP_READER", "view server state", true},  // with grant option
                                         {"app_reader", "ALTER ANY LOGIN", false},   // denied
                                         {"locked_out", "CONNECT SQL", false},       // denied
                                         {"app_reader", "SHUTDOWN", false},
                                         {"nobody", "CONNECT SQL", false}}) {
    auto held = ServerPermissionExists(srv(), c.login, c.perm);
    ASSERT_TRUE(held) << held.error().Message();
    EXPECT_EQ(*held, c.held) << c.login << " " << c.perm;
  }
  EXPECT_EQ(Answered("logins.server_permissions").size(), 1u);
  // A name in another case than the server's is asked for by name.
  EXPECT_EQ(Answered("logins.server_permission_full").size(), 1u);
  Fail("logins.server_permission_full");
  auto failed = ServerPermissionExists(srv(), "SA", "CONNECT SQL");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().Message().starts_with("db.get: ")) << failed.error().Message();
}

// Whether a permission is held with grant option comes from the same
// snapshot: the permissions are read once for both questions.
TEST_F(Logins, GrantOptionFromTheServerPermissionsSnapshot) {
  struct Case {
    const char* login;
    const char* perm;
    bool grantable;
  };
  for (const auto& c : std::vector<Case>{{"app_reader", "VIEW SERVER STATE", true},
                                         {"app_reader", "CONNECT SQL", false},
                                         {"app_reader", "ALTER ANY LOGIN", false},  // denied
                                         {"nobody", "CONNECT SQL", false}}) {
    auto grantable = ServerPermissionGrantable(srv(), c.login, c.perm);
    ASSERT_TRUE(grantable) << grantable.error().Message();
    EXPECT_EQ(*grantable, c.grantable) << c.login << " " << c.perm;
  }
  EXPECT_EQ(Answered("logins.server_permissions").size(), 1u);
  EXPECT_EQ(Answered("logins.server_permission_grantable").size(), 0u);
  EXPECT_EQ(Answered("logins.server_permission").size(), 0u);
}

// The grantors of a held server permission come from the permissions read
// whole, each once; only a name the snapshot cannot answer is asked for by
// name.
TEST_F(Logins, ServerPermissionGrantorsFromTheSnapshot) {
  sim_->WithState([](sim::State& s) {
    for (auto& l : s.doc()["logins"])
      if (l["name"] == "app_reader")
        l["permissions"].push_back({{"permission", "VIEW SERVER STATE"}, {"state", "G"}, {"grantor", "SIMDOM\\dba"}});
  });
  using Names = std::vector<std::string>;
  struct Case {
    const char* login;
    const char* perm;
    Names grantors;
  };
  for (const auto& c : std::vector<Case>{{"app_reader", "VIEW SERVER STATE", {"sa", "SIMDOM\\dba"}},
                                         {"app_reader", "CONNECT SQL", {"sa"}},
                                         {"app_reader", "ALTER ANY LOGIN", {}},  // denied
                                         {"nobody", "CONNECT SQL", {}}}) {
    auto by = ServerPermissionGrantors(srv(), c.login, c.perm);
    ASSERT_TRUE(by) << by.error().Message();
    EXPECT_EQ(*by, c.grantors) << c.login << " " << c.perm;
  }
  EXPECT_EQ(ServerPermissionGrantable(srv(), "app_reader", "VIEW SERVER STATE"), true);
  EXPECT_EQ(Answered("logins.server_permissions").size(), 1u);
  EXPECT_EQ(Answered("logins.server_permission_grantors").size(), 0u);
  EXPECT_EQ(ServerPermissionGrantors(srv(), "APP_READER", "view server state").value(), (Names{"sa", "SIMDOM\\dba"}));
  // Asked by name, the grant comes with its state and grantors in one read.
  EXPECT_EQ(Answered("logins.server_permission_full").size(), 1u);
  EXPECT_EQ(ServerPermissionGrantable(srv(), "APP_READER", "view server state"), true);
}

TEST_F(Logins, ServerRoleMembers) {
  EXPECT_EQ(IsServerRoleMember(srv(), "SA", "sysadmin"), true);
  EXPECT_EQ(IsServerRoleMember(srv(), "app_reader", "DBCREATOR"), true);
  EXPECT_EQ(IsServerRoleMember(srv(), "app_reader", "sysadmin"), false);
  EXPECT_EQ(IsServerRoleMember(srv(), "", "sysadmin").error().Message(), "login is required");
  EXPECT_EQ(IsServerRoleMember(srv(), "sa", "").error().Message(), "role is required");
  EXPECT_EQ(Answered("logins.server_role_members").size(), 1u);
  Fail("logins.server_role_member");
  EXPECT_TRUE(IsServerRoleMember(srv(), "SA", "sysadmin").error().Message().starts_with("db.get: "));
}

// The fixed server roles and the user-defined ones, read whole once; a
// login is no server role.
TEST_F(Logins, ServerRolesFromOneRead) {
  for (const char* name : {"sysadmin", "PUBLIC", "ops_role", "OPS_ROLE"}) {
    auto [role, err] = GetServerRole(srv(), name);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(role.Exists) << name;
  }
  EXPECT_TRUE(GetServerRole(srv(), "sysadmin").value.FixedRole);
  EXPECT_EQ(GetServerRole(srv(), "ops_role").value.Name, "ops_role");
  EXPECT_FALSE(GetServerRole(srv(), "ops_role").value.FixedRole);
  for (const char* name : {"sysadmn", "sa", "no_such_role"}) {
    auto [role, err] = GetServerRole(srv(), name);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_FALSE(role.Exists) << name;
  }
  EXPECT_EQ(Answered("logins.server_roles").size(), 1u);
  Start(CatalogState());
  Fail("logins.server_role");
  Fail("logins.server_roles");
  EXPECT_TRUE(GetServerRole(srv(), "ops_role").err.Message().starts_with("db.get: "));
}

// Names the collation takes as the server's are the server's: the by-name
// answer is the object, and the snapshot's key sends every such name there.
// Here an accent-insensitive instance holds the logins José (with a
// permission and in a server role), Straße and Encyclopædia.
TEST_F(Logins, NamesEqualByTheCollationAreFound) {
  sim::State st = StateWith("collation", "Latin1_General_100_CI_AI");
  auto& logins = st.doc()["logins"];
  logins.push_back({{"name", "José"}, {"type", "sql"}, {"roles", {"dbcreator"}},
                    {"permissions", {{{"permission", "VIEW SERVER STATE"}, {"state", "G"}}}}});
  logins.push_back({{"name", "Straße"}, {"type", "sql"}});
  logins.push_back({{"name", "Encyclopædia"}, {"type", "sql"}});
  Start(std::move(st));
  EXPECT_EQ(ServerPermissionExists(srv(), "Jose", "VIEW SERVER STATE"), true);
  EXPECT_EQ(IsServerRoleMember(srv(), "Jose", "dbcreator"), true);
  EXPECT_EQ(IsServerRoleMember(srv(), "Jose", "sysadmin"), false);
  for (const char* name : {"Jose", "Strasse", "Encyclopaedia", "ENCYCLOPAEDIA", "Encyclopædia  "}) {
    auto [l, err] = GetLogin(srv(), name);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(l.Exists) << name;
  }
}

}  // namespace
}  // namespace tessaro::ormo
