// The SQL script handler with the stand-in sqlcmd against the simulator:
// when a script runs and when not, the command it gets (server forms,
// variables, authentication, no password anywhere), the refusals before the
// test query, and a second test after apply that finds nothing to change.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/format.h"
#include "testutil/tempdir.h"
#include "vorn/testing/handler_runner.h"
#include "vorn/plan/plan.h"
#include "vorn/config/resource_map.h"

namespace tessaro::vorn {
namespace {

using testing::HandlerRunner;
using testing::Pass;
using testing::Passes;
using testing::Texts;

constexpr const char* kInsert =
    "INSERT INTO dbo.marker (id, note) VALUES (1, N'$(note)')\n"
    "GO\n";

// The configuration folder on disk (sqlcmd reads the script itself), the
// stand-in sqlcmd on PATH and its record file.
class SQLScriptTest : public HandlerRunner {
 protected:
  void SetUp() override {
    HandlerRunner::SetUp();
    SetFS(std::make_shared<base::DiskFS>(config_.path()));
    std::filesystem::create_directories(config_ / "scripts");
    env_.Set("PATH", std::string(FAKE_SQLCMD_DIR) + ":/usr/bin:/bin");
    env_.Set("FAKE_SQLCMD_RECORD", config_ / "record.jsonl");
    env_.Unset("FAKE_SQLCMD_FLOOD");
    env_.Unset("SQLCMDPASSWORD");
    Start(sim::test::DefaultState());
    ASSERT_FALSE(server_->Execute("Sales", "CREATE TABLE dbo.marker (id INT, note NVARCHAR(100))"));
    Script("insert.sql", kInsert);
    // A blank, double quotes and a closing backslash, which must reach the
    // script exactly.
    SetVariable("quoted_note", "a \"b\" c\\");
  }

  void Script(const std::string& name, const std::string& text) { std::ofstream(config_ / ("scripts/" + name)) << text; }

  std::string ScriptPath(const std::string& name) {
    return std::filesystem::canonical(config_ / ("scripts/" + name)).string();
  }

  // Test, apply and test again over the configuration file text.
  Passes Run3(const std::string& text) {
    std::ofstream(config_ / "test.hcl") << text;
    Passes p;
    p.test = RunFiles({"test.hcl"}, false);
    p.apply = RunFiles({"test.hcl"}, true);
    p.retest = RunFiles({"test.hcl"}, false);
    return p;
  }

  Pass Once(const std::string& text, bool apply) {
    std::ofstream(config_ / "test.hcl") << text;
    return RunFiles({"test.hcl"}, apply);
  }

  // The argument lists sqlcmd was started with.
  std::vector<Texts> Started() {
    std::vector<Texts> out;
    std::ifstream in(config_ / "record.jsonl");
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line);
      EXPECT_EQ(j["password_env"].get<bool>(), j.dump().find("\"-U\"") != std::string::npos) << line;
      out.push_back(j["args"].get<Texts>());
    }
    return out;
  }

  int64_t Rows(const std::string& query) {
    auto n = server_->CountRows("Sales", query);
    EXPECT_TRUE(n) << n.error().Message();
    return n ? *n : -1;
  }

  std::string Server() const { return base::Sprintf("127.0.0.1,%d", sim_->port()); }

  testutil::TempDir config_;
  testutil::Env env_;
};

constexpr const char* kResource = R"(resource "sql_script" "insert" {
  test_query = "SELECT id FROM dbo.marker"
  script_file = "insert.sql"
  database = "Sales"
  note = quoted_note
})";

