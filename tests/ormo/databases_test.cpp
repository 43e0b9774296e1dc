// Databases read from the simulator, and their create and drop scripts.

#include "ormo/databases.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ormo/catalog_sim.h"

namespace tessaro::ormo {
namespace {

class Databases : public testing::CatalogSim {
 protected:
  // Keeps the names in the order returned, so the listing's order is checked as well.
  std::vector<std::string> names(const std::vector<Database>& dbs) {
    std::vector<std::string> out;
    for (const auto& d : dbs) out.push_back(d.Name);
    return out;
  }
};

TEST_F(Databases, Found) {
  // The look-up ignores case: "sales" finds the database, and the value holds the server's
  // spelling.
  auto [db, err] = GetDatabase(srv(), "sales");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(db.Exists);
  EXPECT_EQ(db.ID, 5);
  EXPECT_EQ(db.Name, "Sales");
  EXPECT_EQ(db.Owner, "app_reader");
  EXPECT_EQ(db.OwnerSID, (lake::Bytes{0x5a, 0x01}));
  EXPECT_EQ(db.CompatibilityLevel, 150);
  EXPECT_TRUE(db.RCSI);
  EXPECT_EQ(db.RecoveryModel, "FULL");
  EXPECT_EQ(db.PageVerify, "CHECKSUM");
  EXPECT_TRUE(db.Writable);
  EXPECT_FALSE(db.System);
  // This owner comes back as that fixed text instead of an error.
  EXPECT_EQ(GetDatabase(srv(), "Orphaned").value.Owner, "*** Unknown Account ***");
}

TEST_F(Databases, ReadOnlyAndOfflineAreFoundButNotListed) {
  for (const char* name : {"Archive", "Legacy"}) {
    auto [db, err] = GetDatabase(srv(), name);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(db.Exists) << name;
    EXPECT_FALSE(db.Writable) << name;
  }
  // The listing leaves out the read-only and offline databases that GetDatabase found above, and
  // every listed one keeps its server handle.
  auto all = AllDatabases(srv());
  ASSERT_TRUE(all) << all.error().Message();
  EXPECT_EQ(names(*all), (std::vector<std::string>{"master", "tempdb", "model", "msdb", "Sales", "Orphaned", "NoLog"}));
  for (const auto& db : *all) {
    EXPECT_TRUE(db.Exists);
    EXPECT_EQ(db.System, db.Name == "master" || db.Name == "tempdb" || db.Name == "model" || db.Name == "msdb");
    EXPECT_EQ(db.server().InstanceName, "SIMHOST\\SIM1");
  }
}

TEST_F(Databases, SystemDatabasesWhateverTheCase) {
  EXPECT_TRUE(GetDatabase(srv(), "msdb").value.System);
  auto upper = GetDatabase(srv(), "MSDB").value;
  EXPECT_TRUE(upper.Exists);
  EXPECT_TRUE(upper.System);
}

// A missing name and a snapshot both read as a new, writable database under the name asked for,
// with no error.
TEST_F(Databases, MissingAndSnapshotReadAsNew) {
  for (const char* name : {"Nowhere", "Sales_snap"}) {
    auto [db, err] = GetDatabase(srv(), name);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_FALSE(db.Exists);
    EXPECT_TRUE(db.Writable);
    EXPECT_EQ(db.Name, name);
  }
}

TEST_F(Databases, AzureListsWithTheDatabaseUserAsOwner) {
  sim::State st = StateWith("engine_edition", 5);
  (*st.FindDatabase("master"))["users"] = sim::Json::array({{{"name", "dbo"}}, {{"name", "owner_user"}, {"sid", "0x0105AA"}}});
  // Engine edition 5 is Azure SQL Database; the handle connects to master, and the owner is taken
  // from master's database users instead of from logins.
  Start(std::move(st), "master");
  EXPECT_EQ(GetDatabase(srv(), "Orphaned").value.Owner, "owner_user");
  auto all = AllDatabases(srv());
  ASSERT_TRUE(all) << all.error().Message();
  // Listing on Azure goes through a query of its own.
  EXPECT_EQ(Answered("databases.all_azure").size(), 1u);
}

TEST_F(Databases, FailuresAreWrapped) {
  // A catalog that cannot be read whole is asked for by name.
  Fail("databases.every");
  Fail("databases.get");
  auto [db, err] = GetDatabase(srv(), "Sales");
  // The error is wrapped "pool.get: ", but the value still carries the name asked for, with Exists
  // false.
  EXPECT_TRUE(err.Message().starts_with("pool.get: ")) << err.Message();
  EXPECT_FALSE(db.Exists);
  EXPECT_EQ(db.Name, "Sales");
  Fail("databases.all");
  EXPECT_TRUE(AllDatabases(srv()).error().Message().starts_with("pool.select: "));
}

TEST_F(Databases, CreateScriptsRunAndReadBack) {
  // "a]b" does not exist yet; ScriptCreate brackets the name with ']' doubled, runs in master, and
  // turns an empty owner into sa.
  auto [db, err] = GetDatabase(srv(), "a]b");
  ASSERT_FALSE(err);
  auto scripts = db.ScriptCreate("");
  ASSERT_TRUE(scripts) << scripts.error().Message();
  ASSERT_EQ(scripts->size(), 2u);
  EXPECT_EQ((*scripts)[0].Database, "master");
  EXPECT_EQ((*scripts)[0].Statement, "CREATE DATABASE [a]]b];");
  EXPECT_EQ((*scripts)[1].Statement, "ALTER AUTHORIZATION ON DATABASE::[a]]b] TO [sa];");
  EXPECT_EQ(db.ScriptCreate("app_reader")->Scripts[1].Statement,
            "ALTER AUTHORIZATION ON DATABASE::[a]]b] TO [app_reader];");
  auto owned = db.ScriptCreate("app_reader");
  ASSERT_TRUE(owned);
  for (const auto& s : *owned) ASSERT_FALSE(server_->Execute(s.Database, s.Statement));

  auto made = GetDatabase(srv(), "a]b").value;
  EXPECT_TRUE(made.Exists);
  EXPECT_EQ(made.Owner, "app_reader");
  // Once the database exists, ScriptCreate refuses with a message that names it.
  EXPECT_NE(made.ScriptCreate("").error().Message().find("a]b"), std::string::npos);

  auto drop = made.ScriptDrop();
  ASSERT_TRUE(drop) << drop.error().Message();
  ASSERT_EQ(drop->size(), 1u);
  EXPECT_EQ((*drop)[0].Statement, "DROP DATABASE [a]]b];");
  // The drop script is run with an empty database argument.
  ASSERT_FALSE(server_->Execute("", (*drop)[0].Statement));
  EXPECT_FALSE(GetDatabase(srv(), "a]b").value.Exists);
}

TEST_F(Databases, ScriptRefusals) {
  // A missing name is refused before existence is checked; NewDatabase gives an unsaved value
  // owned by sa and refuses an empty name.
  Database unnamed;
  EXPECT_EQ(unnamed.ScriptCreate("sa").error().Message(), "database name is required");
  EXPECT_EQ(unnamed.ScriptDrop().error().Message(), "database name is required");
  auto missing = GetDatabase(srv(), "Nowhere").value;
  EXPECT_EQ(missing.ScriptDrop().error().Message(), "database 'Nowhere' doesn't exist");

  auto [fresh, err] = NewDatabase(srv(), "Fresh");
  EXPECT_FALSE(err);
  EXPECT_FALSE(fresh.Exists);
  EXPECT_EQ(fresh.Owner, "sa");
  EXPECT_EQ(NewDatabase(srv(), "").err.Message(), "name cannot be empty");
}

}  // namespace
}  // namespace tessaro::ormo
