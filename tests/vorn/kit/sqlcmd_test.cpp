// The sqlcmd command: its server argument, the logged line's quoting, the
// password kept off the command line, and the run's output copies.

#include "vorn/kit/sqlcmd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>

#include "testutil/tempdir.h"

namespace tessaro::vorn {
namespace {

TEST(SQLCmdServer, FromTheConnectionsParts) {
  struct Case {
    std::string protocol, fqdn, want;
  } cases[] = {
      {"", "db1:1433", "db1,1433"},
      {"", "host,1433", "host,1433"},
      {"", "tcp:db1\\SQL2019,1433", "tcp:db1\\SQL2019,1433"},
      {"", "db1\\SQL2019", "db1\\SQL2019"},
      {"tcp", "db1", "tcp:db1"},
      {"", "np:db1", "np:db1"},
      {"", "", "localhost"},
      {"", "db1.example.com", "db1.example.com"},
  };
  for (const auto& c : cases) {
    conhelm::Connection conn;
    conn.Protocol = c.protocol;
    conn.FQDN = c.fqdn;
    EXPECT_EQ(SQLCmdServer(conn), c.want) << c.fqdn;
  }
}

TEST(QuoteArg, WindowsCommandLineRules) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"a b", R"("a b")"},
      {R"(a"b)", R"("a\"b")"},
      {R"(C:\x\y)", R"("C:\x\y")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\)", R"("a\\")"},
      {R"(a\\)", R"("a\\\\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteArg(c.in), c.want) << c.in;
}

TEST(BuildSQLCmd, PasswordOnlyInTheEnvironment) {
  conhelm::Connection conn;
  conn.FQDN = "db1:1433";
  conn.User = "deploy";
  conn.Password = "s3cr\"et";
  auto cmd = BuildSQLCmd("/usr/bin/sqlcmd", conn, "/c/scripts/a b.sql", "", {{"z", "1"}, {"a", "x y"}});
  ASSERT_TRUE(cmd) << cmd.error().Message();
  EXPECT_EQ(cmd->command.path, "/usr/bin/sqlcmd");
  EXPECT_EQ(cmd->command.args, (std::vector<std::string>{"-S", "db1,1433", "-i", "/c/scripts/a b.sql", "-b", "-X1",
                                                         "-v", "a=x y", "-v", "z=1", "-U", "deploy"}));
  ASSERT_EQ(cmd->command.env.size(), 1u);
  EXPECT_EQ(cmd->command.env[0].first, "SQLCMDPASSWORD");
  EXPECT_EQ(cmd->command.env[0].second, "s3cr\"et");
  EXPECT_EQ(cmd->line, R"(sqlcmd -S "db1,1433" -i "/c/scripts/a b.sql" -b -X1 -v "a=x y" -v "z=1" -U "deploy")");

  conn.Password.clear();
  auto empty = BuildSQLCmd("sqlcmd", conn, "/x.sql", "db", {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().Message(), "password is empty");

  conn.User.clear();
  auto integrated = BuildSQLCmd("sqlcmd", conn, "/x.sql", "db", {});
  ASSERT_TRUE(integrated);
  EXPECT_TRUE(integrated->command.env.empty());
  EXPECT_EQ(integrated->line, R"(sqlcmd -S "db1,1433" -i "/x.sql" -b -X1 -d "db" -E)");
}

// Runs the stand-in sqlcmd with -E (it only records) and the flood hook:
// 200 KiB on standard error, then 200 KiB on standard output.
class ExecSQLCmd : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("FAKE_SQLCMD_FLOOD", "1");
    env_.Unset("FAKE_SQLCMD_RECORD");
    cmd_.path = std::string(FAKE_SQLCMD_DIR) + "/sqlcmd";
    cmd_.args = {"-S", "h,1", "-i", "/x.sql", "-b", "-X1", "-E"};
  }
  int Open(const std::string& name, int flags) { return ::open((dir_ / name).c_str(), flags | O_CLOEXEC, 0600); }
  size_t Size(const std::string& name) { return std::filesystem::file_size(dir_ / name); }

  testutil::TempDir dir_;
  testutil::Env env_;
  platform::Command cmd_;
};

TEST_F(ExecSQLCmd, LargeOutputOnBothStreams) {
  int out = Open("out", O_WRONLY | O_CREAT), err = Open("err", O_WRONLY | O_CREAT);
  EXPECT_FALSE(execSQLCmd(cmd_, out, err));
  ::close(out);
  ::close(err);
  EXPECT_EQ(Size("out"), 200u * 1024);
  EXPECT_EQ(Size("err"), 200u * 1024);
}

TEST_F(ExecSQLCmd, FailingDestinationStillDrainsTheChild) {
  std::ofstream(dir_ / "ro") << "";
  int out = Open("ro", O_RDONLY), err = Open("err", O_WRONLY | O_CREAT);
  base::Error e = execSQLCmd(cmd_, out, err);
  ::close(out);
  ::close(err);
  EXPECT_EQ(e.Message(), "failed to capture stdout or stderr");
  EXPECT_EQ(Size("err"), 200u * 1024);
}

// The proxy's address may carry its password: no child sees it.
TEST_F(ExecSQLCmd, TheChildGetsNoProxyVariables) {
  env_.Unset("FAKE_SQLCMD_FLOOD");
  env_.Set("FAKE_SQLCMD_RECORD", dir_ / "record.jsonl");
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "ALL_PROXY", "no_proxy"})
    env_.Set(name, "http://u:s3cret@proxy:1");
  env_.Set("TESSARO_PROBE", "kept");
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  EXPECT_FALSE(execSQLCmd(cmd_, null, null));
  ::close(null);
  std::ifstream in(dir_ / "record.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(nlohmann::json::parse(line).at("proxy_env"), nlohmann::json::array()) << line;
}

TEST_F(ExecSQLCmd, FailuresToStartAndOfTheChild) {
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  platform::Command missing = cmd_;
  missing.path = dir_ / "nothere";
  EXPECT_TRUE(execSQLCmd(missing, null, null).Message().starts_with("cmd.start: ")) << execSQLCmd(missing, null, null).Message();
  platform::Command refused = cmd_;
  refused.args.push_back("-P");
  refused.args.push_back("x");
  EXPECT_EQ(execSQLCmd(refused, null, null).Message(), "cmd.wait: exit status 2");
  ::close(null);
}

}  // namespace
}  // namespace tessaro::vorn
