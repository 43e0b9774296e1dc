// The Query Store handler against the simulator: starting it, its size and
// mode, turning it off (cleared only when it must be absent), size tiers,
// a database created in the same run, and the servers it leaves alone.

#include <gtest/gtest.h>

#include "vorn/testing/handler_runner.h"

namespace tessaro::vorn {
namespace {

using testing::HandlerRunner;
using testing::Pass;
using testing::Passes;
using testing::Texts;

class QueryStoreTest : public HandlerRunner {
 protected:
  // The default state with the Query Store of database x and its data size
  // (8 KB pages).
  static sim::State State(int state, std::string desc, int size_mb, std::string version = "16.0.4135.4",
                          int pages = 1024) {
    sim::State st = sim::test::DefaultState();
    st.doc()["properties"]["product_version"] = version;
    st.doc()["databases"].push_back(sim::Json{
        {"name", "x"},
        {"owner", "sa"},
        {"query_store",
         {{"desired_state", state}, {"desired_state_desc", desc}, {"max_storage_size_mb", size_mb},
          {"captured_queries", 7}}},
        {"files", sim::Json::array({{{"type", "ROWS"}, {"size", pages}}})}});
    return st;
  }

  std::string host() const { return "[" + server_->InstanceName + "] "; }

  sim::Json store(const std::string& database) {
    sim::Json out;
    WithState([&](sim::State& s) {
      if (auto* db = s.FindDatabase(database)) out = db->value("query_store", sim::Json());
    });
    return out;
  }
};

TEST_F(QueryStoreTest, StartsWithTheSize) {
  Start(State(0, "OFF", 100));
  Passes p = RunPasses(R"(resource "query_store" "x" { size_mb = 1024 })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("Query "), Texts{host() + "Database: x:  Query Store is OFF; should be READ_WRITE (1024 MB)"});
  std::string want =
      "ALTER DATABASE [x] SET QUERY_STORE = ON; ALTER DATABASE [x] SET QUERY_STORE (OPERATION_MODE = READ_WRITE, "
      "MAX_STORAGE_SIZE_MB = 1024)";
  EXPECT_EQ(p.test.Lines("SQL: "), Texts{host() + "SQL: " + want});
  EXPECT_EQ(p.apply.Statements(), Texts{want});
  EXPECT_EQ(store("x")["desired_state_desc"], "READ_WRITE");
  EXPECT_EQ(store("x")["max_storage_size_mb"], 1024);
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(QueryStoreTest, SizeOrModeAlone) {
  struct Case {
    int state;
    std::string desc;
    int size;
    std::string message;
    std::string statement;
  } cases[] = {
      {2, "READ_WRITE", 100, "Database: x: Query store is 100 MB; should be 1024 MB",
       "ALTER DATABASE [x] SET QUERY_STORE (MAX_STORAGE_SIZE_MB = 1024)"},
      {1, "READ_ONLY", 1024, "Database: x: Query store is READ_ONLY; should be READ_WRITE",
       "ALTER DATABASE [x] SET QUERY_STORE (OPERATION_MODE = READ_WRITE)"},
  };
  for (const auto& c : cases) {
    Start(State(c.state, c.desc, c.size));
    Passes p = RunPasses(R"(resource "query_store" "x" { size_mb = 1024 })");
    ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
    EXPECT_EQ(p.test.Lines("Query "), Texts{host() + c.message});
    EXPECT_EQ(p.apply.Statements(), Texts{c.statement});
    EXPECT_FALSE(p.retest.Dirty()) << c.desc;
  }
}

// A store desired READ_WRITE that the server made read-only shows its
// actual state and why; a full one is told READ_WRITE only with more room,
// and without it the resource fails before anything is sent.
TEST_F(QueryStoreTest, ReadOnlyStoreShowsItsActualState) {
  struct Case {
    int reason;
    int size;
    std::string message, statement, error;
  } cases[] = {
      {65536, 200, "Database: x: Query store is READ_ONLY (it reached its MAX_STORAGE_SIZE_MB); should be READ_WRITE",
       "ALTER DATABASE [x] SET QUERY_STORE (OPERATION_MODE = READ_WRITE, MAX_STORAGE_SIZE_MB = 200)", ""},
      {131072, 100,
       "Database: x: Query store is READ_ONLY (its number of different statements reached the internal memory limit); "
       "should be READ_WRITE",
       "ALTER DATABASE [x] SET QUERY_STORE (OPERATION_MODE = READ_WRITE)", ""},
      {65536, 100, "Database: x: Query store is READ_ONLY (it reached its MAX_STORAGE_SIZE_MB); should be READ_WRITE", "",
       "Database: x: Query Store is READ_ONLY: it reached its MAX_STORAGE_SIZE_MB; a size_mb above 100 MB, or clearing "
       "the store, lets it write again"},
  };
  for (const Case& c : cases) {
    sim::State st = State(2, "READ_WRITE", 100);
    for (auto& db : st.doc()["databases"])
      if (db["name"] == "x") {
        db["query_store"]["actual_state_desc"] = "READ_ONLY";
        db["query_store"]["readonly_reason"] = c.reason;
      }
    Start(std::move(st));
    Passes p = RunPasses(base::Sprintf(R"(resource "query_store" "x" { size_mb = %d })", c.size));
    EXPECT_EQ(p.test.Lines("is READ_ONLY ("), Texts{host() + c.message}) << c.reason;
    EXPECT_EQ(p.apply.Error().Message(), c.error);
    EXPECT_EQ(p.apply.Ran(), c.statement.empty() ? Texts{} : Texts{c.statement});
    if (c.error.empty()) {
      EXPECT_EQ(store("x")["actual_state_desc"], nullptr);
      EXPECT_FALSE(p.retest.Dirty());
    } else {
      EXPECT_TRUE(p.apply.Changes().empty());
      EXPECT_EQ(p.retest.Error().Message(), c.error);
    }
  }
}

// A store in ERROR is not cleared by READ_WRITE (the simulator keeps it
// so, as the server does): nothing is sent, and the resource fails saying
// what the state is and what recovers it on that release.
TEST_F(QueryStoreTest, AStoreInErrorSaysWhatRecoversItAndSendsNothing) {
  struct Case {
    std::string version, recovery;
  } cases[] = {
      {"16.0.4135.4", "EXEC sp_query_store_consistency_check in the database"},
      {"14.0.1000.169", "EXEC sp_query_store_consistency_check in the database"},
      {"13.0.5026.0", "ALTER DATABASE [x] SET QUERY_STORE CLEAR ALL (SQL Server 2016)"},
  };
  for (const Case& c : cases) {
    sim::State st = State(2, "READ_WRITE", 100, c.version);
    for (auto& db : st.doc()["databases"])
      if (db["name"] == "x") db["query_store"]["actual_state_desc"] = "ERROR";
    Start(std::move(st));
    Passes p = RunPasses(R"(resource "query_store" "x" { size_mb = 200 })");
    const std::string error = "Database: x: Query Store is in ERROR state (actual_state 3, an internal error), "
                              "which no option clears: " + c.recovery + " recovers it; nothing was sent";
    EXPECT_EQ(p.test.Lines("Query store is ERROR"),
              Texts{host() + "Database: x: Query store is ERROR; should be READ_WRITE"});
    EXPECT_EQ(p.apply.Error().Message(), error);
    EXPECT_TRUE(p.apply.Changes().empty()) << c.version;
    EXPECT_EQ(p.retest.Error().Message(), error);
    EXPECT_EQ(store("x")["actual_state_desc"], "ERROR");
  }
}

TEST_F(QueryStoreTest, OffClearsOnlyWhenAbsent) {
  struct Case {
    std::string resource;
    std::string statement;
    int captured;  // after apply
  } cases[] = {
      {R"(resource "query_store" "x" {})", "ALTER DATABASE [x] SET QUERY_STORE = OFF;", 7},
      {R"(resource "query_store" "x" { size_mb = 0 })", "ALTER DATABASE [x] SET QUERY_STORE = OFF;", 7},
      // Every tier lies above the data size of 8 MB.
      {R"(resource "query_store" "x" { size_map = { "1GB" = "500MB" } })", "ALTER DATABASE [x] SET QUERY_STORE = OFF;",
       7},
      {R"(resource "query_store" "x" {
         ensure = "absent"
         size_mb = 500
       })",
       "ALTER DATABASE [x] SET QUERY_STORE = OFF; ALTER DATABASE [x] SET QUERY_STORE CLEAR;", 0},
  };
  for (const auto& c : cases) {
    Start(State(2, "READ_WRITE", 1000));
    Passes p = RunPasses(c.resource);
    ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
    EXPECT_EQ(p.test.Lines("Query "), Texts{host() + "Database: x:  Query Store is ON; should be OFF"});
    EXPECT_EQ(p.apply.Statements(), Texts{c.statement}) << c.resource;
    EXPECT_EQ(store("x")["desired_state_desc"], "OFF");
    EXPECT_EQ(store("x")["captured_queries"], c.captured) << c.resource;
    EXPECT_FALSE(p.retest.Dirty());
  }
}

TEST_F(QueryStoreTest, SizeTierOfTheDataSize) {
  Start(State(0, "OFF", 100, "16.0.4135.4", 64 * 1024));  // 512 MB of data
  Passes p = RunPasses(R"(resource "query_store" "x" { size_map = { "0MB" = "100MB", "256MB" = "2GB", "1GB" = "4GB" } })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("Query "), Texts{host() + "Database: x:  Query Store is OFF; should be READ_WRITE (2048 MB)"});
  EXPECT_EQ(store("x")["max_storage_size_mb"], 2048);
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(QueryStoreTest, DatabaseCreatedInTheSameRun) {
  Start(State(0, "OFF", 100));
  Passes p = RunPasses(R"(
    resource "database" "fresh" {}
    resource "query_store" "fresh" { size_map = { "0MB" = "300MB", "10MB" = "400MB", "20MB" = "600MB" } }
  )");
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  // The test pass compares the database still to be made as it will be:
  // the data size of model (8 MB) and the Query Store of a new database of
  // 2022 (on, 1000 MB).
  EXPECT_EQ(p.test.Lines("Query "), Texts{host() + "Database: fresh: Query store is 1000 MB; should be 300 MB"});
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(store("fresh")["desired_state_desc"], "READ_WRITE");
  EXPECT_EQ(store("fresh")["max_storage_size_mb"], 300);  // the new database holds less than 10 MB
  EXPECT_FALSE(p.retest.Dirty());
}

// A managed instance reports 12.0.2000.8 and has Query Store, as the newest
// release does.
TEST_F(QueryStoreTest, ManagedInstanceHasQueryStore) {
  sim::State st = State(0, "OFF", 100, "12.0.2000.8");
  st.doc()["properties"]["engine_edition"] = 8;
  Start(std::move(st));
  Passes p = RunPasses(R"(resource "query_store" "x" { size_mb = 1024 })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(),
            Texts{"ALTER DATABASE [x] SET QUERY_STORE = ON; ALTER DATABASE [x] SET QUERY_STORE (OPERATION_MODE = "
                  "READ_WRITE, MAX_STORAGE_SIZE_MB = 1024)"});
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(QueryStoreTest, RefusalsAndServersLeftAlone) {
  Start(State(0, "OFF", 100, "12.0.6024.0"));
  // An attribute the type does not take is refused before sending, on
  // any server.
  Pass old = RunPass(Resources(R"(resource "query_store" "x" { wrong = 1 })"), true);
  EXPECT_NE(old.Refusal().find("wrong"), std::string::npos) << old.Error().Message();
  EXPECT_FALSE(old.Dirty());

  Start(State(0, "OFF", 100));
  struct Case {
    std::string resource;
    std::string error;
  } cases[] = {
      {R"(resource "query_store" "master" { size_mb = 10 })", "query store is invalid in master and tempdb"},
      {R"(resource "query_store" "x" {
         size_mb = 10
         size_map = {}
       })",
       "query_store resources can't contain size_map AND size_mb"},
      {R"(resource "query_store" "x" {
         ensure = "alter"
         size_mb = 10
       })",
       "query store only supports Present and Absent (not Alter)"},
  };
  for (const auto& c : cases) {
    Pass pass = RunPass(Resources(c.resource), true);
    EXPECT_EQ(pass.Refusal(), c.error);
    EXPECT_TRUE(pass.Sent("QUERY_STORE").empty());
  }
}

}  // namespace
}  // namespace tessaro::vorn
