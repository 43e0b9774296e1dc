/*
 * Exercises the connection pool against a simulated SQL Server that each test starts fresh.
 * PoolTest::SetUp starts the server, URL points a connection string at its port, and MakePool
 * turns that string into a pool. Each test drives the pool through Query, Exec, Acquire or the
 * Get/Select helpers, then checks what came back. It also checks the server's journal of what
 * actually arrived, read through Statements. Comparing journal entries' connection field is how
 * the tests tell reuse from reconnection, and GetStats counters (open, waiting, waits) show the
 * pool's own bookkeeping.
 */
#include "ormo/lake/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/utf8.h"
#include "ormo/lake/scan.h"
#include "ormo/lake/shapes.h"
#include "sim/test/fixture.h"

namespace tessaro::ormo::lake {
namespace {

using testing::RegisterTestShapes;
// Passes RegisterTestShapes to SIM_RECOGNISERS, registering the test shapes that supply the test.*
// tables queried below.
SIM_RECOGNISERS(RegisterTestShapes);

class PoolTest : public ::testing::Test {
 protected:
  // Each test gets its own server built from the default state, so journal entries and faults
  // never carry over from another test. ASSERT_NE stops the test here, before server_ is used, if
  // the start failed.
  void SetUp() override {
    server_ = sim::test::StartServer(sim::test::DefaultState());
    ASSERT_NE(server_, nullptr);
  }
  // Uses the running server's real port, so tests never hard-code it. The database and password
  // defaults suit most tests, while FailuresCarryTheServerMessage passes a wrong password and
  // MakePool passes other databases.
  std::string URL(std::string_view database = "master", std::string_view password = "Simulat0r%21") const {
    return base::Sprintf("sqlserver://sa:%s@127.0.0.1:%d?app+name=pooltest&connect+timeout=10&database=%s", password,
                         server_->port(), database);
  }
  // Pool::New only builds the pool; as MakingAPoolConnectsNothing checks, nothing connects until
  // first use. EXPECT_TRUE is used because ASSERT macros need a function returning void.
  std::shared_ptr<Pool> MakePool(std::string_view database = "master") const {
    auto p = Pool::New(URL(database));
    EXPECT_TRUE(p) << p.error().Message();
    return *p;
  }
  // Returns every journal entry whose text, trimmed of surrounding whitespace, equals text
  // exactly, in journal order. For example, "SET NOCOUNT ON" matches a batch of only that text,
  // not a longer batch containing it. Tests then compare the hits' count, connection, kind,
  // database or params.
  std::vector<sim::JournalEntry> Statements(std::string_view text) const {
    std::vector<sim::JournalEntry> out;
    for (auto& e : server_->journal().Entries()) {
      if (base::TrimSpace(e.text) == text) out.push_back(e);
    }
    return out;
  }
  // Owned per test; tests read its journal and add faults to it directly.
  std::unique_ptr<sim::Server> server_;
};

// Creating a pool must be lazy: zero open connections and an empty journal.
TEST_F(PoolTest, MakingAPoolConnectsNothing) {
  auto pool = MakePool();
  EXPECT_EQ(pool->GetStats().open, 0);
  EXPECT_TRUE(server_->journal().Entries().empty());
}

// Reads a row holding one value of each column type in test.typed, checking each converted Value,
// then a second row. For example, the money column arrives as a Decimal with four decimal places,
// "12.5000", and job_id arrives as upper-case text.
TEST_F(PoolTest, ValuesComeBackTyped) {
  auto pool = MakePool();
  auto rows = pool->Query("SELECT * FROM test.typed");
  ASSERT_TRUE(rows) << rows.error().Message();
  EXPECT_EQ(rows->Columns(), (std::vector<std::string>{"tiny", "small", "int", "big", "flag", "money", "ratio", "name",
                                                       "code", "sid", "created", "job_id"}));
  ASSERT_TRUE(rows->Next()) << rows->Err().Message();
  const auto& r = rows->Row();
  EXPECT_EQ(r[0], Value(200));
  EXPECT_EQ(r[1], Value(-30000));
  EXPECT_EQ(r[2], Value(-2000000000));
  EXPECT_EQ(r[3], Value(std::int64_t{9000000000000000000}));
  EXPECT_EQ(r[4], Value(true));
  EXPECT_EQ(r[5], Value(Decimal{"12.5000"}));
  EXPECT_EQ(r[6], Value(0.25));
  EXPECT_EQ(r[7], Value("Zoë"));
  EXPECT_EQ(r[8], Value("AB"));
  EXPECT_EQ(r[9], Value(Bytes{0x01, 0x05, 0x00, 0xff}));
  using namespace std::chrono;
  EXPECT_EQ(r[10], Value(DateTime(sys_days(2024y / May / 1) + 12h + 30min)));
  EXPECT_EQ(r[11], Value("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
  ASSERT_TRUE(rows->Next());
  // The second row is NULL in every column.
  for (const Value& v : rows->Row()) EXPECT_TRUE(v.is_null());
  EXPECT_FALSE(rows->Next());
  EXPECT_FALSE(rows->Err());
  // Err and Close return an error value that is false on success.
  EXPECT_FALSE(rows->Close());
}

// Passing arguments makes the pool send an rpc call to sp_executesql instead of a plain batch. The
// same text sent by Select and then by Get appears twice in the journal.
TEST_F(PoolTest, ArgumentsGoAsParameterisedRequest) {
  auto pool = MakePool();
  std::int64_t n = 0;
  std::vector<std::int64_t> all;
  ASSERT_FALSE(Select(*pool, all, "SELECT [v] FROM test.numbers WHERE [v] <= @top", {Named("top", 4)}));
  EXPECT_EQ(all, (std::vector<std::int64_t>{1, 2, 3, 4}));
  // The argument name may be given with or without its leading "@". With top=2 the query yields 1
  // and 2, and Get keeps only the first row, so n is 1.
  ASSERT_FALSE(Get(*pool, n, "SELECT [v] FROM test.numbers WHERE [v] <= @top", {Named("@top", 2)}));
  EXPECT_EQ(n, 1);
  auto rpc = Statements("SELECT [v] FROM test.numbers WHERE [v] <= @top");
  ASSERT_EQ(rpc.size(), 2u);
  EXPECT_EQ(rpc[0].kind, "rpc");
  EXPECT_EQ(rpc[0].procedure, "sp_executesql");
  // A record with one field, echo; the query below also returns [db], which has no field.
  struct Echo {
    std::string echo;
    void Columns(Fields& f) { f.Add("echo", echo); }
  } e;
  EXPECT_TRUE(Get(*pool, e, "SELECT N'plain' AS [echo], DB_NAME() AS [db]"));  // strict: [db] has no field
  // With Mapping::Lenient the unmatched [db] column is skipped and echo is still filled.
  ASSERT_FALSE(Get(*pool, e, "SELECT N'plain' AS [echo], DB_NAME() AS [db]", {}, Mapping::Lenient));
  EXPECT_EQ(e.echo, "plain");
  // With no arguments the statement went as a plain batch; at(1) is the second, lenient send.
  EXPECT_EQ(Statements("SELECT N'plain' AS [echo], DB_NAME() AS [db]").at(1).kind, "batch");
}

// Get on an empty result returns an error that base::Is matches to ErrNoRows, with that error's
// message unchanged, so callers can tell "no row" from a failure.
TEST_F(PoolTest, NoRowsIsTheDistinctError) {
  auto pool = MakePool();
  std::int64_t n = 0;
  base::Error err = Get(*pool, n, "SELECT [v] FROM test.numbers WHERE [v] <= @top", {Named("top", 0)});
  EXPECT_TRUE(base::Is(err, ErrNoRows));
  EXPECT_EQ(err.Message(), ErrNoRows.Message());
}

// Compares all 10000 characters against testing::LongText(10000).
TEST_F(PoolTest, LongTextArrivesWhole) {
  auto pool = MakePool();
  std::string big;
  ASSERT_FALSE(Get(*pool, big, "SELECT [big] FROM test.long_text WHERE [len] = @len", {Named("len", 10000)}));
  EXPECT_EQ(big, testing::LongText(10000));
}

// Text mixing accented Latin, Greek, Japanese, a character beyond the Basic Multilingual Plane and
// typographic quotes goes as positional argument @p1 and must come back byte-identical. The
// journal shows the server received that same text.
TEST_F(PoolTest, NonASCIITextRoundTrips) {
  auto pool = MakePool();
  const std::string text = "grüße Ωμέγα 日本語 𝄞 ‘quotes’";
  auto rows = pool->Query("SELECT @p1 AS [echo], DB_NAME() AS [db]", {Value(text)});
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->Row()[0], Value(text));
  rows->Close();
  auto sent = Statements("SELECT @p1 AS [echo], DB_NAME() AS [db]");
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].params.size(), 2u);  // the declaration, then the value
  EXPECT_EQ(sent[0].params[1].value.AsText(), text);
}

// With the limit at two, a third Acquire must block until a lease is released. The loop polls
// every millisecond, up to 30000 times, so the release cannot happen before the third thread is
// really waiting.
TEST_F(PoolTest, ThirdAcquireWaitsWhileTwoAreOpen) {
  auto pool = MakePool();
  pool->SetMaxOpenConns(2);
  auto a = pool->Acquire();
  auto b = pool->Acquire();
  ASSERT_TRUE(a && b);
  std::atomic<bool> got{false};
  std::thread third([&] {
    auto c = pool->Acquire();
    got = static_cast<bool>(c);
  });
  // Wait (at most half a minute) until the third caller is blocked in the pool.
  for (int i = 0; i < 30000 && pool->GetStats().waiting == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(pool->GetStats().waiting, 1);
  EXPECT_EQ(pool->GetStats().open, 2);
  // Releasing a frees a slot under the limit, which unblocks the third thread, so join returns.
  a->Release();
  third.join();
  EXPECT_TRUE(got);
  // Exactly one Acquire had to wait.
  EXPECT_EQ(pool->GetStats().waits, 1);
  // Only the limit is checked, not which connection the third caller received.
  EXPECT_LE(pool->GetStats().open, 2);
}

// Two Execs with nothing session-changing in between run on one connection, as the journal's
// matching connection fields show.
TEST_F(PoolTest, ConnectionIsReusedWhileHealthy) {
  auto pool = MakePool();
  ASSERT_FALSE(pool->Exec("SELECT DB_NAME()"));
  ASSERT_FALSE(pool->Exec("SELECT DB_NAME()"));
  auto sent = Statements("SELECT DB_NAME()");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].connection, sent[1].connection);
  EXPECT_EQ(pool->GetStats().open, 1);
}

