// The session model through a real client (FreeTDS ODBC): the transaction
// count, the SET options and the current database a connection keeps from
// one batch to the next.

#include <gtest/gtest.h>

#include "sim/test/fixture.h"
#include "sim/test/odbc_client.h"

namespace tessaro::sim::test {
namespace {

class SessionModel : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = StartServer(DefaultState());
    ASSERT_NE(server_, nullptr);
    ASSERT_TRUE(client_.Connect(server_->port(), "sa", "Simulat0r!").ok);
  }
  // The single value a query answers, as text ("" on failure).
  std::string Scalar(const std::string& sql) {
    OdbcResult r;
    auto st = client_.Query(sql, {}, &r);
    EXPECT_TRUE(st.ok) << sql << ": " << st.All();
    return r.rows.size() == 1 && r.rows[0].size() == 1 ? r.rows[0][0].value_or("NULL") : "";
  }
  std::unique_ptr<Server> server_;
  OdbcClient client_;
};

TEST_F(SessionModel, TransactionCountFollowsBeginCommitAndRollback) {
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "0");
  ASSERT_TRUE(client_.Query("BEGIN TRANSACTION; BEGIN TRAN inner_one").ok);
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "2");
  ASSERT_TRUE(client_.Query("COMMIT").ok);
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "1");
  ASSERT_TRUE(client_.Query("BEGIN TRAN; ROLLBACK TRANSACTION").ok);  // a rollback ends every level
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "0");
  auto st = client_.Query("COMMIT TRANSACTION");
  EXPECT_TRUE(st.Has(3902, "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.")) << st.All();
  st = client_.Query("ROLLBACK");
  EXPECT_TRUE(st.Has(3903, "The ROLLBACK TRANSACTION request has no corresponding BEGIN TRANSACTION.")) << st.All();
  // The guarded form never fails, with or without a transaction.
  ASSERT_TRUE(client_.Query("IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION").ok);
  ASSERT_TRUE(client_.Query("BEGIN TRAN; IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION").ok);
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "0");
}

TEST_F(SessionModel, OptionsShowInTheirBits) {
  EXPECT_EQ(Scalar("SELECT @@OPTIONS"), "0");
  ASSERT_TRUE(client_.Query("SET XACT_ABORT ON; SET NOCOUNT ON").ok);
  EXPECT_EQ(Scalar("SELECT @@OPTIONS"), std::to_string(16384 + 512));
  ASSERT_TRUE(client_.Query("SET NOCOUNT OFF").ok);
  EXPECT_EQ(Scalar("SELECT @@OPTIONS"), "16384");
}

TEST_F(SessionModel, EverySessionStartsWithoutTransactionOrOptions) {
  ASSERT_TRUE(client_.Query("SET XACT_ABORT ON; BEGIN TRANSACTION").ok);
  OdbcClient other;
  ASSERT_TRUE(other.Connect(server_->port(), "sa", "Simulat0r!").ok);
  OdbcResult r;
  ASSERT_TRUE(other.Query("SELECT @@TRANCOUNT", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0).at(0), "0");
  ASSERT_TRUE(other.Query("SELECT @@OPTIONS", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0).at(0), "0");
}

// A statement that fails in a transaction: with XACT_ABORT ON, or in a TRY
// block whose CATCH rolls back and raises the error again, the transaction
// is rolled back and nothing of it stays; the client gets the error. Without
// either the transaction stays open. A TRY block with another CATCH is not
// taken.
TEST_F(SessionModel, AFailedStatementRollsBackItsTransactionWithXactAbortOrInTheTryBlock) {
  const std::string kTry = "SET XACT_ABORT ON;\nBEGIN TRY\nBEGIN TRANSACTION;\n";
  const std::string kCatch =
      "\nCOMMIT TRANSACTION;\nEND TRY\nBEGIN CATCH\nIF @@TRANCOUNT > 0 ROLLBACK TRANSACTION;\nTHROW;\nEND CATCH;";
  auto create = [](const std::string& name) { return "CREATE LOGIN [" + name + "] WITH PASSWORD = N'Pa55word!x';"; };
  struct Case {
    std::string login;  // created first, then created again where the batch fails
    std::string batch;
    bool refused;       // the second CREATE answers "already exists"
    bool kept;          // the login is there afterwards
    int trancount;      // afterwards
  } cases[] = {
      {"t1", kTry + create("t1") + "\n" + create("t1b") + kCatch, false, true, 0},
      {"t2", kTry + create("t2") + "\n" + create("t2") + kCatch, true, false, 0},
      {"t3", "SET XACT_ABORT ON; BEGIN TRANSACTION; " + create("t3") + " " + create("t3"), true, false, 0},
      {"t4", "BEGIN TRANSACTION; " + create("t4") + " " + create("t4"), true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.batch);
    OdbcClient client;
    ASSERT_TRUE(client.Connect(server_->port(), "sa", "Simulat0r!").ok);
    auto st = client.Query(c.batch);
    EXPECT_EQ(st.ok, !c.refused) << st.All();
    if (c.refused) {
      EXPECT_TRUE(st.Has(15025, "The server principal '" + c.login + "' already exists.")) << st.All();
    }
    OdbcResult r;
    ASSERT_TRUE(client.Query("SELECT @@TRANCOUNT", {}, &r).ok);
    EXPECT_EQ(r.rows.at(0).at(0), std::to_string(c.trancount));
    server_->WithState([&](State& s) { EXPECT_EQ(s.FindLogin(c.login) != nullptr, c.kept); });
  }
  // A TRY block with another CATCH is not taken: nothing of it runs.
  auto st = client_.Query("BEGIN TRY\nBEGIN TRANSACTION;\n" + create("t5") +
                          "\nCOMMIT TRANSACTION;\nEND TRY\nBEGIN CATCH\nSELECT 1;\nEND CATCH;");
  EXPECT_FALSE(st.ok);
  server_->WithState([&](State& s) { EXPECT_EQ(s.FindLogin("t5"), nullptr); });
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "0");
  // A release before THROW (SQL Server 2008 R2) does not parse the batch:
  // nothing of it runs.
  server_->WithState([](State& s) { s.doc()["properties"]["product_version"] = "10.50.6000.34"; });
  st = client_.Query(kTry + create("t6") + kCatch);
  EXPECT_TRUE(st.Has(102, "Incorrect syntax near 'THROW'.")) << st.All();
  server_->WithState([&](State& s) { EXPECT_EQ(s.FindLogin("t6"), nullptr); });
  EXPECT_EQ(Scalar("SELECT @@TRANCOUNT"), "0");
}

