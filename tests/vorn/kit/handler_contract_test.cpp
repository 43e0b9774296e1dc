// HandlerRun and SecretStatement: what test and apply mode log, run and
// record, and how a failure part-way through ends the run.

#include "vorn/kit/handler_contract.h"

#include <gtest/gtest.h>

#include "vorn/testing/handler_runner.h"
#include "vorn/run/statement_log.h"

namespace tessaro::vorn {
namespace {

using testing::HandlerRunner;
using testing::Texts;

constexpr const char* kClrOn = "EXEC sp_configure 'clr enabled', '1';";
constexpr const char* kReconfigure = "RECONFIGURE;";
constexpr const char* kRemoteOn = "EXEC sp_configure 'remote admin connections', '1';";

class HandlerRunTest : public HandlerRunner {
 protected:
  void SetUp() override {
    HandlerRunner::SetUp();
    Start(sim::test::DefaultState());
    sim_->journal().Clear();
    capture_ = std::make_unique<log::Capture>();
    log::SetLevel(log::TRACE);
  }
  void TearDown() override {
    capture_.reset();
    HandlerRunner::TearDown();
  }

  // Three changes through one run; stops at the first failure.
  ProcessResult threeChanges(bool apply) {
    HandlerRun run(*server_, apply);
    run.Found("Thing: 'x' is absent; should be PRESENT");
    for (const char* s : {kClrOn, kReconfigure, kRemoteOn})
      if (!run.Run(s, "s.execute")) break;
    return run.Done();
  }

  // The statements the simulator ran (logins, property reads and the
  // pool's session resets left out).
  Texts ran() const {
    Texts out;
    for (const auto& e : sim_->journal().Entries())
      if (e.kind == "batch" && e.outcome == "ok" && !e.recogniser.starts_with("session.")) out.push_back(e.text);
    return out;
  }

  Texts lines(std::string_view part) const {
    testing::Pass p;
    p.log = capture_->Text();
    return p.Lines(part);
  }