// With a one-nanosecond lifetime every connection is already too old when it comes back, so
// release closes it (open is 0). The next Exec must then open a new connection.
TEST_F(PoolTest, OldConnectionIsClosedOnRelease) {
  auto pool = MakePool();
  pool->SetConnMaxLifetime(std::chrono::nanoseconds(1));
  ASSERT_FALSE(pool->Exec("SELECT DB_NAME()"));
  EXPECT_EQ(pool->GetStats().open, 0);
  ASSERT_FALSE(pool->Exec("SELECT DB_NAME()"));
  auto sent = Statements("SELECT DB_NAME()");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent[0].connection, sent[1].connection);
}

// The fault drops the transport once, on the first statement matched by core.servername, so that
// Exec fails and the broken connection is not kept. The retry opens a fresh connection and
// succeeds because times was 1.
TEST_F(PoolTest, TransportFailureDiscardsTheConnection) {
  auto pool = MakePool();
  ASSERT_FALSE(pool->Exec("SELECT DB_NAME()"));
  sim::Fault drop;
  drop.recogniser = "core.servername";
  drop.action = sim::Fault::Action::Drop;
  drop.times = 1;
  server_->faults().Add(drop);
  EXPECT_TRUE(pool->Exec("SELECT @@SERVERNAME"));
  EXPECT_EQ(pool->GetStats().open, 0);
  std::string name;
  ASSERT_FALSE(Get(*pool, name, "SELECT @@SERVERNAME"));
  EXPECT_EQ(name, "SIMHOST\\SIM1");
}

