// Passwords, login names and database names that hold the characters of the
// driver's connection-string syntax or characters beyond ASCII, logged in
// with through the real driver:
// each arrives at the server exactly as written, or is refused before any
// connection is made. None may change the connection.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conhelm/connection.h"
#include "ormo/lake/odbc.h"
#include "ormo/lake/open.h"
#include "ormo/lake/scan.h"
#include "sim/test/fixture.h"
#include "testutil/tempdir.h"

namespace tessaro::ormo::lake {
namespace {

constexpr const char* kWho = "SELECT ORIGINAL_LOGIN() AS [login], DB_NAME() AS [db]";

// Who the session is logged in as, and where.
void RegisterWho(sim::Registry& r) {
  r.Statement("test.who", kWho, [](sim::Call& c) {
    sim::ResultSet rs({sim::Column::NVarChar("login"), sim::Column::NVarChar("db")});
    rs.Add({sim::Value::Text(c.session.login), sim::Value::Text(c.session.database)});
    c.reply.Rows(std::move(rs));
  });
}
SIM_RECOGNISERS(RegisterWho);

class ConnectValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = dir_.path() + "/dump.log";
    sim::State st = sim::test::DefaultState();
    for (const std::string& login : Logins()) {
      st.doc()["logins"].push_back({{"name", login}, {"type", "sql"}, {"password", "pw"}});
    }
    for (const std::string& password : Passwords()) {
      st.doc()["logins"].push_back({{"name", "p" + std::to_string(next_++)}, {"type", "sql"}, {"password", password}});
    }
    for (const std::string& db : Databases()) {
      st.doc()["databases"].push_back({{"name", db}, {"state", "ONLINE"}, {"owner", "sa"}});
    }
    server_ = sim::test::StartServer(std::move(st));
    ASSERT_NE(server_, nullptr);
  }
  void TearDown() override {
    server_.reset();
    // A keyword read out of a value would have made the driver (or the
    // driver manager) write a file here.
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << "a keyword inside a value took effect";
  }

  // Texts that hold every character of the connection-string syntax,
  // keywords that would redirect or weaken the connection if they were
  // read, and texts beyond ASCII (beyond the first plane too).
  std::vector<std::string> Tricky() const {
    return {"a}b",       "}",           "a}",          "a}}b",       "{a",          "{a}",
            "a;b",       "a=b",         "it's",        "say \"hi\"", " padded ",    "x;PORT=1",
            "x;PORT={1}", "x;DumpFile=" + dump_, "x;Trusted_Connection=Yes", "x;SAVEFILE=" + dir_ / "saved.dsn",
            "}{x",       "Caf\u00e9",   "\u30c7\u30fc\u30bf", "\u00dcnal \u00df\U0001F600"};
  }
  std::vector<std::string> Logins() const {
    std::vector<std::string> out;
    for (const auto& t : Tricky()) out.push_back("u" + t);
    return out;
  }
  std::vector<std::string> Passwords() const { return Tricky(); }
  std::vector<std::string> Databases() const {
    std::vector<std::string> out;
    for (const auto& t : Tricky()) out.push_back("d" + t);
    return out;
  }

  Params Login(std::string user, std::string password, std::string database = "master") const {
    Params p;
    p.host = "127.0.0.1";
    p.port = server_->port();
    p.user = std::move(user);
    p.password = std::move(password);
    p.database = std::move(database);
    p.app = "values";
    p.connect_timeout = 10;
    return p;
  }

  // Who the server says is logged in, and where.
  struct Who {
    std::string login, db;
  };
  Who Ask(Conn& c) {
    Who w;
    EXPECT_FALSE(c.Start(kWho, {}));
    std::vector<Value> row;
    auto more = c.Fetch(row);
    EXPECT_TRUE(more && *more && row.size() == 2);
    if (more && *more && row.size() == 2) w = {row[0].AsText(), row[1].AsText()};
    EXPECT_FALSE(c.Finish());
    return w;
  }

  size_t LoginAttempts() const {
    size_t n = 0;
    for (const auto& e : server_->journal().Entries()) n += e.kind == "login";
    return n;
  }

  testutil::TempDir dir_;
  std::string dump_;
  int next_ = 0;
  std::unique_ptr<sim::Server> server_;
};

TEST_F(ConnectValuesTest, PasswordsArriveWhole) {
  std::vector<std::string> passwords = Passwords();
  for (size_t i = 0; i < passwords.size(); ++i) {
    std::string login = "p" + std::to_string(i);
    auto c = Conn::Open(Login(login, passwords[i]));
    ASSERT_TRUE(c) << "password " << i << ": " << c.error().Message();
    EXPECT_EQ(Ask(**c).login, login) << "password " << i;
  }
}

TEST_F(ConnectValuesTest, LoginNamesArriveWhole) {
  for (const std::string& login : Logins()) {
    auto c = Conn::Open(Login(login, "pw"));
    ASSERT_TRUE(c) << login << ": " << c.error().Message();
    EXPECT_EQ(Ask(**c).login, login);
  }
}

TEST_F(ConnectValuesTest, DatabaseNamesArriveWhole) {
  for (const std::string& db : Databases()) {
    auto c = Conn::Open(Login("sa", "Simulat0r!", db));
    ASSERT_TRUE(c) << db << ": " << c.error().Message();
    EXPECT_EQ(Ask(**c).db, db);
    EXPECT_EQ((*c)->InitialDatabase(), db);
  }
}

TEST_F(ConnectValuesTest, ValuesThatWouldEndEarlyAreRefusedBeforeConnecting) {
  struct Case {
    const char* what;
    Params p;
  };
  std::string nul("a\0b", 3);
  // The first three end the value for the driver; the next two for the
  // driver manager, which would write the connection string to a file.
  for (const Case& c : {Case{"password", Login("sa", "x};PORT={1")}, Case{"login name", Login("sa};UID={x", "pw")},
                        Case{"database name", Login("sa", "Simulat0r!", "d};DumpFile={" + dump_)},
                        Case{"password", Login("sa", "x}SAVEFILE=" + dir_ / "saved.dsn")},
                        Case{"database name", Login("sa", "Simulat0r!", "d}x;SAVEFILE=" + dir_ / "saved.dsn")},
                        Case{"password", Login("sa", nul)}, Case{"database name", Login("sa", "Simulat0r!", nul)}}) {
    auto conn = Conn::Open(c.p);
    ASSERT_FALSE(conn) << c.what;
    std::string message = conn.error().Message();
    EXPECT_NE(message.find(std::string("the ") + c.what + " holds"), std::string::npos) << message;
    for (const std::string& secret : {c.p.password, c.p.user, c.p.database}) {
      EXPECT_EQ(message.find(secret), std::string::npos) << "the error repeats the value: " << message;
    }
  }
  EXPECT_EQ(LoginAttempts(), 0u);
}

TEST_F(ConnectValuesTest, RecordWithSuchValuesConnectsThroughItsURL) {
  conhelm::Connection rec;
  rec.FQDN = "127.0.0.1," + std::to_string(server_->port());
  rec.User = "p0";
  rec.Password = Passwords()[0];
  rec.Database = Databases().back();
  rec.ConnectTimeout = 10;
  auto pool = Open(rec);
  ASSERT_TRUE(pool) << pool.error().Message();
  std::string db;
  ASSERT_FALSE(Get(**pool, db, "SELECT DB_NAME()"));
  EXPECT_EQ(db, rec.Database);
}

}  // namespace
}  // namespace tessaro::ormo::lake
