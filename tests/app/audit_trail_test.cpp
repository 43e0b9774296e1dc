// The audit trail of an apply pass against the simulator: every statement
// that went out is on record the moment it ran, whatever became of its
// answer, and a pass that could not record stops before it changes.
#include "app/audit_trail.h"

#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "app/interrupt.h"
#include "app/target.h"
#include "base/format.h"
#include "log/capture.h"
#include "ormo/lake/cancel.h"
#include "pkg/audit/read.h"
#include "sim/test/fixture.h"
#include "testutil/tempdir.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/kit/handler_transaction.h"

namespace tessaro::app {
namespace {

constexpr const char* kPassword = "Pw-s3cret!";

// A file size limit for the process while it lives: writes beyond it fail
// with "File too large" instead of ending the process.
class SizeLimit {
 public:
  explicit SizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~SizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_{};
  sighandler_t old_signal_;
};

class AuditTrailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = sim::test::StartServer(sim::test::DefaultState());
    ASSERT_NE(sim_, nullptr);
    conhelm::Connection c;
    c.FQDN = base::Sprintf("127.0.0.1,%d", sim_->port());
    c.User = "sa";
    c.Password = "Simulat0r!";
    auto h = ormo::NewServerCxn(c);
    ASSERT_FALSE(h.err) << h.err.Message();
    srv_ = std::make_unique<ormo::Server>(std::move(h.value));
    auto f = audit::Open(dir_.path(), dates::Now(), "ann");
    ASSERT_TRUE(f) << f.error().Message();
    log_ = std::move(*f);
    task_.target.Name = "sim";
    task_.app = &app_;
    task_.apply = true;
    task_.logfile = log_.get();
    log::SetLevel(log::VERBOSE);
  }
  void TearDown() override {
    ResetInterrupt();
    if (srv_) srv_->Close();
  }

  // One resource whose handler runs body, processed as apply does.
  TaskResult Apply(const std::function<void(vorn::HandlerRun&)>& body) {
    TaskResult r;
    processResources(task_, *srv_, 1,
                     [&](size_t) {
                       vorn::HandlerRun run(*srv_, true);
                       body(run);
                       return run.Done();
                     },
                     r);
    return r;
  }

  // CREATE LOGIN with its password masked in what is logged and recorded.
  static bool CreateLogin(vorn::HandlerRun& run, const std::string& name) {
    vorn::SecretStatement s;
    s.Append("CREATE LOGIN [" + name + "] WITH PASSWORD=");
    s.AppendSecret(base::Sprintf("N'%s'", kPassword), "N'_masked_'");
    s.Append(";");
    return run.Run(s, "create-s.execute");
  }

  void Fault(const std::string& recogniser, sim::Fault::Action action) {
    sim_->faults().Add(sim::Fault::Once(recogniser, action));
  }

  // A job added in a transaction: the job, then its server.
  TaskResult ApplyJob() {
    return Apply([&](vorn::HandlerRun& run) {
      vorn::TransactionRun tx(run, *srv_, "msdb");
      (void)(tx.Begin("begin-s.execute") && tx.Run(kAddJob, "add-job") && tx.Run(kAddServer, "add-server") &&
             tx.Commit("commit-s.execute"));
    });
  }
  static constexpr const char* kAddJob = "EXEC sp_add_job @job_name='J', @owner_login_name='sa'";
  static constexpr const char* kAddServer = "EXEC sp_add_jobserver @job_name='J', @server_name = N'(local)'";
  static constexpr const char* kSetAndAddServer =
      "SET XACT_ABORT ON; EXEC sp_add_jobserver @job_name='J', @server_name = N'(local)'";