TEST_F(SQLScriptTest, RunsWhenTheRowsDifferAndNotAgain) {
  Passes p = Run3(kResource);
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  EXPECT_TRUE(p.test.Dirty());
  EXPECT_EQ(p.test.Lines("SQL Script: 'insert.sql' SHOULD RUN").size(), 1u);
  EXPECT_EQ(p.test.Lines("insert.sql: expected rows: 1; test query rows: 0").size(), 1u);
  std::string line = "sqlcmd -S \"" + Server() + "\" -i \"" + ScriptPath("insert.sql") +
                     "\" -b -X1 -d \"Sales\" -v \"note=a \\\"b\\\" c\\\\\" -U \"sa\"";
  EXPECT_EQ(p.test.Lines("SQL: " + line).size(), 1u) << p.test.log;
  EXPECT_TRUE(p.test.Statements().empty());

  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), (Texts{line}));
  EXPECT_EQ(p.apply.results[0].Scripts[0].Database, "Sales");
  // Started once, in apply mode, with every value exactly as it is.
  EXPECT_EQ(Started(), (std::vector<Texts>{{"-S", Server(), "-i", ScriptPath("insert.sql"), "-b", "-X1", "-d", "Sales",
                                            "-v", "note=a \"b\" c\\", "-U", "sa"}}));
  EXPECT_EQ(Rows("SELECT id FROM dbo.marker WHERE note = N'a \"b\" c\\'"), 1);
  EXPECT_FALSE(p.retest.Dirty());
  EXPECT_FALSE(p.retest.Error());
  for (const auto* pass : {&p.test, &p.apply, &p.retest}) EXPECT_FALSE(pass->Shows("Simulat0r!"));
  std::stringstream record;
  record << std::ifstream(config_ / "record.jsonl").rdbuf();
  EXPECT_EQ(record.str().find("Simulat0r!"), std::string::npos);
}

TEST_F(SQLScriptTest, RowCountAndPush) {
  ASSERT_FALSE(server_->Execute("Sales", "INSERT INTO dbo.marker (id, note) VALUES (7, N'x')"));
  struct Case {
    std::string attrs;
    std::string push;
    std::string message;  // empty: nothing runs
  } cases[] = {
      {"", "", ""},
      {"expected_rows = 0", "", "SQL Script: 'insert.sql' SHOULD RUN"},
      {"", "INSERT.SQL", "SQL Script: 'insert.sql' is pushed; SHOULD RUN"},
      {"", "other.sql", ""},
  };
  for (const auto& c : cases) {
    auto resources = Resources("resource \"sql_script\" \"s\" {\n test_query = \"SELECT id FROM dbo.marker\"\n"
                               " script = \"insert.sql\"\n database = \"Sales\"\n note = \"n\"\n" +
                               c.attrs + "\n}");
    resources[0].ProcessConfig.PushFile = c.push;
    Pass pass = RunPass(resources, false);
    ASSERT_FALSE(pass.Error()) << pass.Error().Message();
    EXPECT_EQ(pass.Dirty(), !c.message.empty()) << c.attrs << c.push;
    ASSERT_EQ(pass.results.size(), 1u);
    EXPECT_EQ(pass.results[0].Pushed, c.push == "INSERT.SQL") << c.push;
    if (!c.message.empty()) {
      EXPECT_EQ(pass.Lines(c.message).size(), 1u) << pass.log;
    }
  }
  EXPECT_TRUE(Started().empty());
}

TEST_F(SQLScriptTest, ServerForms) {
  // The handle reaches the simulator through either form; sqlcmd gets
  // host,port with the protocol prefix kept.
  for (std::string fqdn : {base::Sprintf("127.0.0.1:%d", sim_->port()), "tcp:" + Server()}) {
    conhelm::Connection c;
    c.FQDN = fqdn;
    c.User = "sa";
    c.Password = "Simulat0r!";
    auto h = ormo::NewServerCxn(c);
    ASSERT_FALSE(h.err) << fqdn << ": " << h.err.Message();
    server_->Close();
    server_ = std::make_unique<ormo::Server>(std::move(h.value));
    std::filesystem::remove(config_ / "record.jsonl");
    ASSERT_FALSE(server_->Execute("Sales", "DROP TABLE dbo.marker"));
    ASSERT_FALSE(server_->Execute("Sales", "CREATE TABLE dbo.marker (id INT, note NVARCHAR(100))"));
    Pass pass = Once(kResource, true);
    ASSERT_FALSE(pass.Error()) << fqdn << ": " << pass.Error().Message();
    auto started = Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][1], fqdn.starts_with("tcp:") ? "tcp:" + Server() : Server());
    EXPECT_EQ(Rows("SELECT id FROM dbo.marker"), 1);
  }
}

TEST_F(SQLScriptTest, IntegratedAuthenticationOnlyRecords) {
  ormo::Server integrated = *server_;  // shares the pools, so the query still runs
  integrated.Connection.User.clear();
  integrated.Connection.Password.clear();
  auto resources = Resources(kResource);
  ParseContext ctx = TargetContext();
  ProcessResult r = Process(resources[0], ctx, integrated, true);
  ASSERT_FALSE(r.Error) << r.Error.Message();
  ASSERT_EQ(r.Scripts.size(), 1u);
  EXPECT_TRUE(r.Scripts[0].Statement.ends_with(" -E")) << r.Scripts[0].Statement;
  auto started = Started();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].back(), "-E");
  EXPECT_EQ(std::count(started[0].begin(), started[0].end(), "-U"), 0);
}

