#include "app/query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "base/format.h"
#include "log/capture.h"
#include "ormo/handle_sim.h"
#include "testutil/tempdir.h"
#include "vorn/config/fs.h"
#include "base/file.h"

namespace tessaro::app {
namespace {

constexpr const char* kTableCount =
    "SELECT DB_NAME() AS [database_name], COUNT(*) AS [tables] FROM sys.objects WHERE [type] = 'U'\n";

TEST(SearchQueryFile, FirstFolderThatHoldsIt) {
  base::MemFS fs;
  for (const char* dir : {"queries", "queries-local", "queries-shared"}) ASSERT_FALSE(fs.MkdirAll(dir, 0700));
  ASSERT_FALSE(fs.WriteFile("queries-local/users.sql", "x", 0600));
  ASSERT_FALSE(fs.WriteFile("queries-shared/users.sql", "x", 0600));
  ASSERT_FALSE(fs.WriteFile("queries-shared/only.sql", "x", 0600));
  ASSERT_FALSE(fs.MkdirAll("queries-shared/sub", 0700));
  ASSERT_FALSE(fs.WriteFile("queries-shared/sub/deep.sql", "x", 0600));
  EXPECT_EQ(searchQueryFile(fs, "users.sql").value(), "queries-local/users.sql");
  EXPECT_EQ(searchQueryFile(fs, "only.sql").value(), "queries-shared/only.sql");
  EXPECT_EQ(searchQueryFile(fs, "sub/deep.sql").value(), "queries-shared/sub/deep.sql");
  EXPECT_EQ(searchQueryFile(fs, "nope.sql").error().Message(),
            "not found: nope.sql (looked in queries, queries-local, queries-shared)");
}

TEST(SearchQueryFile, NotFoundNamesEveryFolderSearchedOnDisk) {
  testutil::TempDir dir;
  base::DiskFS fs(dir.path());
  ASSERT_FALSE(fs.MkdirAll("queries", 0700));
  EXPECT_EQ(searchQueryFile(fs, "users.sql").error().Message(),
            "not found: users.sql (looked in " + dir / "queries" + ", " + dir / "queries-local" + ", " +
                dir / "queries-shared" + ")");
}

TEST(SearchQueryFile, AFileNamedLikeAFolderIsPassedOver) {
  base::MemFS fs;
  ASSERT_FALSE(fs.WriteFile("queries", "not a folder", 0600));
  ASSERT_FALSE(fs.MkdirAll("queries-shared", 0700));
  ASSERT_FALSE(fs.WriteFile("queries-shared/a.sql", "x", 0600));
  EXPECT_EQ(searchQueryFile(fs, "a.sql").value(), "queries-shared/a.sql");
}

// The simulator with the catalog state, query files in a memory view, and
// targets that log in as sa (sysadmin), app_reader (not) or nowhere.
class Query : public ormo::testing::HandleSim {
 protected:
  void SetUp() override {
    Start(LoadState("catalog.json"));
    fs_ = std::make_shared<base::MemFS>();
    ASSERT_FALSE(fs_->MkdirAll("queries-shared", 0700));
    ASSERT_FALSE(fs_->WriteFile("queries-shared/tables.sql", kTableCount, 0600));
    ASSERT_FALSE(fs_->WriteFile("queries-shared/tables.txt", kTableCount, 0600));
    vorn::SetFS(fs_);
  }
  void TearDown() override {
    vorn::SetFS(std::make_shared<base::DiskFS>());
    HandleSim::TearDown();
  }

  QueryTarget Target(const std::string& user, const std::string& password) const {
    QueryTarget t;
    t.FQDN = base::Sprintf("127.0.0.1,%d", sim_->port());
    t.Connection.FQDN = t.FQDN;
    t.Connection.User = user;
    t.Connection.Password = password;
    return t;
  }
  QueryTarget SA() const { return Target("sa", "Simulat0r!"); }

  struct Out {
    Status status;
    std::string log, table;
  };
  Out Run(const std::string& file, std::vector<QueryTarget> targets) {
    log::Capture capture;
    ::testing::internal::CaptureStdout();
    Out o;
    o.status = runQuery(a, file, [&] { return base::Result<std::vector<QueryTarget>>(targets); });
    o.table = ::testing::internal::GetCapturedStdout();
    o.log = capture.Text();
    return o;
  }

  std::shared_ptr<base::MemFS> fs_;
  testutil::TempDir tmp_;
  App a;
};

TEST_F(Query, HeaderAndRowsInMaster) {
  auto o = Run("tables", {SA()});
  EXPECT_EQ(o.status, Status::Ok) << o.log;
  EXPECT_EQ(o.log, ".\r\nQueried: 1\r\n\r\n");
  std::string fqdn = SA().FQDN;
  EXPECT_NE(o.table.find("DATABASE NAME | TABLES |"), std::string::npos) << o.table;
  EXPECT_NE(o.table.find("| " + fqdn + " | master        |      0 |"), std::string::npos) << o.table;
  // The query went as a plain batch to the simulator's recogniser for it.
  auto answered = Answered("query_files.table_count");
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].kind, "batch");
  EXPECT_EQ(answered[0].database, "master");
}

TEST_F(Query, EachDatabaseGivesItsOwnRows) {
  a.Query.EachDB = true;
  a.Query.Sort = "database";
  auto o = Run("tables.txt", {SA()});
  EXPECT_EQ(o.status, Status::Ok) << o.log;
  EXPECT_NE(o.table.find("| DATABASE |"), std::string::npos) << o.table;
  std::string fqdn = SA().FQDN;
  size_t noLog = o.table.find("| " + fqdn + " | NoLog    | NoLog         |      0 |");
  size_t orphaned = o.table.find("| " + fqdn + " | Orphaned | Orphaned      |      0 |");
  size_t sales = o.table.find("| " + fqdn + " | Sales    | Sales         |      2 |");
  EXPECT_NE(sales, std::string::npos) << o.table;
  EXPECT_LT(noLog, orphaned);
  EXPECT_LT(orphaned, sales);
  EXPECT_EQ(o.table.find("master"), std::string::npos);
}