  // Both statements of ApplyJob on record as failed, in order, each with
  // an error that starts with prefix.
  void ExpectJobRecordsFailed(const std::string& prefix) {
    auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].Command, kAddJob);
    EXPECT_EQ(events[1].Command, kAddServer);
    for (const auto& e : events) {
      EXPECT_EQ(e.Level, "err");
      EXPECT_EQ(e.Database, "msdb");
      EXPECT_TRUE(e.Error.starts_with(prefix)) << e.Error;
    }
  }

  std::vector<audit::Event> Events() {
    auto e = audit::GetEvents(dir_.path());
    EXPECT_TRUE(e) << e.error().Message();
    return e ? *e : std::vector<audit::Event>{};
  }
  std::string FileText() {
    std::ifstream in(log_->Path());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& login) {
    bool found = false;
    sim_->WithState([&](sim::State& s) { found = s.FindLogin(login) != nullptr; });
    return found;
  }
  size_t Sent(const std::string& recogniser) {
    size_t n = 0;
    for (const auto& e : sim_->journal().Entries()) n += e.recogniser == recogniser;
    return n;
  }

  log::Capture cap_;
  testutil::TempDir dir_;
  std::unique_ptr<sim::Server> sim_;
  std::unique_ptr<ormo::Server> srv_;
  std::unique_ptr<audit::LogFile> log_;
  App app_;
  Task task_;
};

TEST_F(AuditTrailTest, AStatementWhoseAnswerIsLostIsOnRecordAsOutcomeUnknown) {
  struct Case {
    sim::Fault::Action action;
    const char* login;
  };
  for (const Case& k : {Case{sim::Fault::Action::DropAfter, "dropped"}, Case{sim::Fault::Action::HangAfter, "held"}}) {
    SCOPED_TRACE(k.login);
    ResetInterrupt();
    Fault("logins.create", k.action);
    std::atomic<bool> done{false};
    std::thread canceller;
    if (k.action == sim::Fault::Action::HangAfter) {
      // Ctrl-C while the answer is on its way.
      canceller = std::thread([&] {
        ASSERT_TRUE(sim_->faults().WaitHeld());
        while (!done) {
          Interrupt(SIGINT);
          ormo::lake::CancelAll();
          std::this_thread::yield();
        }
      });
    }
    size_t before = Events().size();
    TaskResult r = Apply([&](vorn::HandlerRun& run) { CreateLogin(run, k.login); });
    done = true;
    if (canceller.joinable()) canceller.join();
    EXPECT_TRUE(Exists(k.login));  // the server ran it
    ASSERT_TRUE(r.Err);
    auto events = Events();
    ASSERT_EQ(events.size(), before + 1);
    const audit::Event& e = events.back();
    EXPECT_EQ(e.Level, "err");
    EXPECT_EQ(e.Database, "master");
    EXPECT_EQ(e.Command, "CREATE LOGIN [" + std::string(k.login) + "] WITH PASSWORD=N'_masked_';");
    EXPECT_NE(e.Error.find("create-s.execute: db.exec: the statement was sent and its outcome is unknown"),
              std::string::npos)
        << e.Error;
    EXPECT_EQ(FileText().find(kPassword), std::string::npos);
  }
}

TEST_F(AuditTrailTest, AStatementTheServerRefusedIsOnRecordWithItsError) {
  Fault("logins.create", sim::Fault::Action::Error);
  TaskResult r = Apply([](vorn::HandlerRun& run) { CreateLogin(run, "refused"); });
  EXPECT_EQ(r.Err.Message(), "create-s.execute: db.exec: injected fault");
  auto events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Level, "err");
  EXPECT_EQ(events[0].Command, "CREATE LOGIN [refused] WITH PASSWORD=N'_masked_';");
  EXPECT_EQ(events[0].Error, "create-s.execute: db.exec: injected fault");
}

TEST_F(AuditTrailTest, EachRecordIsInTheFileBeforeTheNextStatementIsSent) {
  std::vector<size_t> lines;
  TaskResult r = Apply([&](vorn::HandlerRun& run) {
    EXPECT_TRUE(CreateLogin(run, "first"));
    lines.push_back(Events().size());
    run.Run("ALTER LOGIN [first] DISABLE;", "execute-disable");
    lines.push_back(Events().size());
  });
  ASSERT_FALSE(r.Err) << r.Err.Message();
  EXPECT_EQ(lines, (std::vector<size_t>{1, 2}));
}

