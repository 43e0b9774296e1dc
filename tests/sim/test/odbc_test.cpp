// The simulator through the FreeTDS ODBC driver.

#include <gtest/gtest.h>

#include "sim/test/fixture.h"
#include "sim/test/odbc_client.h"

namespace tessaro::sim::test {
namespace {

// The password the sa login is expected to accept; the failure cases repeat it as a literal.
constexpr const char* kPassword = "Simulat0r!";

class OdbcTest : public ::testing::Test {
 protected:
  // Each test starts its own server from DefaultState with the fixture's registry; the ASSERT ends
  // the test at once when no server starts.
  void SetUp() override {
    Options o;
    o.registry = &registry_;
    server_ = StartServer(DefaultState(), o);
    ASSERT_NE(server_, nullptr);
  }
  int port() const { return server_->port(); }

  // Declared before server_, so it is built first and destroyed last; the server receives its
  // address in SetUp.
  Registry registry_ = TestRegistry();
  std::unique_ptr<Server> server_;
};

TEST_F(OdbcTest, LogsInAndAnswersServerName) {
  OdbcClient c;
  auto st = c.Connect(port(), "sa", kPassword);
  ASSERT_TRUE(st.ok) << st.message();
  OdbcResult r;
  // The answer joins machine and instance with a backslash, which the C++ literal below doubles.
  st = c.Query("SELECT @@SERVERNAME", {}, &r);
  ASSERT_TRUE(st.ok) << st.message();
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], "SIMHOST\\SIM1");
}

TEST_F(OdbcTest, AnswersThePropertiesQuery) {
  OdbcClient c;
  ASSERT_TRUE(c.Connect(port(), "sa", kPassword).ok);
  OdbcResult r;
  auto st = c.Query(kProperties,
      {}, &r);
  ASSERT_TRUE(st.ok) << st.message();
  // Both the names and the order of the columns must match, since vectors compare element by
  // element.
  std::vector<std::string> want_cols = {"InstanceName", "ComputerName", "InstanceOnly", "OriginalLogin",
                                        "DefaultDomain", "SysAdmin",     "EditionID",    "DBName",
                                        "DBOwner",      "EngineEdition", "ProductVersion", "Collation"};
  EXPECT_EQ(r.columns, want_cols);
  ASSERT_EQ(r.rows.size(), 1u);
  // Every value arrives as text, so the SysAdmin flag is "1" and EngineEdition is "3".
  std::vector<std::optional<std::string>> want = {"SIMHOST\\SIM1", "SIMHOST", "SIM1", "sa",     "SIMDOM", "1",
                                                  "-2117995310",  "master",  "1",    "3", "16.0.4135.4", "SQL_Latin1_General_CP1_CI_AS"};
  EXPECT_EQ(r.rows[0], want);
}

TEST_F(OdbcTest, PropertiesOfALoginThatIsNotSysadmin) {
  OdbcClient c;
  // A login other than sa connects without naming a database.
  ASSERT_TRUE(c.Connect(port(), "app_reader", "Reader#2024").ok);
  OdbcResult r;
  ASSERT_TRUE(c.Query("SELECT DB_NAME()", {}, &r).ok);
  EXPECT_EQ(r.rows.at(0)[0], "Sales");  // the login's default database
}

TEST_F(OdbcTest, ParameterisedQueryGoesThroughExecuteSQL) {
  OdbcClient c;
  ASSERT_TRUE(c.Connect(port(), "sa", kPassword).ok);
  // Emptied after the login, so the last entry belongs to this query.
  server_->journal().Clear();
  OdbcResult r;
  // The non-ASCII text checks that UTF-8 survives the round trip through the driver; the journal
  // checks below show that it arrived as an RPC to sp_executesql.
  auto st = c.Query("SELECT ? AS echo, DB_NAME() AS db", {OdbcParam::Text("grüße")}, &r);
  ASSERT_TRUE(st.ok) << st.message();
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][0], "grüße");
  auto j = server_->journal().Entries();
  ASSERT_FALSE(j.empty());
  const auto& e = j.back();
  EXPECT_EQ(e.kind, "rpc");
  EXPECT_EQ(e.procedure, "sp_executesql");
  EXPECT_EQ(e.recogniser, "test.echo");
  // The call ran in master, because no database was named at connect.
  EXPECT_EQ(e.database, "master");
  bool found = false;
  // The parameter must appear among the call's parameters with its decoded value.
  for (const auto& p : e.params)
    if (p.value == Value::Text("grüße")) found = true;
  EXPECT_TRUE(found);
}