// Each connection has its own current database: USE moves only its own
// session, within a batch too, and the database readers answer for it.
TEST_F(SessionModel, UseMovesOnlyItsOwnSession) {
  server_->WithState([](State& s) {
    s.FindDatabase("Sales")->operator[]("users") = Json::array({{{"name", "clerk"}, {"type", "sql"}}});
  });
  OdbcClient other;
  ASSERT_TRUE(other.Connect(server_->port(), "sa", "Simulat0r!").ok);
  auto clerk = [](OdbcClient& c) {
    OdbcResult r;
    auto st = c.Query("SELECT name FROM sys.database_principals WHERE name = 'clerk'", {}, &r);
    EXPECT_TRUE(st.ok) << st.All();
    return r.rows.size();
  };
  ASSERT_TRUE(client_.Query("USE [Sales]").ok);
  EXPECT_EQ(Scalar("SELECT DB_NAME()"), "Sales");
  EXPECT_EQ(clerk(client_), 1u);
  OdbcResult r;
  ASSERT_TRUE(other.Query("SELECT DB_NAME()", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0).at(0), "master");
  EXPECT_EQ(clerk(other), 0u);
  // A batch that goes to a database and back reads there and ends where
  // it began.
  ASSERT_TRUE(other.Query("USE [Sales]; SELECT name FROM sys.database_principals WHERE name = 'clerk'; USE [master]", {},
                          &r).ok);
  EXPECT_EQ(r.rows.size(), 1u);
  ASSERT_TRUE(other.Query("SELECT DB_NAME()", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0).at(0), "master");
  EXPECT_EQ(Scalar("SELECT DB_NAME()"), "Sales");
  // An offline database is refused, and the session stays where it was.
  auto st = other.Query("USE [Legacy]");
  EXPECT_TRUE(st.Has(942, "Database 'Legacy' cannot be opened because it is offline.")) << st.All();
  ASSERT_TRUE(other.Query("SELECT DB_NAME()", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0).at(0), "master");
}

// Azure SQL Database connects to one database: USE of another is refused
// and the session stays; USE of its own database is taken. The same USE is
// taken on other editions.
TEST(SessionModelAzure, UseOfAnotherDatabaseIsRefused) {
  for (int edition : {5, 3, 8}) {
    State st = DefaultState();
    st.doc()["properties"]["engine_edition"] = edition;
    auto server = StartServer(std::move(st));
    ASSERT_NE(server, nullptr);
    OdbcClient c;
    ASSERT_TRUE(c.Connect(server->port(), "sa", "Simulat0r!", "Sales").ok);
    EXPECT_TRUE(c.Query("USE [Sales]").ok) << edition;
    EXPECT_TRUE(c.Query("USE [sales]").ok) << edition;
    auto refused = c.Query("USE [master]");
    if (edition == 5) {
      EXPECT_TRUE(refused.Has(40508, "USE statement is not supported to switch between databases. Use a new connection "
                                      "to connect to a different database."))
          << refused.All();
    } else {
      EXPECT_TRUE(refused.ok) << edition << ": " << refused.All();
    }
    OdbcResult r;
    ASSERT_TRUE(c.Query("SELECT DB_NAME()", {}, &r).ok);
    EXPECT_EQ(r.rows.at(0).at(0), edition == 5 ? "Sales" : "master") << edition;
  }
}

}  // namespace
}  // namespace tessaro::sim::test