  std::unique_ptr<log::Capture> capture_;
};

TEST_F(HandlerRunTest, TestModeLogsAndSetsDirtyButRunsAndRecordsNothing) {
  ProcessResult r = threeChanges(false);
  EXPECT_TRUE(r.Dirty);
  EXPECT_FALSE(r.Error);
  EXPECT_TRUE(r.Scripts.empty());
  EXPECT_TRUE(r.Messages.empty());
  EXPECT_TRUE(r.LogMessage.empty());
  EXPECT_TRUE(ran().empty());
  std::string host = server_->InstanceName;
  EXPECT_EQ(lines("Thing:"), Texts{"[" + host + "] Thing: 'x' is absent; should be PRESENT"});
  EXPECT_EQ(lines("SQL:"), (Texts{"[" + host + "] SQL: " + kClrOn, "[" + host + "] SQL: " + kReconfigure,
                                  "[" + host + "] SQL: " + kRemoteOn}));
}

TEST_F(HandlerRunTest, ApplyRunsExactlyTheLoggedStatementsAndRecordsThemInOrder) {
  ProcessResult r = threeChanges(true);
  EXPECT_TRUE(r.Dirty);
  EXPECT_FALSE(r.Error) << r.Error.Message();
  Texts recorded;
  for (const auto& s : r.Scripts) {
    recorded.push_back(s.Statement);
    EXPECT_EQ(s.Database, "master");
    EXPECT_FALSE(s.Executed);
    EXPECT_FALSE(s.Error);
  }
  EXPECT_EQ(recorded, (Texts{kClrOn, kReconfigure, kRemoteOn}));
  Texts logged;
  for (const auto& l : lines("SQL: ")) logged.push_back(l.substr(l.find("SQL: ") + 5));
  EXPECT_EQ(logged, recorded);
  EXPECT_EQ(ran(), recorded);
}

TEST_F(HandlerRunTest, AFailurePartWayKeepsTheScriptsBeforeItAndWrapsTheError) {
  FailStatements("RECONFIGURE", 5845, "Address Windowing Extensions is not enabled");
  ProcessResult r = threeChanges(true);
  EXPECT_TRUE(r.Dirty);
  ASSERT_EQ(r.Scripts.size(), 1u);
  EXPECT_EQ(r.Scripts[0].Statement, kClrOn);
  EXPECT_TRUE(r.Error.Message().starts_with("s.execute: ")) << r.Error.Message();
  EXPECT_NE(r.Error.Message().find("Address Windowing Extensions is not enabled"), std::string::npos);
  // The third statement is neither logged nor run.
  EXPECT_EQ(lines("SQL: ").size(), 2u);
  EXPECT_EQ(ran(), Texts{kClrOn});
}

TEST_F(HandlerRunTest, DatabaseLinesAndRemovalColour) {
  capture_.reset();
  capture_ = std::make_unique<log::Capture>(log::Color::On);
  log::SetLevel(log::TRACE);
  HandlerRun run(*server_, false, "Sales", SQLLine::Database);
  run.Change("User: 'u' is present; should be ABSENT", "DROP USER [u];", "drop-s.execute", Tone::Removal);
  run.RunIn("master", "SELECT 1;", "s.execute");
  std::string host = server_->InstanceName;
  std::string text = capture_->Text();
  EXPECT_NE(text.find("\x1b[33m[" + host + "] User: 'u' is present; should be ABSENT"), std::string::npos) << text;
  EXPECT_NE(text.find("[" + host + "] [Sales] SQL: DROP USER [u];"), std::string::npos) << text;
  EXPECT_NE(text.find("[" + host + "] SQL: SELECT 1;"), std::string::npos) << text;
}

TEST_F(HandlerRunTest, ASecretRunsButOnlyItsMaskedFormIsLoggedAndRecorded) {
  for (bool apply : {false, true}) {
    SecretStatement s(8);  // small, so the buffer has to grow
    s.Append("EXEC sp_configure 'clr enabled', ");
    s.AppendSecret("'1'", "'_masked_'");
    s.Append(";");
    EXPECT_EQ(s.Text(), kClrOn);
    EXPECT_EQ(s.Masked(), "EXEC sp_configure 'clr enabled', '_masked_';");
    HandlerRun run(*server_, apply);
    ASSERT_TRUE(run.Run(s, "create-s.execute"));
    ProcessResult r = run.Done();
    EXPECT_FALSE(r.Dirty);  // only Found marks a difference
    EXPECT_EQ(lines(kClrOn).size(), 0u);
    EXPECT_EQ(lines("'_masked_'").size(), apply ? 2u : 1u);
    if (apply) {
      ASSERT_EQ(r.Scripts.size(), 1u);
      EXPECT_EQ(r.Scripts[0].Statement, s.Masked());
      EXPECT_EQ(ran(), Texts{kClrOn});
    } else {
      EXPECT_TRUE(ran().empty());
    }
  }
}

TEST_F(HandlerRunTest, FailSetsTheErrorAndKeepsWhatWasFound) {
  HandlerRun run(*server_, true);
  run.Found("Thing: 'x' differs");
  ProcessResult r = run.Fail(base::New("getthing: no such thing"));
  EXPECT_TRUE(r.Dirty);
  EXPECT_EQ(r.Error.Message(), "getthing: no such thing");
}

// A statement log whose every record fails to be written.
class UnwritableLog : public StatementLog {
 public:
  base::Error Message(std::string_view) override { return base::New("disk full"); }
  base::Error Statement(const ormo::tsql::Script&) override { return base::New("disk full"); }
  void Sending(std::vector<ormo::tsql::Script>, std::string_view) override {}
  void Settled() override {}
};

// A statement that failed, and whose record could not be written either,
// fails with both: the lost record is never dropped for the statement's
// own failure.
TEST_F(HandlerRunTest, ARecordThatCannotBeWrittenFailsTheResultBesideTheStatementsFailure) {
  UnwritableLog log;
  StatementLogScope scope(&log);
  HandlerRun run(*server_, true);
  base::Error err = run.Record("master", "EXEC sqlcmd", base::New("execsqlcmd: exit status 1"));
  EXPECT_NE(err.Message().find("execsqlcmd: exit status 1"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("disk full"), std::string::npos) << err.Message();
  EXPECT_EQ(run.Record("master", "SELECT 1").Message(), "disk full");
}

}  // namespace
}  // namespace tessaro::vorn
