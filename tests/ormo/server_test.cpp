#include "ormo/server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/utf8.h"
#include "log/capture.h"
#include "ormo/lake/shapes.h"
#include "sim/test/fixture.h"

namespace tessaro::ormo {
namespace {

using testing::RegisterTestShapes;
SIM_RECOGNISERS(RegisterTestShapes);

constexpr const char* kPassword = "Simulat0r!";

// A loopback port nothing listens on: bound, read and let go.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

class ServerTest : public ::testing::Test {
 protected:
  void Start(sim::State state = sim::test::DefaultState()) {
    sim_ = sim::test::StartServer(std::move(state));
    ASSERT_NE(sim_, nullptr);
  }
  void SetUp() override { Start(); }

  conhelm::Connection Record(std::string database = "", std::string user = "sa", std::string password = kPassword) {
    conhelm::Connection c;
    c.FQDN = base::Sprintf("127.0.0.1,%d", sim_->port());
    c.User = std::move(user);
    c.Password = std::move(password);
    c.Database = std::move(database);
    return c;
  }
  Server Open(std::string database = "") {
    auto h = NewServerCxn(Record(std::move(database)));
    EXPECT_FALSE(h.err) << h.err.Message();
    return h.value;
  }
  std::vector<sim::JournalEntry> Sent(std::string_view text) const {
    std::vector<sim::JournalEntry> out;
    for (auto& e : sim_->journal().Entries()) {
      if (base::TrimSpace(e.text) == text) out.push_back(e);
    }
    return out;
  }
  sim::State StateWith(const char* key, sim::Json value) {
    sim::State st = sim::test::DefaultState();
    st.doc()["properties"][key] = std::move(value);
    return st;
  }