// After USE [msdb] the connection is left in msdb. The pool issues USE [master] on it once,
// recorded as run while in msdb, so the next query sees master.
TEST_F(PoolTest, ConnectionInAnotherDatabaseIsBroughtBack) {
  auto pool = MakePool("master");
  ASSERT_FALSE(pool->Exec("USE [msdb]"));
  std::string db;
  ASSERT_FALSE(Get(*pool, db, "SELECT DB_NAME()"));
  EXPECT_EQ(db, "master");
  auto use = Statements("USE [master]");
  ASSERT_EQ(use.size(), 1u);
  EXPECT_EQ(use[0].database, "msdb");
}

// The next user gets the same connection, with no open transaction and neither option set. So the
// pool reset the session instead of replacing the connection.
TEST_F(PoolTest, NextUserOfAConnectionStartsClean) {
  auto pool = MakePool();
  std::int64_t count = -1, options = -1;
  {
    // Within one use the session keeps what its statements set...
    auto lease = pool->Acquire();
    ASSERT_TRUE(lease) << lease.error().Message();
    // Statements on one lease share its connection, so @@TRANCOUNT below sees the transaction just
    // begun.
    ASSERT_FALSE((*lease)->Exec("SET XACT_ABORT ON; SET NOCOUNT ON; BEGIN TRANSACTION", {}));
    ASSERT_FALSE((*lease)->Start("SELECT @@TRANCOUNT", {}));
    std::vector<Value> row;
    // value_or(false) turns a fetch error into "no row", which fails the assertion.
    ASSERT_TRUE((*lease)->Fetch(row).value_or(false));
    EXPECT_EQ(row.at(0), Value(1));
    ASSERT_FALSE((*lease)->Finish());
  }
  // ...and the next user of the same connection finds none of it.
  ASSERT_FALSE(Get(*pool, count, "SELECT @@TRANCOUNT"));
  ASSERT_FALSE(Get(*pool, options, "SELECT @@OPTIONS"));
  EXPECT_EQ(count, 0);
  // Masks the two @@OPTIONS bits the message names; both must be clear.
  EXPECT_EQ(options & (16384 | 512), 0) << "XACT_ABORT or NOCOUNT still on";
  auto first = Statements("BEGIN TRANSACTION");
  auto later = Statements("SELECT @@OPTIONS");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(first[0].connection, later[0].connection);
  EXPECT_EQ(pool->GetStats().open, 1);
}