TEST_F(OdbcTest, UseInsideExecuteSQLLastsOnlyForTheCall) {
  OdbcClient c;
  ASSERT_TRUE(c.Connect(port(), "sa", kPassword).ok);
  OdbcResult r;
  // The USE runs inside the sp_executesql call: DB_NAME() in the same call sees Sales, while the
  // next request sees master again.
  ASSERT_TRUE(c.Query("USE Sales; SELECT ? AS echo, DB_NAME() AS db", {OdbcParam::Text("x")}, &r).ok);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0][1], "Sales");
  OdbcResult after;
  ASSERT_TRUE(c.Query("SELECT DB_NAME()", {}, &after).ok);
  EXPECT_EQ(after.rows.at(0)[0], "master");
  // A USE in a plain batch lasts.
  ASSERT_TRUE(c.Query("USE [Sales]").ok);
  OdbcResult moved;
  ASSERT_TRUE(c.Query("SELECT DB_NAME()", {}, &moved).ok);
  EXPECT_EQ(moved.rows.at(0)[0], "Sales");
}

// One failing case: when sql is null, Connect itself must fail; otherwise Connect must succeed and
// the query must fail. An empty database names none.
struct FailureCase {
  const char* name;
  const char* user;
  const char* password;
  const char* database;
  const char* sql;  // run after connecting when set
  int native;
  // A substring of the expected error's message, checked together with native by Has.
  const char* message;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class OdbcFailureTest : public OdbcTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(OdbcFailureTest, ReportsTheServerError) {
  const auto& tc = GetParam();
  OdbcClient c;
  auto st = c.Connect(port(), tc.user, tc.password, tc.database);
  if (tc.sql) {
    ASSERT_TRUE(st.ok) << st.message();
    st = c.Query(tc.sql);
  }
  EXPECT_FALSE(st.ok);
  // On failure, every diagnostic record is printed.
  EXPECT_TRUE(st.Has(tc.native, tc.message)) << st.All();
}

// The lambda names each instance after its case, so the names must be distinct and valid in a test
// name.
INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcFailureTest,
    ::testing::Values(
        FailureCase{"WrongPassword", "sa", "wrong", "", nullptr, 18456, "Login failed for user 'sa'."},
        FailureCase{"UnknownLogin", "nobody", "x", "", nullptr, 18456, "Login failed for user 'nobody'."},
        FailureCase{"MissingDatabase", "sa", "Simulat0r!", "NoSuchDB", nullptr, 4060,
                    "Cannot open database \"NoSuchDB\" requested by the login."},
        FailureCase{"UnknownStatement", "sa", "Simulat0r!", "", "SELECT 42 FROM nowhere", 50000,
                    "unrecognised statement: SELECT 42 FROM nowhere"},
        FailureCase{"UseMissingDatabase", "sa", "Simulat0r!", "", "USE [Gone]", 911,
                    "Database 'Gone' does not exist."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OdbcTest, JournalRecordsEachRequestWithItsDatabase) {
  {
    // The client lives in a block, so its connection closes before the journal is read.
    OdbcClient c;
    ASSERT_TRUE(c.Connect(port(), "sa", kPassword, "msdb").ok);
    ASSERT_TRUE(c.Query("SELECT @@SERVERNAME").ok);
    ASSERT_FALSE(c.Query("SELECT nothing").ok);
  }
  auto j = server_->journal().Entries();
  // Returns the first entry whose text matches exactly, as a pointer into j, which must outlive
  // it.
  auto find = [&](const std::string& text) -> const JournalEntry* {
    for (const auto& e : j)
      if (e.text == text) return &e;
    return nullptr;
  };
  ASSERT_FALSE(j.empty());
  // The login comes first and records the database requested at connect.
  EXPECT_EQ(j.front().kind, "login");
  EXPECT_EQ(j.front().login, "sa");
  EXPECT_EQ(j.front().database, "msdb");
  const auto* ok = find("SELECT @@SERVERNAME");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->database, "msdb");
  EXPECT_EQ(ok->outcome, "ok");
  EXPECT_EQ(ok->recogniser, "core.servername");
  const auto* bad = find("SELECT nothing");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->outcome, "error");
  // A statement no recogniser takes fails with error 50000, as in UnknownStatement.
  EXPECT_EQ(bad->error, 50000);
  // Every entry carries the login's connection id.
  for (const auto& e : j) EXPECT_EQ(e.connection, j.front().connection);
}