  std::unique_ptr<sim::Server> sim_;
};

TEST_F(ServerTest, PropertiesMapOntoTheHandle) {
  Server s = Open();
  EXPECT_EQ(s.InstanceName, "SIMHOST\\SIM1");
  EXPECT_EQ(s.ComputerName, "SIMHOST");
  EXPECT_EQ(s.InstanceOnly, "SIM1");
  EXPECT_EQ(s.OriginalLogin, "sa");
  EXPECT_EQ(s.Domain, "SIMDOM");
  EXPECT_TRUE(s.SysAdmin);
  EXPECT_EQ(s.Database, "master");
  EXPECT_EQ(s.EditionID, -2117995310);
  EXPECT_EQ(s.EngineEdition, EditionEnterprise);
  EXPECT_EQ(s.ProductVersion, "16.0.4135.4");
  EXPECT_TRUE(s.DBOwner);
  EXPECT_EQ(s.Connection.Application, "tessaro");
  EXPECT_EQ(s.Connection.ConnectTimeout, 15);
  EXPECT_EQ(s.Connection.DialTimeout, 15);
  EXPECT_EQ(*s.ProductVersionString(), "2022");
  EXPECT_FALSE(s.Close());
}

TEST_F(ServerTest, PropertiesOfALoginInItsDatabase) {
  auto h = NewServerCxn(Record("Sales", "app_reader", "Reader#2024"));
  ASSERT_FALSE(h.err) << h.err.Message();
  EXPECT_EQ(h.value.Database, "Sales");
  EXPECT_EQ(h.value.OriginalLogin, "app_reader");
  EXPECT_FALSE(h.value.SysAdmin);
  EXPECT_TRUE(h.value.DBOwner);
  auto login = sim_->journal().Entries().at(0);  // the login record carries the application name
  EXPECT_EQ(login.kind, "login");
  EXPECT_EQ(login.application, "tessaro");
  h.value.Close();
}

TEST_F(ServerTest, ConnectionFailuresSurfaceInThePropertiesQuery) {
  struct Case {
    const char* name;
    conhelm::Connection record;
    const char* cause;
  } cases[] = {
      {"wrong password", Record("", "sa", "wrong"), "Login failed for user 'sa'."},
      {"missing database", Record("NoSuchDB"), "Cannot open database"},
      {"unreachable port", [&] {
         auto c = Record();
         c.FQDN = base::Sprintf("127.0.0.1,%d", FreePort());
         c.ConnectTimeout = 5;
         return c;
       }(), ""},
      {"named pipes", [&] {
         auto c = Record();
         c.FQDN = "np:" + c.FQDN;
         return c;
       }(), "protocol \"np\" is not available on this platform"},
  };
  for (const Case& c : cases) {
    auto h = NewServerCxn(c.record);
    ASSERT_TRUE(h.err) << c.name;
    EXPECT_TRUE(h.err.Message().starts_with("db.get: ")) << c.name << ": " << h.err.Message();
    EXPECT_NE(h.err.Message().find(c.cause), std::string::npos) << c.name << ": " << h.err.Message();
    // A connection that was tried names the address it tried.
    if (!c.record.FQDN.starts_with("np:")) {
      EXPECT_NE(h.err.Message().find("connect " + c.record.FQDN + ": "), std::string::npos)
          << c.name << ": " << h.err.Message();
    }
    EXPECT_EQ(h.err.Message().find("wrong"), std::string::npos) << c.name;
    EXPECT_FALSE(h.value.Close()) << c.name;
    EXPECT_TRUE(base::Is(h.value.Execute("", "SELECT DB_NAME()"), lake::ErrPoolsClosed)) << c.name;
  }
}

TEST_F(ServerTest, ConnectionStringTheClientRejects) {
  auto c = Record();
  c.Driver = "bogus";
  auto h = NewServerCxn(c);
  ASSERT_TRUE(h.err);
  EXPECT_EQ(h.err.Message(), "dbpool.open: sql.open: connection string is not a sqlserver:// URL");
  EXPECT_FALSE(h.value.Close());
}

TEST_F(ServerTest, NullServerNameFails) {
  Start(StateWith("server_name", nullptr));
  auto h = NewServerCxn(Record());
  ASSERT_TRUE(h.err);
  EXPECT_EQ(h.err.Message(), "db.get: column \"InstanceName\": cannot map NULL onto a text field");
  EXPECT_FALSE(h.value.Close());
}

TEST_F(ServerTest, AzureSQLDatabaseNeedsADatabase) {
  Start(StateWith("engine_edition", 5));
  auto h = NewServerCxn(Record());
  ASSERT_TRUE(h.err);
  EXPECT_EQ(h.err.Message(), "Azure SQL Databases require a 'database' in the target");
  EXPECT_TRUE(h.value.AzureDB());
  EXPECT_EQ(h.value.InstanceName, "SIMHOST\\SIM1");  // filled in all the same
  h.value.Close();
  auto in_db = NewServerCxn(Record("Sales"));
  EXPECT_FALSE(in_db.err) << in_db.err.Message();
  in_db.value.Close();
}

TEST_F(ServerTest, PoolsAreKeptByExactName) {
  Server s = Open();
  auto lower = s.Open({}, "msdb");
  auto upper = s.Open({}, "MSDB");
  auto again = s.Open({}, "msdb");
  ASSERT_TRUE(lower && upper && again);
  EXPECT_NE(lower->get(), upper->get());
  EXPECT_EQ(lower->get(), again->get());
  EXPECT_FALSE(s.Close());
  EXPECT_TRUE((*lower)->Closed());
  EXPECT_TRUE((*upper)->Closed());
}

TEST_F(ServerTest, CloseDBClosesThePoolsOfOneDatabaseInAnyCase) {
  Server s = Open();
  Server copy = s;
  auto lower = s.Open({}, "sales");
  auto upper = s.Open({}, "SALES");
  auto master = s.Open({}, "master");
  ASSERT_TRUE(lower && upper && master);
  ASSERT_FALSE((*lower)->Exec("SELECT DB_NAME()"));
  EXPECT_EQ(sim_->WithState([](sim::State& st) { return st.ConnectionsIn("Sales").size(); }), 1u);

  ASSERT_FALSE(copy.CloseDB("Sales"));
  EXPECT_TRUE((*lower)->Closed());
  EXPECT_TRUE((*upper)->Closed());
  EXPECT_FALSE((*master)->Closed());
  // The server no longer counts the closed connection in the database.
  EXPECT_TRUE(sim_->WithState([](sim::State& st) { return st.ConnectionsIn("Sales").empty(); }));
  // The database is used again through a new pool.
  auto again = s.Open({}, "sales");
  ASSERT_TRUE(again);
  EXPECT_NE(again->get(), lower->get());
  EXPECT_FALSE((*again)->Closed());
  EXPECT_FALSE(s.Execute("sales", "SELECT DB_NAME()"));
  EXPECT_FALSE(s.Close());
}

TEST_F(ServerTest, ExecuteWithoutADatabaseRunsInMaster) {
  auto h = NewServerCxn(Record("Sales"));
  ASSERT_FALSE(h.err);
  ASSERT_FALSE(h.value.Execute("", "SELECT DB_NAME()"));
  ASSERT_FALSE(h.value.Execute("msdb", "SELECT DB_NAME()"));
  auto sent = Sent("SELECT DB_NAME()");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].database, "master");
  EXPECT_EQ(sent[1].database, "msdb");
  base::Error err = h.value.Execute("", "SELECT nothing_known");
  EXPECT_TRUE(err.Message().starts_with("db.exec: ")) << err.Message();
  h.value.Close();
}

