// Server-level catalog answers: logins, server permissions and roles,
// linked servers and their logins, Agent operators.

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "sim/catalog/answer.h"

namespace tessaro::sim::test {
namespace {

// Fixture for server-level queries. ask passes no database, and params may be left out for queries
// that take none.
class ServerCatalog : public ::testing::Test {
 protected:
  ResultSet ask(const std::string& recogniser, const std::vector<Param>& params = {}) {
    return Rows(Answer(state_, QueryOf(recogniser), params));
  }
  State state_ = CatalogState();
};

TEST_F(ServerCatalog, LoginRowsByKind) {
  // SA finds the login stored as sa, and the name comes back as stored, so lookup ignores case.
  ResultSet sa = ask("logins.get", {Text("@p1", "SA")});
  ASSERT_EQ(sa.rows.size(), 1u);
  EXPECT_EQ(Cell(sa, 0, "principal_id").AsInt(), 1);
  EXPECT_EQ(Cell(sa, 0, "name").AsText(), "sa");
  EXPECT_EQ(Cell(sa, 0, "type").AsText(), "S");
  // is_policy_checked is read as an integer: 1 for sa, 0 for the Windows login.
  EXPECT_EQ(Cell(sa, 0, "is_policy_checked").AsInt(), 1);
  EXPECT_EQ(Cell(sa, 0, "password_hash").AsText(), "0x0200AABBCCDD");
  EXPECT_EQ(Cell(sa, 0, "connect_granted"), Value::Bool(true));

  ResultSet win = ask("logins.get", {Text("@p1", "simdom\\dba")});
  ASSERT_EQ(win.rows.size(), 1u);
  EXPECT_EQ(Cell(win, 0, "type").AsText(), "U");
  EXPECT_EQ(Cell(win, 0, "is_policy_checked").AsInt(), 0);
  // A Windows login's password_hash is an empty Bytes value, not text, so it must be compared as
  // Value::Bytes.
  EXPECT_EQ(Cell(win, 0, "password_hash"), Value::Bytes(""));

  // A Windows group login is found by its name in any case and reports type G.
  EXPECT_EQ(Cell(ask("logins.get", {Text("@p1", "SIMDOM\\Readers")}), 0, "type").AsText(), "G");
  // A denied CONNECT SQL is no grant; a certificate login and a role are no logins here.
  EXPECT_EQ(Cell(ask("logins.get", {Text("@p1", "locked_out")}), 0, "connect_granted"), Value::Bool(false));
  EXPECT_TRUE(ask("logins.get", {Text("@p1", "cert_login")}).rows.empty());
  EXPECT_TRUE(ask("logins.get", {Text("@p1", "sysadmin")}).rows.empty());
}

TEST_F(ServerCatalog, AzureLoginsAreSQLLoginsOnly) {
  // The Azure form returns nine columns and only SQL logins; the Windows login SIMDOM\dba finds
  // nothing.
  ResultSet rs = ask("logins.get_azure", {Text("@p1", "app_reader")});
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(rs.columns.size(), 9u);
  EXPECT_EQ(Cell(rs, 0, "sid").AsText(), "0x5A01");
  EXPECT_TRUE(ask("logins.get_azure", {Text("@p1", "SIMDOM\\dba")}).rows.empty());
}

TEST_F(ServerCatalog, SQLLoginNamesSortedWithoutSystemLogins) {
  // Column 0 of each row is the name. The expected list keeps only SQL logins, sorted, and
  // includes locked_out even though its CONNECT SQL is denied.
  ResultSet rs = ask("logins.sql_names");
  std::vector<std::string> names;
  for (const auto& row : rs.rows) names.push_back(row[0].AsText());
  EXPECT_EQ(names, (std::vector<std::string>{"app_reader", "locked_out", "sa"}));
}

// One row when the login holds the permission, none when it is denied or the login is unknown.
TEST_F(ServerCatalog, ServerPermissionsCountOnlyGrants) {
  struct Case {
    std::string login, perm;
    size_t rows;
  };
  for (const auto& c : std::vector<Case>{{"app_reader", "connect sql", 1},
                                         {"app_reader", "VIEW SERVER STATE", 1},  // WITH GRANT OPTION
                                         {"app_reader", "ALTER ANY LOGIN", 0},    // denied
                                         {"locked_out", "CONNECT SQL", 0},
                                         {"sa", "CONNECT SQL", 1},  // a new login's own
                                         {"nobody", "CONNECT SQL", 0}}) {
    // The permission is matched whatever its case, so "connect sql" finds CONNECT SQL.
    ResultSet rs = ask("logins.server_permission", {Text("@login", c.login), Text("@perm", c.perm)});
    ASSERT_EQ(rs.rows.size(), c.rows) << c.login << " " << c.perm;
    if (c.rows) {
      // Checked only when a row is expected. The name returned is upper case, equal to base::Upper
      // of the text sent.
      EXPECT_EQ(Cell(rs, 0, "permission_name").AsText(), base::Upper(c.perm));
    }
  }
}

TEST_F(ServerCatalog, ServerRoleMembers) {
  struct Case {
    std::string login, role;
    bool member;
  };
  // sa is in sysadmin even when the role is given in upper case. app_reader is in dbcreator alone,
  // and neither the user-defined ops_role nor an unknown role gives it a row.
  for (const auto& c : std::vector<Case>{{"sa", "SYSADMIN", true},
                                         {"app_reader", "dbcreator", true},
                                         {"app_reader", "sysadmin", false},
                                         {"app_reader", "ops_role", false},
                                         {"app_reader", "no_such_role", false}}) {
    ResultSet rs = ask("logins.server_role_member", {Text("@login", c.login), Text("@role", c.role)});
    EXPECT_EQ(rs.rows.size(), c.member ? 1u : 0u) << c.login << " " << c.role;
  }
}

// The server roles: public and the fixed ones, then the user-defined ones;
// a login is none.
TEST_F(ServerCatalog, ServerRolesFixedAndUserDefined) {
  // The order is fixed: public first, then the fixed roles, then ops_role last, at index 9.
  ResultSet all = ask("logins.server_roles");
  std::vector<std::string> names;
  for (size_t i = 0; i < all.rows.size(); ++i) names.push_back(Cell(all, i, "name").AsText());
  EXPECT_EQ(names, (std::vector<std::string>{"public", "sysadmin", "securityadmin", "serveradmin", "setupadmin",
                                             "processadmin", "diskadmin", "dbcreator", "bulkadmin", "ops_role"}));
  // public reports principal_id 2.
  EXPECT_EQ(Cell(all, 0, "principal_id").AsInt(), 2);
  // Index 1 is sysadmin, a fixed role; index 9 is ops_role, which is not.
  EXPECT_EQ(Cell(all, 1, "is_fixed_role"), Value::Bool(true));
  EXPECT_EQ(Cell(all, 9, "is_fixed_role"), Value::Bool(false));
  // Single-role lookup ignores case and returns the stored lower-case name.
  ResultSet ops = ask("logins.server_role", {Text("@p1", "OPS_ROLE")});
  ASSERT_EQ(ops.rows.size(), 1u);
  EXPECT_EQ(Cell(ops, 0, "name").AsText(), "ops_role");
  // A misspelt fixed role, a login and an unknown name each yield no row.
  for (const char* none : {"sysadmn", "sa", "no_such_role"})
    EXPECT_TRUE(ask("logins.server_role", {Text("@p1", none)}).rows.empty()) << none;
}

TEST_F(ServerCatalog, LinkedServersExceptTheInstanceItself) {
  // Lookup ignores case: reports finds the server with id 1, its catalog, RPC out enabled and a 30
  // connect timeout.
  ResultSet rs = ask("linkedservers.get", {Text("@p1", "reports")});
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(Cell(rs, 0, "server_id").AsInt(), 1);
  EXPECT_EQ(Cell(rs, 0, "catalog").AsText(), "ReportDB");
  EXPECT_EQ(Cell(rs, 0, "is_rpc_out_enabled"), Value::Bool(true));
  EXPECT_EQ(Cell(rs, 0, "connect_timeout").AsInt(), 30);

  ResultSet legacy = ask("linkedservers.get", {Text("@p1", "LEGACY")});
  // A linked server without a data source reads as empty text, with data access off.
  EXPECT_EQ(Cell(legacy, 0, "data_source").AsText(), "");
  EXPECT_EQ(Cell(legacy, 0, "is_data_access_enabled"), Value::Bool(false));

  // Adds an entry named as the instance itself, the same name @@SERVERNAME gives in the select
  // tests. The query still excludes it.
  state_.Section("linked_servers", Json::array()).push_back(Json{{"name", "SIMHOST\\SIM1"}});
  EXPECT_TRUE(ask("linkedservers.get", {Text("@p1", "simhost\\sim1")}).rows.empty());
}

TEST_F(ServerCatalog, LinkedLoginMappings) {
  // The default mapping has local_principal_id 0 and an empty login, and maps to the remote name
  // reporter.
  ResultSet def = ask("linkedservers.default_login", {Text("@p1", "REPORTS")});
  ASSERT_EQ(def.rows.size(), 1u);
  EXPECT_EQ(Cell(def, 0, "local_principal_id").AsInt(), 0);
  EXPECT_EQ(Cell(def, 0, "login").AsText(), "");
  EXPECT_EQ(Cell(def, 0, "remote_name").AsText(), "reporter");

  // Both names match whatever their case. The mapping for app_reader has local principal 300 and
  // returns the login in its stored case.
  ResultSet app = ask("linkedservers.login", {Text("@p1", "REPORTS"), Text("@p2", "APP_READER")});
  ASSERT_EQ(app.rows.size(), 1u);
  EXPECT_EQ(Cell(app, 0, "local_principal_id").AsInt(), 300);
  EXPECT_EQ(Cell(app, 0, "login").AsText(), "app_reader");

  // sa's mapping uses its own credentials and so has no remote name.
  ResultSet self = ask("linkedservers.login", {Text("@p1", "REPORTS"), Text("@p2", "sa")});
  EXPECT_EQ(Cell(self, 0, "uses_self_credential"), Value::Bool(true));
  EXPECT_EQ(Cell(self, 0, "remote_name").AsText(), "");

  // A linked server made without mappings has the default one, using self.
  ResultSet legacy = ask("linkedservers.default_login", {Text("@p1", "LEGACY")});
  EXPECT_EQ(Cell(legacy, 0, "uses_self_credential"), Value::Bool(true));
  // LEGACY has only its default mapping, so asking for sa gives no row.
  EXPECT_TRUE(ask("linkedservers.login", {Text("@p1", "LEGACY"), Text("@p2", "sa")}).rows.empty());
}

TEST_F(ServerCatalog, OperatorWithoutEmailReadsEmpty) {
  // An operator without an email returns Text("") rather than NULL; an unknown operator gives no
  // row.
  ResultSet rs = ask("operators.get", {Text("@p1", "night pager")});
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(Cell(rs, 0, "id").AsInt(), 2);
  EXPECT_EQ(Cell(rs, 0, "email_address"), Value::Text(""));
  EXPECT_TRUE(ask("operators.get", {Text("@p1", "nobody")}).rows.empty());
}

}  // namespace
}  // namespace tessaro::sim::test