TEST_F(SQLScriptTest, FailuresBeforeAnythingRuns) {
  std::filesystem::create_symlink("/etc/hostname", config_ / "scripts/elsewhere.sql");
  std::ofstream(config_ / "outside.sql") << kInsert;
  std::filesystem::create_symlink(config_ / "outside.sql", config_ / "scripts/up.sql");
  std::filesystem::create_symlink(config_ / "scripts/gone.sql", config_ / "scripts/dangling.sql");
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {"../outside.sql", "script file outside the scripts folder: ../outside.sql"},
      {"..\\\\outside.sql", "script file outside the scripts folder: ..\\outside.sql"},
      {config_ / "outside.sql", "script file outside the scripts folder: " + (config_ / "outside.sql")},
      {"elsewhere.sql", "script file outside the scripts folder: elsewhere.sql"},
      {"up.sql", "script file outside the scripts folder: up.sql"},
      {"nope.sql", "file not found: " + std::filesystem::canonical(config_.path()).string() + "/scripts/nope.sql"},
      {"dangling.sql", "file not found: "},
  };
  for (const auto& c : cases) {
    Pass pass = Once("resource \"sql_script\" \"s\" {\n test_query = \"SELECT id FROM dbo.marker\"\n file = \"" +
                         c.file + "\"\n database = \"Sales\"\n}",
                     true);
    EXPECT_TRUE(pass.Said().starts_with(c.error)) << c.file << ": " << pass.Error().Message();
    EXPECT_TRUE(pass.Sent("dbo.marker").empty()) << c.file;
  }
  EXPECT_TRUE(Started().empty());
}

// A script variable whose expression does not evaluate is a fault of its
// resource: the script never runs without it.
TEST_F(SQLScriptTest, AVariableThatDoesNotEvaluateFailsTheResource) {
  Script("up.sql", kInsert);
  Pass pass = Once("resource \"sql_script\" \"s\" {\n test_query = \"SELECT id FROM dbo.marker\"\n file = \"up.sql\"\n"
                   " database = \"Sales\"\n TABLE = nosuchvar\n}",
                   true);
  EXPECT_NE(pass.Error().Message().find("nosuchvar"), std::string::npos) << pass.Error().Message();
  EXPECT_TRUE(Started().empty());
}

TEST_F(SQLScriptTest, Failures) {
  Script("bad.sql", "INSERT INTO dbo.marker (id) VALUES (1)\nGO\nINSERT INTO dbo.nothere (id) VALUES (2)\nGO\n");
  struct Case {
    std::string body;
    std::string error;
    size_t started;
  } cases[] = {
      {"test_query = \"SELECT id FROM dbo.nothere\"\nfile = \"insert.sql\"", "s.countrows: ", 0},
      {"test_query = \"SELECT id FROM dbo.marker\"\nfile = \"bad.sql\"", "execsqlcmd: cmd.wait: exit status 1", 1},
      {"test_query = \"SELECT id FROM dbo.marker\"\nfile = \"insert.sql\"\nensure = \"absent\"",
       "sql_script resources ensure must be 'present'", 0},
      {"file = \"insert.sql\"", "missing attribute: test_query", 0},
      {"test_query = \"SELECT id FROM dbo.marker\"\nexpected_rows = \"x\"\nfile = \"insert.sql\"",
       "sql_script::s @ ", 0},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(config_ / "record.jsonl");
    Pass pass = Once("resource \"sql_script\" \"s\" {\ndatabase = \"Sales\"\n" + c.body + "\n}", true);
    EXPECT_TRUE(pass.Said().starts_with(c.error)) << c.body << ": " << pass.Error().Message();
    EXPECT_TRUE(pass.Statements().empty());
    EXPECT_EQ(Started().size(), c.started) << c.body;
    // The command line again at the error level.
    if (c.started) {
      EXPECT_EQ(pass.Lines("sqlcmd -S").size(), 2u) << pass.log;
    }
  }
}