TEST_F(ServerTest, CountRows) {
  Server s = Open();
  auto three = s.CountRows("", "SELECT [v] FROM test.numbers WHERE [v] <= @top", {lake::Named("top", 3)});
  ASSERT_TRUE(three) << three.error().Message();
  EXPECT_EQ(*three, 3);
  auto none = s.CountRows("Sales", "SELECT [v] FROM test.numbers WHERE [v] <= @top", {lake::Named("top", 0)});
  ASSERT_TRUE(none) << none.error().Message();
  EXPECT_EQ(*none, 0);
  auto bad = s.CountRows("", "SELECT nothing_known");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Message().starts_with("db.query: ")) << bad.error().Message();
  s.Close();
}

TEST_F(ServerTest, NoRowsIsRecognisable) {
  Server s = Open();
  std::int64_t v = 0;
  base::Error err = s.GetFromDB("msdb", v, "SELECT [v] FROM test.numbers WHERE [v] <= @top", {lake::Named("top", 0)});
  EXPECT_TRUE(base::Is(err, lake::ErrNoRows));
  EXPECT_EQ(err.Message(), lake::ErrNoRows.Message());
  err = s.Get(v, "SELECT [v] FROM test.numbers WHERE [v] <= @top", {lake::Named("top", 0)});
  EXPECT_EQ(err.Message(), lake::ErrNoRows.Message());
  ASSERT_FALSE(s.GetFromDBContext({}, "msdb", v, "SELECT [v] FROM test.numbers WHERE [v] <= @top",
                                  {lake::Named("top", 2)}));
  EXPECT_EQ(v, 1);
  err = s.GetFromDB("msdb", v, "SELECT nothing_known WHERE 1 = @p1", {1});
  EXPECT_TRUE(err.Message().starts_with("db.get: ")) << err.Message();
  std::vector<std::int64_t> all;
  ASSERT_FALSE(s.Select(all, "SELECT [v] FROM test.numbers WHERE [v] <= @top", {lake::Named("top", 3)}));
  EXPECT_EQ(all.size(), 3u);
  s.Close();
}

TEST_F(ServerTest, QueryDBContextHandsOverAnEmptyOpenRowSet) {
  Server s = Open();
  auto rows = s.QueryDBContext({}, "Sales", "SELECT [v] FROM test.numbers WHERE [v] <= @top", {lake::Named("top", 0)});
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_TRUE(rows->IsOpen());
  EXPECT_EQ(rows->Columns(), std::vector<std::string>{"v"});
  EXPECT_FALSE(rows->Next());
  EXPECT_FALSE(rows->Err());
  EXPECT_FALSE(rows->Close());
  // The connection the caller had is not handed out again.
  auto pool = s.Open({}, "Sales");
  EXPECT_EQ((*pool)->GetStats().open, 0);
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(s.QueryDBContext(stop.get_token(), "Sales", "SELECT DB_NAME()"));
  s.Close();
}

TEST_F(ServerTest, UseInsideAParameterisedQueryLeavesThePoolInItsDatabase) {
  Server s = Open();
  const std::string in_msdb = "SET NOCOUNT ON;\r\nUSE [msdb];\r\nSELECT DB_NAME()";
  std::string db;
  ASSERT_FALSE(s.Get(db, in_msdb, {1}));
  EXPECT_EQ(db, "msdb");
  ASSERT_FALSE(s.Get(db, "SELECT DB_NAME()"));
  EXPECT_EQ(db, "master");
  auto selects = Sent("SELECT DB_NAME()");
  ASSERT_EQ(selects.size(), 2u);
  EXPECT_EQ(selects[0].database, "msdb");
  EXPECT_EQ(selects[1].database, "master");
  // The same connection served both, and nothing had to bring it back.
  EXPECT_EQ(selects[0].connection, selects[1].connection);
  EXPECT_TRUE(Sent("USE [master]").empty());
  s.Close();
}