TEST_F(Query, NotFoundBeforeAnyConnection) {
  size_t before = sim_->journal().Entries().size();
  bool selected = false;
  log::Capture capture;
  EXPECT_EQ(runQuery(a, "users",
                     [&] {
                       selected = true;
                       return base::Result<std::vector<QueryTarget>>(std::vector<QueryTarget>{SA()});
                     }),
            Status::Failed);
  EXPECT_EQ(capture.Text(), "ERROR not found: users.sql (looked in queries, queries-local, queries-shared)\r\n");
  EXPECT_FALSE(selected);
  EXPECT_EQ(sim_->journal().Entries().size(), before);
}

TEST_F(Query, ANonSysadminIsSkippedAndAnUnreachableTargetErrs) {
  auto o = Run("tables", {SA(), Target("app_reader", "Reader#2024"), SA()});
  EXPECT_EQ(o.status, Status::Ok) << o.log;
  EXPECT_NE(o.log.find("Queried: 2  Skipped: 1\r\n"), std::string::npos) << o.log;

  QueryTarget down = SA();
  down.FQDN = down.Connection.FQDN = "127.0.0.1,1";
  down.Connection.DialTimeout = 2;
  o = Run("tables", {SA(), down});
  EXPECT_EQ(o.status, Status::Failed);
  EXPECT_NE(o.log.find("\r\nERROR 127.0.0.1,1: "), std::string::npos) << o.log;
  EXPECT_NE(o.log.find("Queried: 1\r\nERROR Errors occured.  Please see above\r\n\r\n"), std::string::npos) << o.log;
}

TEST_F(Query, CSVOutput) {
  a.CSVFile = tmp_ / "out.csv";
  auto o = Run("tables", {SA()});
  EXPECT_EQ(o.status, Status::Ok);
  EXPECT_EQ(o.table, "");
  EXPECT_EQ(base::ReadFile(a.CSVFile).value(),
            "FQDN,database_name,tables\r\n\"" + SA().FQDN + "\",master,0\r\n");
}

// Every target failed: no file of no columns, and the failure said.
TEST_F(Query, CSVIsNotWrittenWhenNoTargetAnswers) {
  a.CSVFile = tmp_ / "out.csv";
  auto o = Run("tables", {Target("sa", "not-it")});
  EXPECT_EQ(o.status, Status::Failed);
  EXPECT_FALSE(std::filesystem::exists(a.CSVFile)) << base::ReadFile(a.CSVFile).value_or("");
  EXPECT_NE(o.log.find("ERROR no target answered: " + a.CSVFile + " is not written\r\n"), std::string::npos) << o.log;
  EXPECT_NE(o.log.find("ERROR Errors occured.  Please see above\r\n"), std::string::npos) << o.log;
}

// A statement the server refuses is said in its words, without the labels
// of the steps it passed through (kept for --debug).
TEST_F(Query, ARefusedStatementIsSaidInWords) {
  ASSERT_FALSE(fs_->WriteFile("queries-shared/bad.sql", "SELECT nothing FROM nowhere", 0600));
  auto o = Run("bad", {SA()});
  EXPECT_EQ(o.status, Status::Failed);
  EXPECT_NE(o.log.find("ERROR " + SA().FQDN + ": "), std::string::npos) << o.log;
  EXPECT_EQ(o.log.find("db.querycontext"), std::string::npos) << o.log;
}

// A datetimeoffset column of a table in master: equal wall times at three
// offsets, sorted by that column.
TEST_F(Query, ADateTimeOffsetPrintsItsOffsetAndSortsByInstant) {
  sim_->WithState([](sim::State& s) {
    sim::Json* master = s.FindDatabase("master");
    ASSERT_NE(master, nullptr);
    (*master)["tables"] = sim::Json::parse(R"([{"schema": "dbo", "name": "changes",
        "columns": [{"name": "what", "type": "NVARCHAR"}, {"name": "at", "type": "DATETIMEOFFSET"}],
        "rows": [["london", "2024-03-05 12:00:00 +00:00"], ["paris", "2024-03-05 12:00:00 +01:00"],
                 ["new york", "2024-03-05 12:00:00 -05:00"]]}])");
  });
  ASSERT_FALSE(fs_->WriteFile("queries-shared/changes.sql", "SELECT [what], [at] FROM dbo.changes", 0600));
  a.Query.Sort = "at";
  auto o = Run("changes", {SA()});
  EXPECT_EQ(o.status, Status::Ok) << o.log;
  size_t paris = o.table.find("| paris    | 2024-03-05 12:00:00 +0100 |");
  size_t london = o.table.find("| london   | 2024-03-05 12:00:00 +0000 |");
  size_t new_york = o.table.find("| new york | 2024-03-05 12:00:00 -0500 |");
  EXPECT_NE(new_york, std::string::npos) << o.table;
  EXPECT_LT(paris, london) << o.table;
  EXPECT_LT(london, new_york) << o.table;
}

TEST_F(Query, NoTargetsGiveAnEmptyTable) {
  auto o = Run("tables", {});
  EXPECT_EQ(o.status, Status::Ok);
  EXPECT_EQ(o.log, "Queried: 0\r\n\r\n");
  EXPECT_EQ(o.table, "");
}

}  // namespace
}  // namespace tessaro::app
