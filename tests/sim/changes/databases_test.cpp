// Database options and Query Store changes read back through the database
// and Query Store readers; connections in a database keep it from being
// dropped or switched to read committed snapshot.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ormo/databases.h"
#include "ormo/lake/odbc.h"
#include "ormo/querystore.h"
#include "sim/changes/changes.h"

namespace tessaro::sim::test {
namespace {

class DatabaseChanges : public Changes {
 protected:
  ormo::Database db(const char* name) {
    auto [d, err] = ormo::GetDatabase(srv(), name);
    EXPECT_FALSE(err) << err.Message();
    return d;
  }
  ormo::QueryStore qs(const char* name) {
    auto r = ormo::GetQueryStore(srv(), name);
    EXPECT_FALSE(r.err) << r.err.Message();
    return r.Options;
  }
  // Runs a statement in the database's own pool, which leaves an idle
  // connection of the handle there.
  void stayIn(const char* name) { ASSERT_FALSE(server_->Execute(name, "SELECT DB_NAME()")); }
  // Waits until the server has seen every connection to the database go.
  void awaitEmpty(const std::string& database) {
    for (int i = 0; i < 10000 && sim_->WithState([&](State& s) { return !s.ConnectionsIn(database).empty(); }); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

TEST_F(DatabaseChanges, OptionsAreReadBack) {
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET RECOVERY SIMPLE;"));
  EXPECT_EQ(db("Sales").RecoveryModel, "SIMPLE");
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET RECOVERY bulk_logged;"));
  EXPECT_EQ(db("Sales").RecoveryModel, "BULK_LOGGED");
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET READ_COMMITTED_SNAPSHOT OFF;"));
  EXPECT_FALSE(db("Sales").RCSI);
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 130;"));
  EXPECT_EQ(db("Sales").CompatibilityLevel, 130);
}

TEST_F(DatabaseChanges, RefusalsChangeNothing) {
  struct Case {
    std::string sql;
    int number;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {"ALTER DATABASE [Sales] SET RECOVERY FAST;", 102, "Incorrect syntax near 'FAST'."},
           {"ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 95;", 15048,
            "Valid values of the database compatibility level are 100, 110, 120, 130, 140, 150, or 160."},
           {"ALTER DATABASE [Nowhere] SET RECOVERY FULL;", 5011, "database 'Nowhere', the database does not exist"},
           {"ALTER DATABASE [Archive] SET RECOVERY SIMPLE;", 5004, "must be in a writable state"},
           {"ALTER DATABASE [tempdb] SET RECOVERY FULL;", 5058, "Option 'RECOVERY' cannot be set in database 'tempdb'."},
           {"ALTER DATABASE [master] SET QUERY_STORE = ON;", 12438, "system database master"},
           {"DROP DATABASE [msdb];", 3708, "because it is a system database"},
       }) {
    EXPECT_NE(Refused(c.sql, c.number).find(c.message), std::string::npos) << c.sql;
  }
  EXPECT_EQ(db("Sales").RecoveryModel, "FULL");
  EXPECT_EQ(db("Sales").CompatibilityLevel, 150);
}

TEST_F(DatabaseChanges, CompatibilityLevelsFollowTheVersion) {
  sim::State st = LoadState("catalog.json");
  st.doc()["properties"]["product_version"] = "15.0.4153.1";
  Start(std::move(st));
  EXPECT_NE(Refused("ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 160;", 15048).find("140, or 150."),
            std::string::npos);
  ASSERT_FALSE(Run("CREATE DATABASE [Fresh];"));
  EXPECT_EQ(db("Fresh").CompatibilityLevel, 150);
  EXPECT_EQ(qs("Fresh").DesiredStateDesc, "OFF");
  EXPECT_EQ(qs("Fresh").MaxSizeMB, 1000);
}

// Azure SQL Database and a managed instance report product version
// 12.0.2000.8 and run the newest engine: its levels and Query Store.
TEST_F(DatabaseChanges, ManagedInstanceRunsTheNewestEngineWhateverItsVersion) {
  sim::State st = LoadState("catalog.json");
  st.doc()["properties"]["engine_edition"] = 8;
  st.doc()["properties"]["product_version"] = "12.0.2000.8";
  Start(std::move(st));
  EXPECT_EQ(srv().ProductVersion, "12.0.2000.8");
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 170;"));
  EXPECT_EQ(db("Sales").CompatibilityLevel, 170);
  ASSERT_FALSE(Run("CREATE DATABASE [Fresh];"));
  EXPECT_EQ(db("Fresh").CompatibilityLevel, 170);
  EXPECT_EQ(qs("Fresh").DesiredStateDesc, "READ_WRITE");
}

// What Azure SQL Database (5) and a managed instance (8) do not take: a
// login from a password hash, a database's owner changed from another
// database, a recovery model, and (on a managed instance) the Agent's
// settings.
TEST_F(DatabaseChanges, AzureAndManagedInstanceRefusals) {
  const std::string hash = "0x0200" + std::string(136, 'A');
  for (int edition : {5, 8}) {
    sim::State st = LoadState("catalog.json");
    st.doc()["properties"]["engine_edition"] = edition;
    st.doc()["properties"]["product_version"] = "12.0.2000.8";
    Start(std::move(st), "Sales");
    if (edition == 5) {
      EXPECT_NE(Refused("ALTER DATABASE [Sales] SET RECOVERY SIMPLE;", 40517).find("'RECOVERY' is not supported"),
                std::string::npos);
      EXPECT_NE(Refused("ALTER AUTHORIZATION ON DATABASE::[Sales] TO [locked_out];", 15247)
                    .find("User does not have permission to perform this action."),
                std::string::npos);
      EXPECT_FALSE(Run("ALTER AUTHORIZATION ON DATABASE::[Sales] TO [locked_out];", "Sales"));
      EXPECT_EQ(db("Sales").Owner, "locked_out");
      Refused("CREATE LOGIN [h] WITH PASSWORD=" + hash + " HASHED;", 40517);
      ASSERT_FALSE(Run("CREATE LOGIN [p] WITH PASSWORD=N'Str0ng!pass';"));
    } else {
      Refused("ALTER DATABASE [Sales] SET RECOVERY SIMPLE;", 5008);
      Refused("EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=5000", 41914, "msdb");
      ASSERT_FALSE(Run("ALTER AUTHORIZATION ON DATABASE::[Sales] TO [locked_out];"));
      ASSERT_FALSE(Run("CREATE LOGIN [h] WITH PASSWORD=" + hash + " HASHED;"));
    }
    EXPECT_EQ(db("Sales").RecoveryModel, "FULL");
  }
}

TEST_F(DatabaseChanges, NewDatabaseHasTheDefaultsOfItsVersion) {
  ASSERT_FALSE(Run("CREATE DATABASE [Fresh];"));
  ASSERT_FALSE(Run("ALTER AUTHORIZATION ON DATABASE::[Fresh] TO [sa];"));
  auto d = db("Fresh");
  EXPECT_EQ(d.CompatibilityLevel, 160);
  EXPECT_EQ(d.RecoveryModel, "FULL");
  EXPECT_FALSE(d.RCSI);
  EXPECT_EQ(d.Owner, "sa");
  EXPECT_EQ(qs("Fresh").DesiredStateDesc, "READ_WRITE");
}

TEST_F(DatabaseChanges, NewDatabaseTakesTheOptionsOfModel) {
  ASSERT_FALSE(Run("ALTER DATABASE [model] SET RECOVERY SIMPLE;"));
  ASSERT_FALSE(Run("ALTER DATABASE [model] SET COMPATIBILITY_LEVEL = 130;"));
  ASSERT_FALSE(Run("ALTER DATABASE [model] SET READ_COMMITTED_SNAPSHOT ON;"));
  ASSERT_FALSE(Run("CREATE DATABASE [Fresh];"));
  auto d = db("Fresh");
  EXPECT_EQ(d.RecoveryModel, "SIMPLE");
  EXPECT_EQ(d.CompatibilityLevel, 130);
  EXPECT_TRUE(d.RCSI);
}

TEST_F(DatabaseChanges, AnOwnerWithAUserInTheDatabaseIsRefused) {
  ASSERT_FALSE(Run("ALTER AUTHORIZATION ON DATABASE::[Sales] TO [locked_out];"));
  EXPECT_EQ(db("Sales").Owner, "locked_out");
  Refused("ALTER AUTHORIZATION ON DATABASE::[Sales] TO [app_reader];", 15110);
}

// A store in ERROR stays so whatever option it is told: READ_WRITE and a
// new size do not recover it.
TEST_F(DatabaseChanges, AQueryStoreInErrorStaysInError) {
  sim_->WithState([](State& s) {
    Json* db = s.FindDatabase("Sales");
    (*db)["query_store"] = Json{{"desired_state", 2},
                                {"desired_state_desc", "READ_WRITE"},
                                {"actual_state_desc", "ERROR"},
                                {"max_storage_size_mb", 100}};
  });
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE (OPERATION_MODE = READ_WRITE, MAX_STORAGE_SIZE_MB = 200)"));
  EXPECT_EQ(qs("Sales").ActualState, 3);
  EXPECT_EQ(qs("Sales").ActualStateDesc, "ERROR");
  EXPECT_EQ(qs("Sales").MaxSizeMB, 200);
}

TEST_F(DatabaseChanges, QueryStoreStatementsAsOneBatch) {
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE = ON; ALTER DATABASE [Sales] SET QUERY_STORE "
                   "(OPERATION_MODE = READ_WRITE, MAX_STORAGE_SIZE_MB = 1024)"));
  auto q = qs("Sales");
  EXPECT_EQ(q.DesiredState, 2);
  EXPECT_EQ(q.DesiredStateDesc, "READ_WRITE");
  EXPECT_EQ(q.MaxSizeMB, 1024);
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE (MAX_STORAGE_SIZE_MB = 2048)"));
  EXPECT_EQ(qs("Sales").MaxSizeMB, 2048);
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE (OPERATION_MODE = READ_ONLY)"));
  EXPECT_EQ(qs("Sales").DesiredStateDesc, "READ_ONLY");
  EXPECT_EQ(qs("Sales").DesiredState, 1);
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE = OFF; ALTER DATABASE [Sales] SET QUERY_STORE CLEAR;"));
  EXPECT_EQ(qs("Sales").DesiredState, 0);
  EXPECT_EQ(qs("Sales").DesiredStateDesc, "OFF");
  EXPECT_EQ(Answered("querystore.clear").size(), 1u);
  Refused("ALTER DATABASE [Sales] SET QUERY_STORE (MAX_STORAGE_SIZE_MB = 0)", 102);
}

// A store that filled its maximum size is read-only; told READ_WRITE it
// stays so until it has room.
TEST_F(DatabaseChanges, FullQueryStoreIsReadOnlyUntilItHasRoom) {
  sim_->WithState([](State& s) {
    (*s.FindDatabase("Sales"))["query_store"] =
        Json{{"desired_state", 2}, {"desired_state_desc", "READ_WRITE"}, {"actual_state_desc", "READ_ONLY"},
             {"readonly_reason", 65536}, {"max_storage_size_mb", 100}};
  });
  auto q = qs("Sales");
  EXPECT_EQ(q.DesiredStateDesc, "READ_WRITE");
  EXPECT_EQ(q.ActualStateDesc, "READ_ONLY");
  EXPECT_EQ(q.ActualState, 1);
  EXPECT_EQ(q.ReadOnlyReason, 65536);
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE (OPERATION_MODE = READ_WRITE)"));
  EXPECT_EQ(qs("Sales").ActualStateDesc, "READ_ONLY");
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE (MAX_STORAGE_SIZE_MB = 200)"));
  EXPECT_EQ(qs("Sales").ActualStateDesc, "READ_ONLY");
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE (OPERATION_MODE = READ_WRITE)"));
  q = qs("Sales");
  EXPECT_EQ(q.ActualStateDesc, "READ_WRITE");
  EXPECT_EQ(q.ActualState, 2);
  EXPECT_EQ(q.ReadOnlyReason, 0);
  // Filled again at 200 MB, it writes once cleared and told READ_WRITE.
  sim_->WithState([](State& s) {
    Json& store = (*s.FindDatabase("Sales"))["query_store"];
    store["current_storage_size_mb"] = 200;
  });
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE (OPERATION_MODE = READ_WRITE)"));
  EXPECT_EQ(qs("Sales").ReadOnlyReason, 65536);
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE CLEAR"));
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET QUERY_STORE (OPERATION_MODE = READ_WRITE)"));
  EXPECT_EQ(qs("Sales").ActualStateDesc, "READ_WRITE");
}

TEST_F(DatabaseChanges, ConnectionsInTheDatabaseKeepItFromDropAndSnapshotIsolation) {
  ASSERT_FALSE(Run("CREATE DATABASE [Busy];"));
  // A statement run in the database leaves an idle connection of the
  // handle there: snapshot isolation waits for it until the client gives up.
  stayIn("Busy");
  base::Error waited =
      server_->Execute("master", "ALTER DATABASE [Busy] SET READ_COMMITTED_SNAPSHOT ON;", {}, std::chrono::seconds(1));
  EXPECT_TRUE(base::Is(waited, ormo::lake::ErrOutcomeUnknown)) << waited.Message();
  EXPECT_EQ(Answered("databases.set_rcsi").back().outcome, "cancelled");
  EXPECT_NE(Refused("DROP DATABASE [Busy];", 3702).find("currently in use"), std::string::npos);
  EXPECT_FALSE(db("Busy").RCSI);
  // The handle's master pool alone is left once it is closed and opened again.
  server_->Close();
  awaitEmpty("Busy");
  auto h = ormo::NewServerCxn(server_->Connection);
  ASSERT_FALSE(h.err) << h.err.Message();
  *server_ = std::move(h.value);
  ASSERT_FALSE(Run("ALTER DATABASE [Busy] SET READ_COMMITTED_SNAPSHOT ON;"));
  EXPECT_TRUE(db("Busy").RCSI);
  ASSERT_FALSE(Run("DROP DATABASE [Busy];"));
  EXPECT_FALSE(db("Busy").Exists);
}

// Sessions of other clients the state says hold a database: they are
// counted, keep it from being dropped, and snapshot isolation waits for
// them until the client cancels; it is never switched on in msdb.
TEST_F(DatabaseChanges, OtherSessionsHoldTheDatabase) {
  sim_->WithState([](State& s) { (*s.FindDatabase("Sales"))["other_sessions"] = 2; });
  auto others = ormo::OtherSessions(srv(), "Sales");
  ASSERT_TRUE(others) << others.error().Message();
  EXPECT_EQ(*others, 2);
  EXPECT_EQ(*ormo::OtherSessions(srv(), "Nowhere"), 0);
  EXPECT_EQ(Refused("DROP DATABASE [Sales];", 3702), "db.exec: Cannot drop database \"Sales\" because it is currently in use.");
  base::Error waited =
      server_->Execute("master", "ALTER DATABASE [Sales] SET READ_COMMITTED_SNAPSHOT OFF;", {}, std::chrono::seconds(1));
  EXPECT_TRUE(base::Is(waited, ormo::lake::ErrOutcomeUnknown)) << waited.Message();
  EXPECT_EQ(Answered("databases.set_rcsi").back().outcome, "cancelled");
  EXPECT_TRUE(db("Sales").RCSI);
  EXPECT_NE(Refused("ALTER DATABASE [msdb] SET READ_COMMITTED_SNAPSHOT ON;", 5058).find("database 'msdb'"),
            std::string::npos);
  sim_->WithState([](State& s) { (*s.FindDatabase("Sales"))["other_sessions"] = 0; });
  ASSERT_FALSE(Run("ALTER DATABASE [Sales] SET READ_COMMITTED_SNAPSHOT OFF;"));
  EXPECT_FALSE(db("Sales").RCSI);
}

// The other sessions of every database come in one read, after the handle
// has closed its own connections outside master (they too would keep a
// database from being dropped); a change of a database, or run in it,
// makes the next count of that database ask by name.
TEST_F(DatabaseChanges, OtherSessionsOfEveryDatabaseInOneRead) {
  sim_->WithState([](State& s) {
    (*s.FindDatabase("Sales"))["other_sessions"] = 2;
    (*s.FindDatabase("Archive"))["other_sessions"] = 1;
  });
  stayIn("NoLog");
  for (auto [name, want] : std::vector<std::pair<const char*, std::int64_t>>{
           {"Sales", 2}, {"Archive", 1}, {"NoLog", 0}, {"Nowhere", 0}}) {
    auto others = ormo::OtherSessions(srv(), name);
    ASSERT_TRUE(others) << others.error().Message();
    EXPECT_EQ(*others, want) << name;
  }
  EXPECT_EQ(Answered("databases.sessions").size(), 1u);
  EXPECT_EQ(Answered("databases.other_sessions").size(), 0u);
  ASSERT_FALSE(Run("DROP DATABASE [NoLog];"));
  EXPECT_EQ(ormo::OtherSessions(srv(), "Sales").value_or(-1), 2);
  EXPECT_EQ(Answered("databases.other_sessions").size(), 0u);
  EXPECT_EQ(ormo::OtherSessions(srv(), "NoLog").value_or(-1), 0);
  EXPECT_EQ(Answered("databases.other_sessions").size(), 1u);
}

TEST_F(DatabaseChanges, ConnectionClosedByTheClientNoLongerCountsAtOnce) {
  ASSERT_FALSE(Run("CREATE DATABASE [Busy];"));
  stayIn("Busy");
  Refused("DROP DATABASE [Busy];", 3702);
  // The client closes its connections in Busy and at once sends the next
  // statement on another: the closed ones are not counted, whether or not
  // the server's threads have got to them yet.
  ASSERT_FALSE(server_->CloseDB("Busy"));
  ASSERT_FALSE(Run("ALTER DATABASE [Busy] SET READ_COMMITTED_SNAPSHOT ON;"));
  EXPECT_TRUE(db("Busy").RCSI);
  stayIn("Busy");
  ASSERT_FALSE(server_->CloseDB("busy"));
  ASSERT_FALSE(Run("DROP DATABASE [Busy];"));
  EXPECT_FALSE(db("Busy").Exists);
}

}  // namespace
}  // namespace tessaro::sim::test