TEST_F(ServerTest, MaxOpenConnsLimitsEveryPool) {
  int saved = MaxOpenConns;
  MaxOpenConns = 2;
  Server s = Open();
  MaxOpenConns = saved;
  auto pool = s.Open({}, "master");
  ASSERT_TRUE(pool);
  auto a = (*pool)->Acquire();
  auto b = (*pool)->Acquire();
  ASSERT_TRUE(a && b);
  std::atomic<bool> got{false};
  std::thread third([&] { got = static_cast<bool>((*pool)->Acquire()); });
  for (int i = 0; i < 30000 && (*pool)->GetStats().waiting == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ((*pool)->GetStats().waiting, 1);
  EXPECT_FALSE(got);
  b->Release();
  third.join();
  EXPECT_TRUE(got);
  a->Release();
  s.Close();
}

TEST_F(ServerTest, LongAndNonASCIITextArriveWhole) {
  Server s = Open();
  std::string big;
  ASSERT_FALSE(s.Get(big, "SELECT [big] FROM test.long_text WHERE [len] = @len", {lake::Named("len", 10000)}));
  EXPECT_EQ(base::RuneCount(big), 10000u);
  EXPECT_EQ(big, testing::LongText(10000));
  struct Echo {
    std::string echo, db;
    void Columns(lake::Fields& f) {
      f.Add("echo", echo);
      f.Add("db", db);
    }
  } e;
  ASSERT_FALSE(s.GetFromDB("Sales", e, "SELECT @p1 AS [echo], DB_NAME() AS [db]", {"Ünïcödé ✓ 𝄞"}));
  EXPECT_EQ(e.echo, "Ünïcödé ✓ 𝄞");
  EXPECT_EQ(e.db, "Sales");
  ASSERT_FALSE(s.Get(e, "SELECT N'Grüße' AS [echo], DB_NAME() AS [db]"));
  EXPECT_EQ(e.echo, "Grüße");
  s.Close();
}

TEST_F(ServerTest, DatabasesListsOnlineWritableUserDatabases) {
  sim::State st = sim::test::DefaultState();
  auto& dbs = st.doc()["databases"];
  dbs.push_back({{"name", "alpha"}, {"state", "ONLINE"}, {"read_only", false}, {"owner", "sa"}});
  dbs.push_back({{"name", "Sales_snap"}, {"state", "ONLINE"}, {"read_only", false}, {"owner", "sa"},
                 {"snapshot_of", "Sales"}});
  dbs.push_back({{"name", "SSISDB"}, {"state", "ONLINE"}, {"read_only", false}, {"owner", "sa"}});
  dbs.push_back({{"name", "Zeta"}, {"state", "ONLINE"}, {"read_only", false}, {"owner", "sa"}});
  Start(std::move(st));
  Server s = Open("Sales");
  auto names = s.Databases();
  ASSERT_TRUE(names) << names.error().Message();
  EXPECT_EQ(*names, (std::vector<std::string>{"alpha", "Sales", "Zeta"}));
  std::vector<sim::JournalEntry> sent;
  for (auto& e : sim_->journal().Entries())
    if (e.recogniser == "databases.user_names") sent.push_back(e);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].database, "master");
  s.Close();
}

TEST_F(ServerTest, TraceLineShowsNoPassword) {
  log::Capture capture;
  log::SetLevel(log::TRACE);
  auto h = NewServerCxn(Record());
  ASSERT_FALSE(h.err);
  h.value.Close();
  std::string text = capture.Text();
  EXPECT_NE(text.find("connection string: sqlserver://sa:redacted@127.0.0.1:"), std::string::npos);
  EXPECT_NE(text.find("server.dbpool.closeall"), std::string::npos);
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find("Simulat0r%21"), std::string::npos);
}

TEST_F(ServerTest, CopiesShareThePoolSet) {
  Server s = Open();
  Server copy = s;
  auto pool = copy.Open({}, "msdb");
  ASSERT_TRUE(pool);
  ASSERT_FALSE(s.Close());
  EXPECT_TRUE((*pool)->Closed());
  base::Error err = copy.Execute("", "SELECT DB_NAME()");
  EXPECT_TRUE(base::Is(err, lake::ErrPoolsClosed));
  EXPECT_EQ(err.Message(), "s.dbpool.open: the connection pools are closed");
}

TEST_F(ServerTest, DroppedHandleClosesItsPools) {
  std::shared_ptr<lake::Pool> pool;
  {
    auto h = NewServerCxn(Record("", "sa", "wrong"));
    ASSERT_TRUE(h.err);
    auto p = h.value.Open({}, "master");
    ASSERT_TRUE(p);
    pool = *p;
    Server copy = h.value;
  }
  EXPECT_TRUE(pool->Closed());
}

TEST_F(ServerTest, ScriptsRunThroughTheHandle) {
  Server s = Open();
  tsql::ScriptArray scripts;
  scripts.Add("USE [msdb]");
  scripts.Add("SELECT DB_NAME()");
  ASSERT_FALSE(s.ApplyBatch(scripts));
  EXPECT_TRUE(scripts[1].Executed);
  tsql::Script one{"Sales", "SELECT DB_NAME()"};
  ASSERT_FALSE(one.Apply(s));
  auto sent = Sent("SELECT DB_NAME()");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].database, "master");
  EXPECT_EQ(sent[1].database, "Sales");
  s.Close();
}

}  // namespace
}  // namespace tessaro::ormo
