// The simulator through FreeTDS's tsql, a separate client program.

#include <gtest/gtest.h>

#include "sim/test/fixture.h"
#include "sim/test/process.h"

namespace tessaro::sim::test {
namespace {

class TsqlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("tsql")) GTEST_SKIP() << "tsql (freetds-bin) is not installed";
    server_ = StartServer(DefaultState());
    ASSERT_NE(server_, nullptr);
  }

  ProcessResult tsql(const std::string& user, const std::string& password, const std::string& input,
                     const std::string& database = "") {
    std::vector<std::string> argv = {"tsql", "-H", "127.0.0.1", "-p", std::to_string(server_->port()),
                                     "-U", user, "-o", "q"};
    if (!database.empty()) {
      argv.push_back("-D");
      argv.push_back(database);
    }
    // tsql asks for the password on its input, so it stays out of the
    // process list.
    return RunProcess(argv, password + "\n" + input, 20, {"TDSVER=7.4"});
  }

  std::unique_ptr<Server> server_;
};

TEST_F(TsqlTest, RunsBatchesAndSwitchesDatabase) {
  auto r = tsql("sa", "Simulat0r!", "SELECT @@SERVERNAME\ngo\nUSE [Archive]\ngo\nSELECT DB_NAME()\ngo\nexit\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_NE(r.output.find("SIMHOST\\SIM1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Archive"), std::string::npos) << r.output;
  auto j = server_->journal().Entries();
  bool saw = false;
  for (const auto& e : j)
    if (e.recogniser == "core.db_name") {
      EXPECT_EQ(e.database, "Archive");
      saw = true;
    }
  EXPECT_TRUE(saw);
}

// Statements typed on lines of their own, without semicolons, are split
// as the server splits them; a line no reading takes runs nothing and is
// named with the text around it.
TEST_F(TsqlTest, StatementsOnLinesOfTheirOwnAreOneBatch) {
  auto r = tsql("sa", "Simulat0r!",
                "USE [Archive]\nSELECT DB_NAME()\ngo\nUSE [master]\nFROBNICATE everything\ngo\nSELECT DB_NAME()\ngo\nexit\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_NE(r.output.find("unrecognised statement: USE [master]\nFROBNICATE everything"), std::string::npos)
      << r.output;
  std::vector<std::string> databases;
  for (const auto& e : server_->journal().Entries())
    if (e.recogniser == "core.db_name") databases.push_back(e.database);
  // The failed batch changed no database.
  EXPECT_EQ(databases, (std::vector<std::string>{"Archive", "Archive"})) << r.output;
}

TEST_F(TsqlTest, WrongPasswordIsRefused) {
  auto r = tsql("sa", "not-it", "SELECT 1\ngo\nexit\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_NE(r.output.find("Msg 18456"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Login failed for user 'sa'."), std::string::npos) << r.output;
}

TEST_F(TsqlTest, MissingDatabaseIsRefused) {
  auto r = tsql("sa", "Simulat0r!", "exit\n", "Nowhere");
  ASSERT_FALSE(r.timed_out);
  EXPECT_NE(r.output.find("Msg 4060"), std::string::npos) << r.output;
}

TEST_F(TsqlTest, UnknownStatementIsAnErrorNamingIt) {
  auto r = tsql("sa", "Simulat0r!", "DROP TABLE dbo.nothing\ngo\nexit\n");
  ASSERT_FALSE(r.timed_out);
  EXPECT_NE(r.output.find("unrecognised statement: DROP TABLE dbo.nothing"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace tessaro::sim::test