// The reset batch follows only a statement that may have changed the session. A parameterised
// query and a plain SELECT trigger none. SET NOCOUNT ON triggers exactly one, on its own
// connection, and that connection stays open.
TEST_F(PoolTest, OnlyAConnectionThatMayHaveChangedItsSessionIsReset) {
  constexpr std::string_view kReset = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION";  // the reset batch's first statement
  auto pool = MakePool();
  std::int64_t n = 0;
  // A query, parameterised or not, leaves its connection as it was.
  ASSERT_FALSE(Get(*pool, n, "SELECT [v] FROM test.numbers WHERE [v] <= @top", {Named("top", 1)}));
  ASSERT_FALSE(pool->Exec("SELECT DB_NAME()"));
  EXPECT_TRUE(Statements(kReset).empty());
  // A statement that may change the session is followed by the reset, once.
  ASSERT_FALSE(pool->Exec("SET NOCOUNT ON"));
  ASSERT_FALSE(pool->Exec("SELECT DB_NAME()"));
  auto resets = Statements(kReset);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].connection, Statements("SET NOCOUNT ON").at(0).connection);
  EXPECT_EQ(pool->GetStats().open, 1);
}

// A query in another database runs on the pool's connection switched
// there by USE and back in one batch: a plain query needs no reset after
// it, one that sets something is reset, and one whose switch failed stays
// where it was.
TEST_F(PoolTest, QueryInAnotherDatabaseComesBackWithoutAReset) {
  constexpr std::string_view kReset = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION";
  auto pool = MakePool();
  // Returns the single value read, or "error: " plus the message, so success and failure both
  // compare as strings.
  auto dbName = [&](std::string_view database, std::string_view query, const Args& args = {}) {
    auto rows = pool->QueryIn(database, query, args);
    std::string db;
    base::Error err = rows ? GetRow(*rows, db) : rows.error();
    return err ? "error: " + err.Message() : db;
  };
  EXPECT_EQ(dbName("msdb", "SELECT DB_NAME()"), "msdb");
  // A trailing line comment, or a semicolon followed by spaces, must not break the batch the query
  // runs in.
  EXPECT_EQ(dbName("Sales", "SELECT DB_NAME() -- a comment to the end of the line"), "Sales");
  EXPECT_EQ(dbName("Sales", "SELECT DB_NAME();  "), "Sales");
  std::int64_t n = 0;
  auto rows = pool->QueryIn("Sales", "SELECT [v] FROM test.numbers WHERE [v] <= @top", {Named("top", 1)});
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_FALSE(GetRow(*rows, n));
  EXPECT_TRUE(Statements(kReset).empty());
  // Four queries have switched successfully so far (msdb, then Sales three times), and each came
  // back with its own USE [master].
  EXPECT_EQ(Statements("USE [master]").size(), 4u);
  // The switch into Legacy fails, so the query returns an error instead of a name.
  EXPECT_TRUE(dbName("Legacy", "SELECT DB_NAME()").starts_with("error: ")) << "an offline database";
  // A query that sets XACT_ABORT still answers from Sales, but it now brings the one reset.
  EXPECT_EQ(dbName("Sales", "SET XACT_ABORT ON; SELECT DB_NAME()"), "Sales");
  EXPECT_EQ(Statements(kReset).size(), 1u);
  std::string db;
  // Afterwards the single pooled connection answers from master.
  ASSERT_FALSE(Get(*pool, db, "SELECT DB_NAME()"));
  EXPECT_EQ(db, "master");
  EXPECT_EQ(pool->GetStats().open, 1);
}