// Without sqlcmd a test pass still shows the script as one to run, with one
// warning that apply needs the tool, and goes on; apply fails.
TEST_F(SQLScriptTest, WithoutSqlcmdTestWarnsAndGoesOnAndApplyFails) {
  std::filesystem::create_directories(config_ / "here");
  std::filesystem::copy_file(std::string(FAKE_SQLCMD_DIR) + "/sqlcmd", config_ / "here/sqlcmd");
  // Relative and empty entries of PATH do not count.
  env_.Set("PATH", ":here:.");
  std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(config_.path());
  Pass test = Once(kResource, false);
  Pass apply = Once(kResource, true);
  std::filesystem::current_path(cwd);
  EXPECT_FALSE(test.Error()) << test.Error().Message();
  EXPECT_TRUE(test.Dirty());
  EXPECT_EQ(test.Lines("SQL Script: 'insert.sql' SHOULD RUN").size(), 1u) << test.log;
  EXPECT_EQ(test.Lines("WARN  "),
            Texts{"WARN  [" + server_->InstanceName +
                  "] sqlcmd not found in path: apply needs sqlcmd to run the script 'insert.sql'"})
      << test.log;
  EXPECT_EQ(test.Lines("SQL: sqlcmd -S ").size(), 1u) << test.log;
  EXPECT_EQ(apply.Error().Message(), "sqlcmd not found in path");
  EXPECT_TRUE(apply.Statements().empty());
  EXPECT_EQ(Started().size(), 0u);
}

// A script in a database the run creates: test cannot ask its test query
// there and reports it as one that runs, sending nothing to that database;
// apply makes the database, asks the query there and runs the script.
TEST_F(SQLScriptTest, AScriptInADatabaseTheRunCreatesIsOneThatRuns) {
  Script("fresh.sql",
         "CREATE TABLE dbo.marker (id INT, note NVARCHAR(100))\nGO\nINSERT INTO dbo.marker (id, note) VALUES (1, N'x')\nGO\n");
  Passes p = Run3(
      "resource \"database\" \"fresh\" {\n  name = \"Fresh\"\n}\n"
      "resource \"sql_script\" \"fresh\" {\n  test_query = \"SELECT 1 FROM sys.tables WHERE name = 'marker'\"\n"
      "  script_file = \"fresh.sql\"\n  database = \"Fresh\"\n}\n");
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message() << p.test.log;
  EXPECT_EQ(p.test.Lines("SQL Script: 'fresh.sql' SHOULD RUN").size(), 1u) << p.test.log;
  for (const auto& e : p.test.journal) EXPECT_NE(e.database, "Fresh") << e.text;
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message() << p.apply.log;
  EXPECT_EQ(Started().size(), 1u);
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
  EXPECT_FALSE(p.retest.Error()) << p.retest.Error().Message();
}

// A user whose login a script of the run creates before it: the check
// before sending leaves the login to the server with one warning naming the
// script, and the run applies.
TEST_F(SQLScriptTest, AUserWhoseLoginAScriptCreatesPassesTheCheckWithAWarningAndApplies) {
  Script("mklogin.sql",
         "CREATE LOGIN [scripted] WITH PASSWORD=N'Scr1pted-Pw!' ;\nGO\n"
         "INSERT INTO dbo.marker (id, note) VALUES (1, N'made')\nGO\n");
  const std::string text =
      "resource \"sql_script\" \"mk\" {\n  test_query = \"SELECT id FROM dbo.marker\"\n"
      "  script_file = \"mklogin.sql\"\n  database = \"Sales\"\n}\n"
      "resource \"database_user\" \"s\" {\n  database = \"Sales\"\n  user = \"scripted\"\n"
      "  depends_on = [\"/sql_script/mklogin.sql\"]\n}\n";
  std::ofstream(config_ / "test.hcl") << text;
  ParseContext ctx = TargetContext();
  auto [map, diags] = ResourceMapFromFilesContext({"test.hcl"}, &ctx);
  ASSERT_FALSE(diags.HasError()) << diags.AsError().Message();
  ASSERT_FALSE(map.Sort());
  std::vector<const ResourceBlock*> ordered;
  for (const auto& key : map.KeyOrder) ordered.push_back(&map.ObjectMap.at(key));
  Preflight checked = Plan::Make(ordered, ctx, *server_).check;
  EXPECT_TRUE(checked.faults.empty()) << checked.faults.front().Message();
  ASSERT_EQ(checked.warnings.size(), 1u);
  EXPECT_NE(checked.warnings[0].find("left to sql_script::mk (test.hcl:1)"), std::string::npos) << checked.warnings[0];

  Passes p = Run3(text);
  EXPECT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
}

}  // namespace
}  // namespace tessaro::vorn
