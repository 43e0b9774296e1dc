// Injected faults, seen through the FreeTDS ODBC driver.

#include <gtest/gtest.h>

#include <thread>

#include "sim/test/fixture.h"
#include "sim/test/odbc_client.h"

namespace tessaro::sim::test {
namespace {

// Each test gets a new server with the default state, so faults added through server_->faults() in
// one test never reach another.
class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = StartServer(DefaultState());
    ASSERT_NE(server_, nullptr);
  }
  OdbcStatus connect(OdbcClient& c) { return c.Connect(server_->port(), "sa", "Simulat0r!"); }
  // Scans the whole journal and keeps the outcome of the last entry whose text matches exactly; it
  // is empty when no entry matches, which the stall test relies on.
  std::string outcomeOf(const std::string& text) {
    std::string out;
    for (const auto& e : server_->journal().Entries())
      if (e.text == text) out = e.outcome;
    return out;
  }

  std::unique_ptr<Server> server_;
};

TEST_F(FaultsTest, ErrorByRecogniserFiresAsOftenAsAsked) {
  Fault f;
  // The fault picks the statement by the recogniser that answers it, not by its text.
  f.recogniser = "core.servername";
  f.number = 1205;
  f.message = "Transaction was deadlocked.";
  // times = 1 lets the fault fire once; the identical second query below is answered normally.
  f.times = 1;
  server_->faults().Add(f);
  OdbcClient c;
  ASSERT_TRUE(connect(c).ok);
  auto st = c.Query("SELECT @@SERVERNAME");
  EXPECT_TRUE(st.Has(1205, "Transaction was deadlocked.")) << st.All();
  EXPECT_TRUE(c.Query("SELECT @@SERVERNAME").ok);  // spent
}

TEST_F(FaultsTest, ErrorByTextPattern) {
  Fault f;
  // The placeholder {name} is expected to match the bracketed [Sales] in the statement sent below.
  f.text = "USE {name}";
  f.number = 916;
  f.message = "The server principal is not able to access the database.";
  server_->faults().Add(f);
  OdbcClient c;
  ASSERT_TRUE(connect(c).ok);
  EXPECT_TRUE(c.Query("USE [Sales]").Has(916, "not able to access"));
  OdbcResult r;
  ASSERT_TRUE(c.Query("SELECT DB_NAME()", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0)[0], "master");  // the failed USE changed nothing
}

TEST_F(FaultsTest, NullColumnEmptiesOneColumnOfTheAnswer) {
  Fault f;
  f.text = "{any}";  // every statement, the login step aside
  f.action = Fault::Action::NullColumn;
  // The column is named in lower case, while the answer calls it DBName (index 7 of kProperties);
  // the test expects that column, and only it, to arrive as NULL.
  f.column = "dbname";
  server_->faults().Add(f);
  OdbcClient c;
  ASSERT_TRUE(connect(c).ok);
  OdbcResult r;
  ASSERT_TRUE(c.Query(kProperties, {}, &r).ok);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.columns.at(7), "DBName");
  EXPECT_EQ(r.rows[0].at(7), std::nullopt);
  EXPECT_EQ(r.rows[0].at(0), "SIMHOST\\SIM1");
  // Nulling a column still counts as "ok"; the change shows up only in the entry's nulled field.
  EXPECT_EQ(outcomeOf(kProperties), "ok");
  ASSERT_FALSE(server_->journal().Entries().empty());
  EXPECT_EQ(server_->journal().Entries().back().nulled, "dbname");
}

TEST_F(FaultsTest, DroppedConnection) {
  Fault f;
  f.text = "SELECT DB_NAME()";
  f.action = Fault::Action::Drop;
  server_->faults().Add(f);
  OdbcClient c;
  ASSERT_TRUE(connect(c).ok);
  EXPECT_FALSE(c.Query("SELECT DB_NAME()").ok);
  EXPECT_EQ(outcomeOf("SELECT DB_NAME()"), "dropped");
  // Drop closes the one connection; a new client is served by the same server.
  OdbcClient again;  // the server goes on serving others
  ASSERT_TRUE(connect(again).ok);
  EXPECT_TRUE(again.Query("SELECT @@SERVERNAME").ok);
}

TEST_F(FaultsTest, HangUntilTheClientCancels) {
  Fault f;
  f.recogniser = "core.servername";
  f.action = Fault::Action::Hang;
  f.times = 1;
  server_->faults().Add(f);
  OdbcClient c;
  ASSERT_TRUE(connect(c).ok);
  // With a 1 s query timeout the driver gives up and reports SQLSTATE HYT00, and the server
  // journals the request as "cancelled".
  auto st = c.Query("SELECT @@SERVERNAME", {}, nullptr, 1);  // the driver cancels after 1 s
  EXPECT_FALSE(st.ok);
  ASSERT_FALSE(st.records.empty());
  EXPECT_EQ(st.records[0].state, "HYT00") << st.All();
  EXPECT_EQ(outcomeOf("SELECT @@SERVERNAME"), "cancelled");
  OdbcResult r;
  // The fault was spent after one firing, so the same connection now gets a normal answer.
  ASSERT_TRUE(c.Query("SELECT @@SERVERNAME", {}, &r).ok);  // the connection survives
  EXPECT_EQ(r.rows.at(0)[0], "SIMHOST\\SIM1");
}