// The reset's rollback is made to fail once with error 3930. The pool then closes that connection
// instead of keeping it, so the next Exec runs on a different one.
TEST_F(PoolTest, ConnectionThatCannotBeResetIsClosed) {
  auto pool = MakePool();
  sim::Fault fail;
  fail.recogniser = "session.rollback_open";
  fail.number = 3930;
  fail.message = "The current transaction cannot be committed and cannot support operations that write to the log file.";
  fail.times = 1;
  server_->faults().Add(fail);
  ASSERT_FALSE(pool->Exec("BEGIN TRANSACTION"));
  EXPECT_EQ(pool->GetStats().open, 0);
  ASSERT_FALSE(pool->Exec("SELECT DB_NAME()"));
  EXPECT_NE(Statements("BEGIN TRANSACTION").at(0).connection, Statements("SELECT DB_NAME()").at(0).connection);
}

// AfterUse::Discard keeps the connection open while rows are read, then closes it instead of
// pooling it when the rows are closed.
TEST_F(PoolTest, DiscardedConnectionIsNotReused) {
  auto pool = MakePool();
  auto rows = pool->Query("SELECT DB_NAME()", {}, AfterUse::Discard);
  ASSERT_TRUE(rows);
  EXPECT_EQ(pool->GetStats().open, 1);
  rows->Close();
  EXPECT_EQ(pool->GetStats().open, 0);
}