TEST_F(AuditTrailTest, ALostCommitRecordsTheTransactionsStatementsAndShowsNoRollback) {
  Fault("session.commit", sim::Fault::Action::DropAfter);
  TaskResult r = ApplyJob();
  ASSERT_TRUE(r.Err);
  EXPECT_TRUE(r.Err.Message().starts_with("commit-s.execute: db.exec: the statement was sent and its outcome"))
      << r.Err.Message();
  ExpectJobRecordsFailed("commit outcome unknown: commit-s.execute: ");
  EXPECT_EQ(cap_.Text().find("ROLLBACK"), std::string::npos) << cap_.Text();
  EXPECT_NE(cap_.Text().find("commit outcome unknown"), std::string::npos) << cap_.Text();
}

TEST_F(AuditTrailTest, ARefusedStatementInATransactionIsRolledBackAndRecorded) {
  Fault("agent.add_jobserver", sim::Fault::Action::Error);
  TaskResult r = ApplyJob();
  EXPECT_EQ(r.Err.Message(), "commit-s.execute: db.exec: injected fault");
  // Sent in one request and rolled back as a whole: every statement is on
  // record as failed, with the server's error.
  ExpectJobRecordsFailed("rolled back with the transaction: commit-s.execute: db.exec: injected fault");
  EXPECT_EQ(Sent("agent.add_job"), 1u);
  sim_->WithState([](sim::State& s) {
    for (const auto& j : s.Section("agent")["jobs"]) EXPECT_NE(j["name"], "J");
  });
  EXPECT_TRUE(cap_.Text().ends_with("SQL: ROLLBACK TRANSACTION\r\n")) << cap_.Text();
}

TEST_F(AuditTrailTest, AFileThatCannotGrowStopsTheTargetBeforeAnyStatement) {
  bool called = false;
  TaskResult r;
  {
    SizeLimit full(0);
    processResources(task_, *srv_, 1,
                     [&](size_t) {
                       called = true;
                       return vorn::ProcessResult{};
                     },
                     r);
  }
  EXPECT_FALSE(called);
  EXPECT_TRUE(r.Err.Message().starts_with("logfile.checkwritable: ")) << r.Err.Message();
  EXPECT_EQ(Sent("logins.create"), 0u);
}

TEST_F(AuditTrailTest, ARecordThatCannotBeWrittenShowsTheStatementAndStopsTheTarget) {
  TaskResult r = Apply([&](vorn::HandlerRun& run) {
    SizeLimit full(0);
    // A handler stops at the first false.
    if (CreateLogin(run, "unaudited")) run.Run("ALTER LOGIN [unaudited] DISABLE;", "execute-disable");
  });
  EXPECT_TRUE(Exists("unaudited"));
  EXPECT_EQ(Sent("logins.disable"), 0u);  // nothing more after the failed record
  EXPECT_TRUE(r.Err.Message().starts_with("logfile.writeevent.script: ")) << r.Err.Message();
  std::string want = base::Sprintf("ERROR [%s] CREATE LOGIN [unaudited] WITH PASSWORD=N'_masked_';\r\n",
                                   srv_->InstanceName);
  EXPECT_NE(cap_.Text().find(want), std::string::npos) << cap_.Text();
  EXPECT_EQ(cap_.Text().find(kPassword), std::string::npos);
}