// The statement runs, then its answer is lost: closed instead, or held
// until the client cancels. The change stays; the journal says so.
TEST_F(FaultsTest, AnswerLostAfterTheStatementRan) {
  struct Case {
    Fault::Action action;
    const char* outcome;
  };
  for (const Case& k : {Case{Fault::Action::DropAfter, "answer-dropped"},
                        Case{Fault::Action::HangAfter, "answer-cancelled"}}) {
    SCOPED_TRACE(k.outcome);
    // Clearing first removes the previous iteration's fault, so only one fault is active at a
    // time.
    server_->faults().Clear();
    server_->faults().Add(Fault::Once("logins.create", k.action));
    OdbcClient c;
    ASSERT_TRUE(connect(c).ok);
    // The login name carries the outcome, so each iteration creates a login of its own.
    std::string name = std::string("lost_") + k.outcome;
    std::string stmt = "CREATE LOGIN [" + name + "] WITH PASSWORD = N'Pw-12345'";
    EXPECT_FALSE(c.Query(stmt, {}, nullptr, 1).ok);  // a hold is cancelled by the driver after 1 s
    EXPECT_EQ(outcomeOf(stmt), k.outcome);
    bool ran = false;
    // WithState checks the stored state directly: the login exists although the client saw only a
    // failure.
    server_->WithState([&](State& s) { ran = s.FindLogin(name) != nullptr; });
    EXPECT_TRUE(ran);
  }
}

TEST_F(FaultsTest, AFailedCommitAnswerKeepsTheCommit) {
  server_->faults().Add(Fault::Once("session.commit", Fault::Action::DropAfter));
  OdbcClient c;
  ASSERT_TRUE(connect(c).ok);
  ASSERT_TRUE(c.Query("BEGIN TRANSACTION").ok);
  ASSERT_TRUE(c.Query("CREATE LOGIN [kept] WITH PASSWORD = N'Pw-12345'").ok);
  // The COMMIT runs before its answer is dropped, so the dropped connection has nothing left to
  // roll back.
  EXPECT_FALSE(c.Query("COMMIT TRANSACTION").ok);
  EXPECT_EQ(outcomeOf("COMMIT TRANSACTION"), "answer-dropped");
  // The connection's end rolls nothing back: the work was committed.
  bool kept = false;
  server_->WithState([&](State& s) { kept = s.FindLogin("kept") != nullptr; });
  EXPECT_TRUE(kept);
}

TEST_F(FaultsTest, WaitHeldReturnsOnceARequestIsHeld) {
  server_->faults().Add(Fault::Once("core.servername", Fault::Action::Hang));
  OdbcClient c;
  ASSERT_TRUE(connect(c).ok);
  // The query runs on another thread because a hung request blocks its caller; Stop ends the held
  // request so that join returns.
  std::thread client([&] { (void)c.Query("SELECT @@SERVERNAME", {}, nullptr, 5); });
  EXPECT_TRUE(server_->faults().WaitHeld());
  server_->Stop();
  client.join();
}

// A stalled request is held until the test releases it, and then runs as
// usual; meanwhile nothing of it is on the journal.
TEST_F(FaultsTest, StallHoldsARequestUntilReleased) {
  server_->faults().Add(Fault::Once("core.servername", Fault::Action::Stall));
  OdbcClient c;
  ASSERT_TRUE(connect(c).ok);
  OdbcResult r;
  OdbcStatus st;
  // The 30 s timeout is far longer than the test takes, so the query can succeed once Release lets
  // it run.
  std::thread client([&] { st = c.Query("SELECT @@SERVERNAME", {}, &r, 30); });
  ASSERT_TRUE(server_->faults().WaitHeld());
  EXPECT_TRUE(server_->faults().Holding());
  // While the request is held, nothing of it is on the journal yet.
  EXPECT_EQ(outcomeOf("SELECT @@SERVERNAME"), "");
  server_->faults().Release();
  client.join();
  EXPECT_TRUE(st.ok) << st.All();
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], "SIMHOST\\SIM1");
  EXPECT_EQ(outcomeOf("SELECT @@SERVERNAME"), "ok");
  EXPECT_FALSE(server_->faults().Holding());
}

TEST_F(FaultsTest, LoginFault) {
  Fault f;
  f.recogniser = "login";
  f.number = 18470;
  f.message = "Login failed for user 'sa'. Reason: The account is disabled.";
  f.severity = 14;
  server_->faults().Add(f);
  OdbcClient c;
  // A fault on the login recogniser makes Connect itself fail.
  auto st = connect(c);
  EXPECT_FALSE(st.ok);
  EXPECT_TRUE(st.Has(18470, "The account is disabled.")) << st.All();
}

TEST_F(FaultsTest, HangingServerStopsCleanly) {
  Fault f;
  f.recogniser = "core.servername";
  f.action = Fault::Action::Hang;
  server_->faults().Add(f);
  OdbcClient c;
  ASSERT_TRUE(connect(c).ok);
  // The 300 ms sleep most likely lets the query reach its hang first; with a 20 s timeout, a quick
  // failure comes from Stop and not from the driver.
  std::thread stopper([&] {
    // Stop while the client waits (most likely); its query then ends
    // with an error well before its own time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    server_->Stop();
  });
  EXPECT_FALSE(c.Query("SELECT @@SERVERNAME", {}, nullptr, 20).ok);
  stopper.join();
}

}  // namespace
}  // namespace tessaro::sim::test
