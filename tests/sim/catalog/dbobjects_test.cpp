// Catalog answers inside one database: users, roles and members, schemas,
// objects, permissions, Query Store options and file sizes.

#include <gtest/gtest.h>

#include "sim/catalog/answer.h"

namespace tessaro::sim::test {
namespace {

// Fixture for queries inside one database. gtest builds a new fixture for each test, so a test
// that edits state_ starts from a fresh CatalogState and leaves no trace for the next one.
class DatabaseObjects : public ::testing::Test {
 protected:
  // Looks up the query text registered under the recogniser name and answers it against state_
  // with the given parameters, as if run in database db (Sales unless given). Only the rows of the
  // reply are kept.
  ResultSet ask(const std::string& recogniser, const std::vector<Param>& params, const std::string& db = "Sales") {
    return Rows(Answer(state_, QueryOf(recogniser), params, db));
  }
  State state_ = CatalogState();
};

// The expected flags: app_reader and dbo enabled, guest, granter and denied disabled. The
// permissions test below still finds one CONNECT row for granter, so this flag and that query
// disagree for it.
TEST_F(DatabaseObjects, UsersAreDisabledWithoutAPlainConnectGrant) {
  struct Case {
    std::string user;
    bool disabled;
  };
  for (const auto& c : std::vector<Case>{
           {"app_reader", false}, {"dbo", false}, {"guest", true}, {"granter", true}, {"denied", true}}) {
    ResultSet rs = ask("dbprincipals.user", {Text("@p1", c.user)});
    // ASSERT stops at the first user that is not found exactly once, and streaming c.user names
    // that user in the failure.
    ASSERT_EQ(rs.rows.size(), 1u) << c.user;
    EXPECT_EQ(Cell(rs, 0, "disabled"), Value::Bool(c.disabled)) << c.user;
  }
  // The upper-case name still finds app_reader, so user lookup ignores case.
  ResultSet app = ask("dbprincipals.user", {Text("@p1", "APP_READER")});
  EXPECT_EQ(Cell(app, 0, "sid").AsText(), "0x5A01");
  EXPECT_EQ(Cell(app, 0, "default_schema_name").AsText(), "sales");
  // A user without a default schema still gives a row, with empty text in default_schema_name.
  EXPECT_EQ(Cell(ask("dbprincipals.user", {Text("@p1", "no_schema")}), 0, "default_schema_name").AsText(), "");
  EXPECT_EQ(Cell(ask("dbprincipals.user", {Text("@p1", "SIMDOM\\Readers")}), 0, "type").AsText(), "G");
  // reporting exists in Sales only as a role, so the user query returns no row for it.
  EXPECT_TRUE(ask("dbprincipals.user", {Text("@p1", "reporting")}).rows.empty());  // a role
  // The same user asked in NoLog gives nothing: only users of the database passed as db are looked
  // at.
  EXPECT_TRUE(ask("dbprincipals.user", {Text("@p1", "app_reader")}, "NoLog").rows.empty());
}

// sys.database_principals holds users of every kind; the query that names
// the SQL and Windows kinds alone leaves the others out.
TEST_F(DatabaseObjects, UsersOfEveryKind) {
  // kind is the word stored in the state's users list, and type is the code the answer must report
  // for it.
  struct Case {
    const char* kind;
    const char* type;
  } cases[] = {{"certificate", "C"}, {"asymmetric_key", "K"}, {"external", "E"}, {"external_group", "X"}};
  for (const Case& c : cases) {
    // Adds a user named by_<kind> straight into the Sales entry of the state document. Each pass
    // adds one more and none is removed, all with principal_id 900.
    for (auto& db : state_.doc()["databases"])
      if (db["name"] == "Sales") db["users"].push_back(Json{{"name", std::string("by_") + c.kind}, {"type", c.kind}, {"principal_id", 900}});
    ResultSet every = ask("dbprincipals.user", {Text("@p1", std::string("by_") + c.kind)});
    ASSERT_EQ(every.rows.size(), 1u) << c.kind;
    EXPECT_EQ(Cell(every, 0, "type").AsText(), c.type);
    // user_plain returns none of these kinds, yet it still finds app_reader, so the general query
    // is the one to use for them.
    EXPECT_TRUE(ask("dbprincipals.user_plain", {Text("@p1", std::string("by_") + c.kind)}).rows.empty()) << c.kind;
  }
  EXPECT_EQ(ask("dbprincipals.user_plain", {Text("@p1", "app_reader")}).rows.size(), 1u);
}

TEST_F(DatabaseObjects, RolesWithOwnerAndDatabase) {
  // Role lookup ignores case: REPORTING finds reporting. Its owner is the user app_reader, and
  // database is the database the query ran in.
  ResultSet rs = ask("dbprincipals.role", {Text("@role", "REPORTING")});
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(Cell(rs, 0, "owner").AsText(), "app_reader");
  EXPECT_EQ(Cell(rs, 0, "database").AsText(), "Sales");
  EXPECT_EQ(Cell(rs, 0, "is_fixed_role"), Value::Bool(false));
  // A fixed role comes back from the same query with is_fixed_role true. Its principal_id is
  // checked as given.
  ResultSet fixed = ask("dbprincipals.role", {Text("@role", "db_owner")});
  EXPECT_EQ(Cell(fixed, 0, "principal_id").AsInt(), 16384);
  EXPECT_EQ(Cell(fixed, 0, "is_fixed_role"), Value::Bool(true));
  // A user's name yields no role row.
  EXPECT_TRUE(ask("dbprincipals.role", {Text("@role", "app_reader")}).rows.empty());  // a user
}

TEST_F(DatabaseObjects, RoleMembersOfTheCurrentDatabaseOnly) {
  // Counts the role_member rows for a role, a user and the database to answer in: 1 means a
  // membership, 0 none.
  auto member = [&](const std::string& role, const std::string& user, const std::string& db) {
    return ask("dbprincipals.role_member", {Text("@role", role), Text("@user", user)}, db).rows.size();
  };
  EXPECT_EQ(member("reporting", "app_reader", "Sales"), 1u);
  // The group stored as SIMDOM\Readers matches when given in lower case.
  EXPECT_EQ(member("reporting", "simdom\\readers", "Sales"), 1u);
  EXPECT_EQ(member("db_owner", "dbo", "Sales"), 1u);
  EXPECT_EQ(member("db_datareader", "no_schema", "Sales"), 1u);
  // guest belongs to reporting only in NoLog, and app_reader only in Sales, so memberships are
  // read from the database passed and never merged across databases.
  EXPECT_EQ(member("reporting", "guest", "Sales"), 0u);
  EXPECT_EQ(member("reporting", "guest", "NoLog"), 1u);
  EXPECT_EQ(member("reporting", "app_reader", "NoLog"), 0u);
}

TEST_F(DatabaseObjects, SchemasAndObjects) {
  // Asking for Sales finds schema_id 5, owned by the user app_reader, while the reports schema is
  // owned by a role.
  ResultSet s = ask("schemas.get", {Text("@schema", "Sales")});
  ASSERT_EQ(s.rows.size(), 1u);
  EXPECT_EQ(Cell(s, 0, "schema_id").AsInt(), 5);
  EXPECT_EQ(Cell(s, 0, "owner").AsText(), "app_reader");
  EXPECT_EQ(Cell(ask("schemas.get", {Text("@schema", "reports")}), 0, "owner").AsText(), "reporting");
  EXPECT_TRUE(ask("schemas.get", {Text("@schema", "nope")}).rows.empty());
  EXPECT_EQ(ask("schemas.get", {Text("@schema", "dbo")}, "NoLog").rows.size(), 1u);  // the usual schemas

  ResultSet o = ask("schemas.object", {Text("@object", "ORDERS"), Text("@schema", "sales")});
  ASSERT_EQ(o.rows.size(), 1u);
  EXPECT_EQ(Cell(o, 0, "object_id").AsInt(), 901578250);
  // Tests comparing type must keep the trailing space: "U" alone does not match.
  EXPECT_EQ(Cell(o, 0, "type").AsText(), "U ");  // char(2), as the catalog sends it
  EXPECT_EQ(Cell(o, 0, "database").AsText(), "Sales");
  // modify_date comes back as a DateTime value and is compared to the millisecond.
  EXPECT_EQ(Cell(o, 0, "modify_date"), Value::DateTime("2024-04-02 11:30:00.500"));
  // orders is found only in schema sales, so the right object name under dbo still yields nothing.
  EXPECT_TRUE(ask("schemas.object", {Text("@object", "orders"), Text("@schema", "dbo")}).rows.empty());
}

// Each permission query gives at most one row per grantee and permission, however many grantors
// there are. Denials, unknown schemas and ungranted permissions give zero.
TEST_F(DatabaseObjects, PermissionsGrantedOnceWhateverTheGrantors) {
  struct Case {
    std::string recogniser;
    std::vector<Param> params;
    size_t rows;
  };
  // Each builder lists the parameters in the order its recogniser takes them, and object always
  // uses schema sales.
  auto db = [](std::string perm, std::string user) {
    return std::vector<Param>{Text("@perm", perm), Text("@user", user)};
  };
  auto schema = [](std::string s, std::string perm, std::string user) {
    return std::vector<Param>{Text("@schema", s), Text("@perm", perm), Text("@user", user)};
  };
  auto object = [](std::string o, std::string perm, std::string user) {
    return std::vector<Param>{Text("@object", o), Text("@schema", "sales"), Text("@perm", perm), Text("@user", user)};
  };
  // reporting holds SELECT on orders and app_reader is a member of reporting, yet app_reader's
  // SELECT on orders gives 0. The object query therefore checks only the named principal. An
  // UPDATE granted on a column does not count as one on the object.
  for (const auto& c : std::vector<Case>{
           {"permissions.database", db("SELECT", "app_reader"), 1},  // two grantors
           {"permissions.database", db("insert", "app_reader"), 1},  // with grant option
           {"permissions.database", db("DELETE", "app_reader"), 0},  // denied
           {"permissions.database", db("CONNECT", "app_reader"), 1},
           {"permissions.database", db("CONNECT", "granter"), 1},
           {"permissions.database", db("CONNECT", "denied"), 0},
           {"permissions.database", db("CONNECT", "guest"), 0},
           {"permissions.schema", schema("sales", "EXECUTE", "app_reader"), 1},
           {"permissions.schema", schema("sales", "SELECT", "reporting"), 1},  // W and G
           {"permissions.schema", schema("reports", "ALTER", "app_reader"), 0},
           {"permissions.schema", schema("nope", "EXECUTE", "app_reader"), 0},
           {"permissions.object", object("orders", "SELECT", "reporting"), 1},
           {"permissions.object", object("orders", "UPDATE", "reporting"), 0},  // a column's
           {"permissions.object", object("usp_load", "EXECUTE", "app_reader"), 1},
           {"permissions.object", object("orders", "SELECT", "app_reader"), 0},
       }) {
    // Joins the recogniser and every parameter's text, so a failing case names itself in the
    // message.
    std::string what = c.recogniser;
    for (const auto& p : c.params) what += " " + p.value.AsText();
    EXPECT_EQ(ask(c.recogniser, c.params).rows.size(), c.rows) << what;
  }
}

TEST_F(DatabaseObjects, QueryStoreAndFileSizes) {
  // Sales has one options row. NoLog gives no row at all rather than a row of defaults.
  ResultSet qs = ask("querystore.options", {});
  ASSERT_EQ(qs.rows.size(), 1u);
  EXPECT_EQ(Cell(qs, 0, "desired_state").AsInt(), 2);
  EXPECT_EQ(Cell(qs, 0, "max_storage_size_mb").AsInt(), 1024);
  EXPECT_TRUE(ask("querystore.options", {}, "NoLog").rows.empty());

  ResultSet size = ask("querystore.db_size", {});
  // Integer arithmetic: (131072 + 1280) * 8 / 1024 = 132352 * 8 / 1024 = 1034.
  EXPECT_EQ(Cell(size, 0, "row_size_mb").AsInt(), (131072 + 1280) * 8 / 1024);
  EXPECT_EQ(Cell(size, 0, "log_size_mb").AsInt(), 512);
  ResultSet nolog = ask("querystore.db_size", {}, "NoLog");
  EXPECT_EQ(Cell(nolog, 0, "row_size_mb").AsInt(), 20);
  // NoLog still reports a row size of 20 but a log size of 0.
  EXPECT_EQ(Cell(nolog, 0, "log_size_mb").AsInt(), 0);
}

}  // namespace
}  // namespace tessaro::sim::test