// A connection goes back to its pool only after its session is reset, when
// what ran on it may have left something there. The records of what ran
// on it are written before that reset is sent: with the reset held
// unanswered, they are in the file already, for a single statement (one
// that sets an option of its session) and for the statements of a
// committed transaction (one of which sets an option).
TEST_F(AuditTrailTest, RecordsAreWrittenBeforeTheConnectionIsResetForItsPool) {
  struct Case {
    const char* name;
    std::function<TaskResult()> apply;
    std::vector<std::string> commands;
  } cases[] = {
      {"statement",
       [&] {
         return Apply([](vorn::HandlerRun& run) { run.Run("SET XACT_ABORT ON; ALTER LOGIN [sa] ENABLE;", "enable-s.execute"); });
       },
       {"SET XACT_ABORT ON; ALTER LOGIN [sa] ENABLE;"}},
      {"transaction",
       [&] {
         return Apply([&](vorn::HandlerRun& run) {
           vorn::TransactionRun tx(run, *srv_, "msdb");
           (void)(tx.Begin("begin-s.execute") && tx.Run(kAddJob, "add-job") && tx.Run(kSetAndAddServer, "add-server") &&
                  tx.Commit("commit-s.execute"));
         });
       },
       {kAddJob, kSetAndAddServer}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = Events().size();
    Fault("session.rollback_open", sim::Fault::Action::Stall);
    TaskResult r;
    std::thread applying([&] { r = c.apply(); });
    bool held = sim_->faults().WaitHeld();
    // Bounded: a test that fails, not a pace.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (held && Events().size() < before + c.commands.size() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto events = Events();
    bool holding = sim_->faults().Holding();
    sim_->faults().Release();
    applying.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(holding);
    ASSERT_EQ(events.size(), before + c.commands.size());
    for (size_t i = 0; i < c.commands.size(); ++i) {
      EXPECT_EQ(events[before + i].Command, c.commands[i]);
      EXPECT_EQ(events[before + i].Level, "");
    }
    EXPECT_FALSE(r.Err) << r.Err.Message();
    EXPECT_EQ(Events().size(), events.size());  // nothing more once the reset is answered
  }
}

// Characters that reorder or hide text reach the console escaped, in every
// line that shows the name; the audit file keeps the name as written.
TEST_F(AuditTrailTest, BidirectionalAndZeroWidthCharactersOfANameAreEscapedOnlyOnTheConsole) {
  struct Case {
    const char* raw;
    const char* shown;
  } cases[] = {
      {"\xe2\x80\xae", "\\u202e"}, {"\xe2\x81\xa6", "\\u2066"}, {"\xe2\x81\xa9", "\\u2069"},
      {"\xe2\x80\x8f", "\\u200f"}, {"\xe2\x80\x8b", "\\u200b"}, {"\xe2\x80\xaa", "\\u202a"},
      {"\xd8\x9c", "\\u061c"},      {"\xef\xbb\xbf", "\\ufeff"}, {"\xe2\x81\xa0", "\\u2060"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    cap_.Clear();
    std::string name = std::string("ad") + c.raw + "nimgpj";
    TaskResult r = Apply([&](vorn::HandlerRun& run) {
      run.result.LogMessage = "Login: '" + name + "' created";
      run.Found("Login: '" + name + "' is absent; should be PRESENT");
      CreateLogin(run, name);
    });
    ASSERT_FALSE(r.Err) << r.Err.Message();
    std::string console = cap_.Text();
    EXPECT_EQ(console.find(c.raw), std::string::npos) << console;
    std::string shown = std::string("ad") + c.shown + "nimgpj";
    EXPECT_NE(console.find("Login: '" + shown + "' is absent; should be PRESENT"), std::string::npos) << console;
    EXPECT_NE(console.find("SQL: CREATE LOGIN [" + shown + "]"), std::string::npos) << console;
    auto events = Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].Message, "Login: '" + name + "' created");
    EXPECT_EQ(events.back().Command, "CREATE LOGIN [" + name + "] WITH PASSWORD=N'_masked_';");
    EXPECT_NE(FileText().find("[" + name + "]"), std::string::npos);
    EXPECT_TRUE(Exists(name));
  }
}

}  // namespace
}  // namespace tessaro::app
