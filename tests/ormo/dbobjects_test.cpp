// Readers of one database's catalog: users, roles and members, schemas,
// objects, permissions, Query Store options and data size.

#include <gtest/gtest.h>

#include <algorithm>

#include "base/utf8.h"
#include "ormo/catalog_sim.h"
#include "ormo/databases.h"
#include "ormo/dbprincipals.h"
#include "ormo/permissions.h"
#include "ormo/querystore.h"
#include "ormo/schemas.h"

namespace tessaro::ormo {
namespace {

// Each TEST_F gets a fresh simulator loaded with the catalog state by SetUp.
class DatabaseObjects : public testing::CatalogSim {};

TEST_F(DatabaseObjects, Users) {
  // User and database names match regardless of case; Name returns the server's spelling, and the
  // read ran with Sales current.
  auto [u, err] = GetDatabaseUser(srv(), "Sales", "APP_READER");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(u.Exists);
  EXPECT_EQ(u.Name, "app_reader");
  EXPECT_EQ(u.Type, "S");
  EXPECT_EQ(u.DefaultSchema, "sales");
  EXPECT_EQ(u.SID, (lake::Bytes{0x5a, 0x01}));
  EXPECT_FALSE(u.Disabled);
  EXPECT_EQ(Answered("dbprincipals.user").at(0).database, "Sales");

  EXPECT_TRUE(GetDatabaseUser(srv(), "Sales", "granter").value.Disabled);  // CONNECT WITH GRANT OPTION
  EXPECT_TRUE(GetDatabaseUser(srv(), "Sales", "guest").value.Disabled);
  // A user without a default schema reports an empty string.
  EXPECT_EQ(GetDatabaseUser(srv(), "Sales", "no_schema").value.DefaultSchema, "");
  EXPECT_FALSE(GetDatabaseUser(srv(), "Sales", "reporting").value.Exists);  // a role

  // Empty arguments are refused before any query runs.
  EXPECT_EQ(GetDatabaseUser(srv(), "", "u").err.Message(), "database is required");
  EXPECT_EQ(GetDatabaseUser(srv(), "Sales", "").err.Message(), "user is required");
}

// For a database that does not exist every reader reports not found without an error and runs no
// query in it; Query Store options default to OFF.
TEST_F(DatabaseObjects, MissingDatabaseIsNotFoundWithoutAQueryInIt) {
  EXPECT_FALSE(GetDatabaseUser(srv(), "Nowhere", "u").value.Exists);
  EXPECT_FALSE(GetDatabaseRole(srv(), "Nowhere", "r").value.Exists);
  EXPECT_EQ(IsDatabaseRoleMember(srv(), "Nowhere", "r", "u"), false);
  EXPECT_FALSE(GetSchema(srv(), "Nowhere", "dbo").value.Exists);
  auto qs = GetQueryStore(srv(), "Nowhere");
  EXPECT_FALSE(qs.err);
  EXPECT_FALSE(qs.DatabaseExists);
  EXPECT_EQ(qs.Options.DesiredStateDesc, "OFF");
  EXPECT_FALSE(RanIn("Nowhere"));
  // The five look-ups of the database are answered by one read of them all.
  EXPECT_EQ(Answered("databases.every").size(), 1u);
  EXPECT_EQ(Answered("databases.get").size(), 0u);
}

TEST_F(DatabaseObjects, DatabaseCheckFailureIsWrapped) {
  Fail("databases.every");
  Fail("databases.get");
  // The failure of the database check reaches the caller wrapped twice: "s.getdatabase: " and then
  // the "pool.get: " of the database read.
  EXPECT_TRUE(GetDatabaseUser(srv(), "Sales", "u").err.Message().starts_with("s.getdatabase: pool.get: "));
  EXPECT_TRUE(GetSchema(srv(), "Sales", "dbo").err.Message().starts_with("s.getdatabase: "));
}

TEST_F(DatabaseObjects, RolesAndMembers) {
  auto [r, err] = GetDatabaseRole(srv(), "Sales", "Reporting");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(r.Exists);
  // Role names match regardless of case; the value returns the server's spelling and the database
  // as asked.
  EXPECT_EQ(r.Name, "reporting");
  EXPECT_EQ(r.Owner, "app_reader");
  EXPECT_EQ(r.Database, "Sales");
  EXPECT_FALSE(r.FixedRole);
  EXPECT_TRUE(GetDatabaseRole(srv(), "Sales", "db_owner").value.FixedRole);
  EXPECT_FALSE(GetDatabaseRole(srv(), "Sales", "nope").value.Exists);
  EXPECT_EQ(GetDatabaseRole(srv(), "Sales", "").err.Message(), "role is required");

  EXPECT_EQ(IsDatabaseRoleMember(srv(), "Sales", "reporting", "app_reader"), true);
  EXPECT_EQ(IsDatabaseRoleMember(srv(), "Sales", "reporting", "guest"), false);
  // Membership is per database: the same role holds different members in Sales and NoLog.
  EXPECT_EQ(IsDatabaseRoleMember(srv(), "NoLog", "reporting", "guest"), true);
  EXPECT_EQ(IsDatabaseRoleMember(srv(), "NoLog", "reporting", "app_reader"), false);  // only in Sales
  EXPECT_EQ(IsDatabaseRoleMember(srv(), "Sales", "", "u").error().Message(), "role is required");
  EXPECT_EQ(IsDatabaseRoleMember(srv(), "Sales", "r", "").error().Message(), "user is required");
  // Each database's members are read once; a name in another case than
  // the server's is asked for by name.
  EXPECT_EQ(Answered("dbprincipals.role_members").size(), 2u);
  // Both databases' membership answers came from their snapshots; no single-membership query ran.
  EXPECT_EQ(Answered("dbprincipals.role_member").size(), 0u);
  Fail("dbprincipals.role_member");
  // An upper-case role name bypasses the snapshot and takes the single query, so its failure
  // surfaces with the "db.get: " prefix.
  EXPECT_TRUE(IsDatabaseRoleMember(srv(), "Sales", "REPORTING", "app_reader").error().Message().starts_with("db.get: "));
}

TEST_F(DatabaseObjects, Schemas) {
  // Schema names match regardless of case, and the value returns the server's spelling.
  auto [s, err] = GetSchema(srv(), "Sales", "SALES");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(s.Exists);
  EXPECT_EQ(s.ID, 5);
  EXPECT_EQ(s.Name, "sales");
  EXPECT_EQ(s.Owner, "app_reader");
  EXPECT_FALSE(GetSchema(srv(), "Sales", "nope").value.Exists);
  EXPECT_EQ(GetSchema(srv(), "Sales", "").err.Message(), "schema is required");
}

TEST_F(DatabaseObjects, ObjectsThroughTheMasterPool) {
  // The object read runs over the master pool's connection switched to Sales.
  auto [o, err] = GetObject(srv(), "Sales", "dbo", "t");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(o.Exists);
  EXPECT_EQ(o.Type, "U");  // without the catalog's trailing blank
  EXPECT_EQ(o.Database, "Sales");
  EXPECT_EQ(o.ID, 1010);

  auto orders = GetObject(srv(), "Sales", "sales", "orders").value;
  EXPECT_EQ(orders.Object, "orders");
  EXPECT_EQ(orders.Schema, "sales");
  EXPECT_FALSE(orders.MSShipped);
  using namespace std::chrono;
  // ModifyDate keeps its milliseconds.
  EXPECT_EQ(orders.ModifyDate, sys_days{2024y / 4 / 2} + 11h + 30min + 500ms);
  EXPECT_EQ(Answered("schemas.all_objects").at(0).database, "Sales");

  // The pooled connection is back in master for the next query (a name in
  // another case than the server's is asked for by name).
  auto [db, dberr] = GetDatabase(srv(), "SALES");
  ASSERT_FALSE(dberr) << dberr.Message();
  EXPECT_TRUE(db.Exists);
  // "SALES" is not the server's spelling, so it took the single query, and that query ran in
  // master: the object read had switched the connection back.
  ASSERT_EQ(Answered("databases.get").size(), 1u);
  EXPECT_EQ(Answered("databases.get").back().database, "master");

  // Objects are found per schema: orders lives in sales, so dbo.orders is not found.
  EXPECT_FALSE(GetObject(srv(), "Sales", "dbo", "orders").value.Exists);
  auto missing = GetObject(srv(), "Nowhere", "dbo", "t");
  // Unlike the other readers, an object in a missing database is an error with "db.get: ", not a
  // not-found value.
  EXPECT_TRUE(missing.err.Message().starts_with("db.get: ")) << missing.err.Message();
  // Any empty part is refused with one message.
  EXPECT_EQ(GetObject(srv(), "Sales", "", "t").err.Message(), "db, schema, and object are all required");
}

TEST_F(DatabaseObjects, SchemasAndObjectsAreAnsweredFromOneReadPerDatabase) {
  EXPECT_TRUE(GetSchema(srv(), "Sales", "sales").value.Exists);
  EXPECT_EQ(GetSchema(srv(), "Sales", "reports").value.Owner, "reporting");
  EXPECT_FALSE(GetSchema(srv(), "Sales", "nope").value.Exists);
  EXPECT_TRUE(GetSchema(srv(), "NoLog", "dbo").value.Exists);
  EXPECT_TRUE(GetObject(srv(), "Sales", "dbo", "t").value.Exists);
  EXPECT_EQ(GetObject(srv(), "Sales", "sales", "orders").value.Type, "U");
  EXPECT_FALSE(GetObject(srv(), "Sales", "dbo", "orders").value.Exists);
  EXPECT_FALSE(GetObject(srv(), "Sales", "sales", "nothing").value.Exists);
  auto schemas = Answered("schemas.all");
  // Four schema and four object look-ups cost one schema read per database, run in that database,
  // and one object read for Sales; no single-name query ran.
  ASSERT_EQ(schemas.size(), 2u);  // one read per database, in it
  EXPECT_EQ(schemas[0].database, "Sales");
  EXPECT_EQ(schemas[1].database, "NoLog");
  EXPECT_EQ(Answered("schemas.get").size(), 0u);
  EXPECT_EQ(Answered("schemas.all_objects").size(), 1u);
  EXPECT_EQ(Answered("schemas.object").size(), 0u);
}

TEST_F(DatabaseObjects, Permissions) {
  // User and permission are trimmed and matched regardless of case; a denied permission counts as
  // not held.
  auto db = [&](const char* user, const char* perm) { return DatabasePermissionExists(srv(), "Sales", user, perm); };
  EXPECT_EQ(db("app_reader", "SELECT"), true);  // granted by two grantors
  EXPECT_EQ(db(" app_reader ", " INSERT "), true);  // with grant option; trimmed
  EXPECT_EQ(db("app_reader", "DELETE"), false);  // denied
  EXPECT_EQ(db("app_reader", "CONNECT"), true);
  EXPECT_EQ(db("guest", "CONNECT"), false);

  auto schema = [&](const char* s, const char* user, const char* perm) {
    return SchemaPermissionExists(srv(), "Sales", s, user, perm);
  };
  EXPECT_EQ(schema("sales", "app_reader", "exec"), true);
  // Both "exec" and "Execute" match the EXECUTE grant.
  EXPECT_EQ(schema("sales", "app_reader", "Execute"), true);
  EXPECT_EQ(schema("sales", "reporting", "select"), true);  // a grant and a grant with grant option
  EXPECT_EQ(schema("reports", "app_reader", "ALTER"), false);  // denied
  EXPECT_EQ(Answered("permissions.schema").size(), 0u);
  // Asked by name (the schema in another case), the permission goes as it
  // is looked for.
  EXPECT_EQ(schema("SALES", "app_reader", "exec"), true);
  // The schema name in another case forces the single query, and "exec" is sent expanded to
  // EXECUTE.
  EXPECT_EQ(Param(Answered("permissions.schema").back(), "@perm"), sim::Value::Text("EXECUTE"));

  auto object = [&](const char* o, const char* user, const char* perm) {
    return ObjectPermissionExists(srv(), "Sales", "sales", o, user, perm);
  };
  EXPECT_EQ(object("orders", "reporting", "SELECT"), true);
  EXPECT_EQ(object("orders", "reporting", "UPDATE"), false);  // a column's only
  EXPECT_EQ(object("usp_load", "app_reader", "EXECUTE"), true);
  // app_reader holds no SELECT on orders.
  EXPECT_EQ(object("orders", "app_reader", "SELECT"), false);
  EXPECT_EQ(Answered("permissions.object_all").back().database, "Sales");
  // Each kind of permission of the database was read once.
  for (const char* all : {"permissions.database_all", "permissions.schema_all", "permissions.object_all"})
    EXPECT_EQ(Answered(all).size(), 1u) << all;
  // Single-permission queries stay unused while the snapshots can answer.
  EXPECT_EQ(Answered("permissions.database").size(), 0u);
  EXPECT_EQ(Answered("permissions.object").size(), 0u);
}

// The grant option and the grantors of a held permission come from the
// permissions read whole: a GRANT and a GRANT WITH GRANT OPTION of one
// permission by two grantors is held with it, from both, each grantor
// once. Only a name the snapshot cannot answer is asked for by name.
TEST_F(DatabaseObjects, GrantOptionAndGrantorsFromTheSnapshot) {
  using Names = std::vector<std::string>;
  // Each case names the reader kind with the expected grant option and grantors; schema and object
  // are empty where the kind does not use them.
  struct Case {
    const char* kind;
    const char* schema;
    const char* object;
    const char* user;
    const char* perm;
    bool grantable;
    Names grantors;
  };
  const Case cases[] = {
      {"database", "", "", "app_reader", "INSERT", true, {"dbo"}},
      {"database", "", "", "app_reader", "SELECT", false, {"dbo", "granter"}},  // granted by two grantors
      {"database", "", "", "app_reader", "DELETE", false, {}},                  // denied
      {"database", "", "", "nobody", "SELECT", false, {}},
      {"schema", "sales", "", "reporting", "SELECT", true, {"dbo", "granter"}},  // one with grant option
      {"schema", "sales", "", "app_reader", "exec", false, {"dbo"}},
      {"object", "sales", "usp_load", "reporting", "EXECUTE", true, {"dbo"}},
      {"object", "sales", "usp_load", "app_reader", "EXECUTE", false, {"granter"}},
      {"object", "sales", "orders", "reporting", "SELECT", false, {"dbo"}},
      {"object", "sales", "orders", "reporting", "UPDATE", false, {}},  // a column's alone
  };
  for (const Case& c : cases) {
    std::string kind = c.kind;
    // Picks the reader by kind; Grantable and Grantors each return a value or an error.
    auto grantable = kind == "database" ? DatabasePermissionGrantable(srv(), "Sales", c.user, c.perm)
                     : kind == "schema" ? SchemaPermissionGrantable(srv(), "Sales", c.schema, c.user, c.perm)
                                        : ObjectPermissionGrantable(srv(), "Sales", c.schema, c.object, c.user, c.perm);
    ASSERT_TRUE(grantable) << grantable.error().Message();
    EXPECT_EQ(*grantable, c.grantable) << c.kind << " " << c.user << " " << c.perm;
    auto by = kind == "database" ? DatabasePermissionGrantors(srv(), "Sales", c.user, c.perm)
              : kind == "schema" ? SchemaPermissionGrantors(srv(), "Sales", c.schema, c.user, c.perm)
                                 : ObjectPermissionGrantors(srv(), "Sales", c.schema, c.object, c.user, c.perm);
    ASSERT_TRUE(by) << by.error().Message();
    // Grantors are compared as ordered lists, each grantor appearing once.
    EXPECT_EQ(*by, c.grantors) << c.kind << " " << c.user << " " << c.perm;
  }
  for (const char* all : {"permissions.database_all", "permissions.schema_all", "permissions.object_all"})
    EXPECT_EQ(Answered(all).size(), 1u) << all;
  // None of the per-name grant option or grantor queries ran.
  for (const char* one :
       {"permissions.database_grantable", "permissions.schema_grantable", "permissions.object_grantable",
        "permissions.database_grantors", "permissions.schema_grantors", "permissions.object_grantors"})
    EXPECT_EQ(Answered(one).size(), 0u) << one;
  // An upper-case user is not answered from the snapshot: grant option and grantors each cost one
  // single-name query.
  EXPECT_EQ(DatabasePermissionGrantable(srv(), "Sales", "APP_READER", "insert"), true);
  EXPECT_EQ(Answered("permissions.database_grantable").size(), 1u);
  EXPECT_EQ(DatabasePermissionGrantors(srv(), "Sales", "APP_READER", "select").value(), (Names{"dbo", "granter"}));
  EXPECT_EQ(Answered("permissions.database_grantors").size(), 1u);
}

// Every database's catalog is read over the connections of master's pool,
// each read switched to its database by USE (the name quoted) and back in
// the same batch: a pass over many databases opens no connection per
// database, and a read that sets nothing needs no reset afterwards.
TEST_F(DatabaseObjects, DatabasesAreReadOverMastersConnectionSwitchedByUse) {
  // Adds a database whose name holds ']' so the USE text must quote it.
  sim_->WithState([](sim::State& s) { s.doc()["databases"].push_back({{"name", "Odd]db"}, {"owner", "sa"}}); });
  // Ten reads per database, covering every reader.
  for (const char* db : {"Sales", "NoLog", "Odd]db"}) {
    EXPECT_TRUE(GetDatabaseRole(srv(), db, "db_owner").value.Exists) << db;
    EXPECT_TRUE(IsDatabaseRoleMember(srv(), db, "db_owner", "dbo").value_or(false)) << db;
    EXPECT_TRUE(GetSchema(srv(), db, "dbo").value.Exists) << db;
    EXPECT_TRUE(GetDatabaseUser(srv(), db, "dbo").value.Exists) << db;
    EXPECT_FALSE(GetObject(srv(), db, "dbo", "nothing").err) << db;
    EXPECT_TRUE(DatabasePermissionExists(srv(), db, "nobody", "SELECT")) << db;
    EXPECT_TRUE(SchemaPermissionExists(srv(), db, "dbo", "nobody", "SELECT")) << db;
    EXPECT_TRUE(ObjectPermissionExists(srv(), db, "dbo", "t", "nobody", "SELECT")) << db;
    EXPECT_FALSE(GetQueryStore(srv(), db).err) << db;
    EXPECT_TRUE(GetDBSizeMB(srv(), db)) << db;
  }
  // Answered from the schemas already read, so it adds no USE.
  EXPECT_EQ(GetSchema(srv(), "Sales", "sales").value.Owner, "app_reader");
  std::vector<std::string> logins, uses;
  int resets = 0;
  // From the journal: each login records the database it connected to, session.use entries give
  // the USE texts trimmed, and resets are batches starting with a transaction rollback.
  for (auto& e : sim_->journal().Entries()) {
    if (e.kind == "login") logins.push_back(e.database);
    if (e.recogniser == "session.use") uses.push_back(base::TrimSpace(e.text));
    if (e.text.starts_with("IF @@TRANCOUNT > 0 ROLLBACK")) ++resets;
  }
  // Only one connection ever logged in, and it went to master.
  EXPECT_EQ(logins, std::vector<std::string>{"master"});
  // The ']' in the name is doubled inside the brackets.
  EXPECT_NE(std::find(uses.begin(), uses.end(), "USE [Odd]]db]"), uses.end());
  // Each read goes back to master.
  EXPECT_EQ(std::count(uses.begin(), uses.end(), "USE [master]"), 30);
  // Each of the ten loop calls on Sales switched in once; over three databases that makes thirty
  // switches back to master.
  EXPECT_EQ(std::count(uses.begin(), uses.end(), "USE [Sales]"), 10);
  EXPECT_LE(resets, 3);  // after the users' reads alone, which set NOCOUNT
  EXPECT_EQ(Answered("schemas.all").at(0).database, "Sales");
  // The role reads ran in each database in turn, Sales first, then NoLog.
  EXPECT_EQ(Answered("dbprincipals.roles").at(1).database, "NoLog");
}

// Azure SQL Database refuses USE to another database: each database is
// read over a connection of its own, and no USE is sent.
TEST_F(DatabaseObjects, AzureReadsEachDatabaseOverItsOwnConnection) {
  // With the Azure engine the handle starts in Sales, and reads run over a connection opened in
  // each database.
  Start(StateWith("engine_edition", 5), "Sales");
  EXPECT_TRUE(GetSchema(srv(), "Sales", "sales").value.Exists);
  EXPECT_EQ(DatabasePermissionExists(srv(), "Sales", "app_reader", "SELECT"), true);
  EXPECT_EQ(IsDatabaseRoleMember(srv(), "Sales", "reporting", "app_reader"), true);
  EXPECT_TRUE(GetObject(srv(), "Sales", "sales", "orders").value.Exists);
  // No USE was sent, yet the snapshots were still read in Sales.
  EXPECT_EQ(Answered("session.use").size(), 0u);
  EXPECT_EQ(Answered("schemas.all").at(0).database, "Sales");
  EXPECT_EQ(Answered("schemas.all_objects").at(0).database, "Sales");
}

TEST_F(DatabaseObjects, PermissionErrors) {
  // A database name of only spaces counts as empty; each reader has its own message.
  EXPECT_EQ(DatabasePermissionExists(srv(), " ", "u", "p").error().Message(), "database is required");
  EXPECT_EQ(DatabasePermissionExists(srv(), "Sales", "", "p").error().Message(), "user is required");
  EXPECT_EQ(DatabasePermissionExists(srv(), "Sales", "u", " ").error().Message(), "permission is requried");
  EXPECT_EQ(SchemaPermissionExists(srv(), "Sales", "", "u", "p").error().Message(),
            "database, schema, user, and permission are required");
  EXPECT_EQ(ObjectPermissionExists(srv(), "Sales", "s", "", "u", "p").error().Message(),
            "database, schema, object, user, and permission are required");
  Fail("permissions.database_all");
  Fail("permissions.database");
  // When both the permission snapshot and the single query fail, the error carries "srv.countrows:
  // ".
  EXPECT_TRUE(DatabasePermissionExists(srv(), "Sales", "u", "p").error().Message().starts_with("srv.countrows: "));
}

TEST_F(DatabaseObjects, QueryStore) {
  auto qs = GetQueryStore(srv(), "Sales");
  ASSERT_FALSE(qs.err) << qs.err.Message();
  EXPECT_TRUE(qs.DatabaseExists);
  // Sales reports the read-write state, 2, with a 1024 MB cap.
  EXPECT_EQ(qs.Options.DesiredState, 2);
  EXPECT_EQ(qs.Options.DesiredStateDesc, "READ_WRITE");
  EXPECT_EQ(qs.Options.MaxSizeMB, 1024);

  // NoLog exists but never had the store set: state 0, OFF, and a 100 MB cap.
  auto never = GetQueryStore(srv(), "NoLog");
  ASSERT_FALSE(never.err) << never.err.Message();
  EXPECT_TRUE(never.DatabaseExists);
  EXPECT_EQ(never.Options.DesiredState, 0);
  EXPECT_EQ(never.Options.DesiredStateDesc, "OFF");
  EXPECT_EQ(never.Options.MaxSizeMB, 100);
  EXPECT_EQ(GetQueryStore(srv(), "").err.Message(), "database is required");

  Fail("querystore.options");
  // A failed options read reaches the caller with the "db.get: " prefix.
  EXPECT_TRUE(GetQueryStore(srv(), "Sales").err.Message().starts_with("db.get: "));
}

TEST_F(DatabaseObjects, QueryStoreNeedsVersion13BeforeAnyLookUp) {
  // The product version is checked before the database look-up, so version 12 is refused and no
  // database query is recorded.
  Start(StateWith("product_version", "12.0.6024.0"));
  auto qs = GetQueryStore(srv(), "Sales");
  EXPECT_EQ(qs.err.Message(), "query store unsupported: 12.0.6024.0");
  EXPECT_FALSE(qs.DatabaseExists);
  EXPECT_TRUE(Answered("databases.get").empty());
}

TEST_F(DatabaseObjects, DataSize) {
  // The expected size is two page counts at 8 KB a page turned into MB with integer division:
  // (131072 + 1280) × 8 / 1024 = 1034.
  EXPECT_EQ(GetDBSizeMB(srv(), "Sales").value_or(-1), (131072 + 1280) * 8 / 1024);
  EXPECT_EQ(GetDBSizeMB(srv(), "NoLog").value_or(-1), 20);  // no log file: no mapping error
  Fail("querystore.db_size");
  // A failed size read is wrapped "s.getfromdb: ".
  EXPECT_TRUE(GetDBSizeMB(srv(), "Sales").error().Message().starts_with("s.getfromdb: "));
}

}  // namespace
}  // namespace tessaro::ormo