// A login failure reads "connect host,port: " followed by the server's message, and leaves nothing
// open. A server error on a statement, whether sent as a batch or as a parameterised call, carries
// the server's text and leaves the connection pooled.
TEST_F(PoolTest, FailuresCarryTheServerMessage) {
  auto bad = Pool::New(URL("master", "wrong"));
  ASSERT_TRUE(bad);
  base::Error err = (*bad)->Exec("SELECT DB_NAME()");
  // The address tried, then the server's own words.
  EXPECT_EQ(err.Message(), base::Sprintf("connect 127.0.0.1,%d: Login failed for user 'sa'.", server_->port()));
  EXPECT_EQ((*bad)->GetStats().open, 0);
  auto pool = MakePool();
  err = pool->Exec("SELECT nothing_known");
  EXPECT_NE(err.Message().find("unrecognised statement"), std::string::npos) << err.Message();
  err = pool->Exec("SELECT nothing_known WHERE 1 = @p1", {Value(1)});
  EXPECT_NE(err.Message().find("unrecognised statement"), std::string::npos) << err.Message();
  EXPECT_EQ(pool->GetStats().open, 1);  // a server error leaves the connection usable
}

// An unresolvable host is reported with the port that was tried: the one given, or 1433 when none
// is.
TEST_F(PoolTest, AnUnknownHostIsNamedWithThePortTried) {
  const std::pair<const char*, const char*> cases[] = {
      {"nosuch.invalid:1500", "connect nosuch.invalid,1500: "},
      {"nosuch.invalid", "connect nosuch.invalid,1433: "},  // the port the driver tries by default
  };
  for (const auto& [address, place] : cases) {
    auto bad = Pool::New(base::Sprintf("sqlserver://sa:x@%s?connect+timeout=5", address));
    ASSERT_TRUE(bad) << bad.error().Message();
    std::string err = (*bad)->Exec("SELECT DB_NAME()").Message();
    EXPECT_TRUE(err.starts_with(place)) << err;
    EXPECT_NE(err.find("Unable to connect to data source"), std::string::npos) << err;
  }
}

// Nothing listens at the port: the error says so in SQL Server's terms,
// and the driver's words (which name a product of its own) only under
// --debug.
TEST_F(PoolTest, AnAddressWhereNothingAnswersIsSaidInWords) {
  auto bad = Pool::New("sqlserver://sa:x@127.0.0.1:1?connect+timeout=5");
  ASSERT_TRUE(bad) << bad.error().Message();
  // The whole message is compared, so nothing of the driver's own wording may appear in it.
  std::string err = (*bad)->Exec("SELECT DB_NAME()").Message();
  EXPECT_EQ(err, "connect 127.0.0.1,1: no SQL Server could be reached at 127.0.0.1 port 1 (nothing answers there, or "
                 "the connection was refused)");
}

// After Close, new work fails with ErrPoolClosed. Rows already handed out still works until its
// own Close.
TEST_F(PoolTest, ClosedPoolRefusesWork) {
  auto pool = MakePool();
  ASSERT_FALSE(pool->Exec("SELECT DB_NAME()"));
  auto rows = pool->Query("SELECT DB_NAME()");
  ASSERT_TRUE(rows);
  ASSERT_FALSE(pool->Close());
  EXPECT_TRUE(base::Is(pool->Exec("SELECT DB_NAME()"), ErrPoolClosed));
  rows->Close();  // the connection in use closes when it comes back
  EXPECT_EQ(pool->GetStats().open, 0);
}

}  // namespace
}  // namespace tessaro::ormo::lake