// The statements of one batch are entries of one request; each later
// request of the connection (a batch, a cancel) has the next number, its
// login none.
TEST_F(OdbcTest, JournalNumbersTheRequestsOfAConnection) {
  {
    OdbcClient c;
    ASSERT_TRUE(c.Connect(port(), "sa", kPassword).ok);
    // Two statements in one batch, then a batch of one, give three batch entries.
    ASSERT_TRUE(c.Query("SELECT @@SERVERNAME; SELECT @@SERVERNAME").ok);
    ASSERT_TRUE(c.Query("SELECT @@SERVERNAME").ok);
  }
  auto j = server_->journal().Entries();
  ASSERT_FALSE(j.empty());
  EXPECT_EQ(j.front().kind, "login");
  EXPECT_EQ(j.front().request, 0);
  std::vector<int> batches;
  // Starting from 0 at the login, request numbers never fall and rise by at most one from entry to
  // entry.
  for (size_t i = 1; i < j.size(); ++i) {
    EXPECT_GE(j[i].request, j[i - 1].request);
    EXPECT_LE(j[i].request, j[i - 1].request + 1);
    if (j[i].kind == "batch") batches.push_back(j[i].request);
  }
  ASSERT_EQ(batches.size(), 3u);
  // The first batch's two statements share a request; the second batch has a later one.
  EXPECT_EQ(batches[0], batches[1]);
  EXPECT_GT(batches[2], batches[1]);
}

TEST_F(OdbcTest, ResultTypesAndNulls) {
  OdbcClient c;
  ASSERT_TRUE(c.Connect(port(), "sa", kPassword).ok);
  OdbcResult r;
  // sim_types holds two rows: one with a value in every column and one with NULL in every column.
  auto st = c.Query("SELECT * FROM sim_types", {}, &r);
  ASSERT_TRUE(st.ok) << st.All();
  ASSERT_EQ(r.rows.size(), 2u);
  std::string hex_z;
  // 9,000 repetitions of "7a", 18,000 hex digits; binary values come back as lowercase hex digits
  // without a prefix, like "0102ff".
  for (int i = 0; i < 9000; ++i) hex_z += "7a";
  std::vector<std::optional<std::string>> want = {
      "255",       "-2",        "123456",  "-9000000000", "1", "1.5", "héllo", LongText(), "plain", "0102ff",
      hex_z,       "2024-02-29 13:45:10.123", "2024-02-29 13:45:10.1234567", "6F9619FF-8B86-D011-B42D-00C04FC964FF",
      "-12345.67", "2024-02-29 13:45:10.1234567 +01:00"};
  ASSERT_EQ(r.rows[0].size(), want.size());
  // The column name goes into the failure message for each index.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r.rows[0][i], want[i]) << r.columns[i];
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r.rows[1][i], std::nullopt) << r.columns[i];
}

}  // namespace
}  // namespace tessaro::sim::test
