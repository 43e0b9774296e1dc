// Statements in one transaction on one pooled connection: commit keeps,
// a failure rolled back leaves nothing, a dropped connection is rolled back
// by the server, and a connection whose rollback fails is not reused.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <stop_token>
#include <thread>

#include "ormo/handle_sim.h"
#include "ormo/transaction.h"

namespace tessaro::ormo {
namespace {

class TransactionTest : public testing::HandleSim {
 protected:
  void SetUp() override { Start(LoadState("agent.json")); }

  bool job(const char* name) {
    return sim_->WithState([&](sim::State& s) {
      for (const auto& j : s.Section("agent")["jobs"])
        if (j["name"] == name) return true;
      return false;
    });
  }
  // The server rolls back a dropped connection's work once its thread has
  // read the close; wait for that (bounded, polled).
  bool jobGoneEventually(const char* name) {
    for (int i = 0; i < 5000; ++i) {
      if (!job(name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return !job(name);
  }
  lake::Pool::Stats stats() {
    auto pool = server_->Open(std::stop_token{}, "msdb");
    EXPECT_TRUE(pool);
    return (*pool)->GetStats();
  }
  static constexpr const char* kAdd = "EXEC sp_add_job @job_name='J', @owner_login_name='sa'";
  static constexpr const char* kServer = "EXEC sp_add_jobserver @job_name='J', @server_name = N'(local)'";
};

TEST_F(TransactionTest, CommitKeepsEveryStatementOnOneConnection) {
  auto tx = BeginTransaction(*server_, "msdb");
  ASSERT_TRUE(tx) << tx.error().Message();
  ASSERT_FALSE(tx->Exec(kAdd));
  ASSERT_FALSE(tx->Exec(kServer));
  ASSERT_FALSE(tx->Commit());
  EXPECT_FALSE(tx->Open());
  EXPECT_TRUE(job("J"));
  std::set<int> connections;
  for (const char* r : {"session.begin_tran", "agent.add_job", "agent.add_jobserver", "session.commit"}) {
    auto entries = Answered(r);
    ASSERT_EQ(entries.size(), 1u) << r;
    connections.insert(entries[0].connection);
  }
  EXPECT_EQ(connections.size(), 1u);
}

TEST_F(TransactionTest, RollbackAfterAFailureLeavesNothing) {
  Fail("agent.add_jobserver");
  {
    auto tx = BeginTransaction(*server_, "msdb");
    ASSERT_TRUE(tx) << tx.error().Message();
    ASSERT_FALSE(tx->Exec(kAdd));
    base::Error err = tx->Exec(kServer);
    EXPECT_EQ(err.Message(), "db.exec: injected fault");
    EXPECT_TRUE(tx->Open());
    EXPECT_FALSE(tx->Rollback());
  }
  EXPECT_FALSE(job("J"));
  EXPECT_EQ(Answered("session.rollback").size(), 1u);
  // The connection went back to the pool and is reused.
  EXPECT_EQ(stats().idle, 1);
}

TEST_F(TransactionTest, ATransactionLeftOpenIsRolledBack) {
  {
    auto tx = BeginTransaction(*server_, "msdb");
    ASSERT_TRUE(tx) << tx.error().Message();
    ASSERT_FALSE(tx->Exec(kAdd));
  }
  EXPECT_FALSE(job("J"));
  EXPECT_EQ(Answered("session.rollback").size(), 1u);
}

TEST_F(TransactionTest, ADroppedConnectionIsRolledBackByTheServer) {
  sim::Fault f;
  f.recogniser = "agent.add_jobserver";
  f.action = sim::Fault::Action::Drop;
  f.times = 1;
  sim_->faults().Add(f);
  auto tx = BeginTransaction(*server_, "msdb");
  ASSERT_TRUE(tx) << tx.error().Message();
  ASSERT_FALSE(tx->Exec(kAdd));
  EXPECT_TRUE(tx->Exec(kServer));
  EXPECT_TRUE(tx->Rollback());  // nothing to send it on
  EXPECT_TRUE(jobGoneEventually("J"));
  EXPECT_EQ(stats().open, 0);
}

TEST_F(TransactionTest, AConnectionWhoseRollbackFailsIsClosed) {
  Fail("agent.add_jobserver");
  Fail("session.rollback");
  auto tx = BeginTransaction(*server_, "msdb");
  ASSERT_TRUE(tx) << tx.error().Message();
  ASSERT_FALSE(tx->Exec(kAdd));
  EXPECT_TRUE(tx->Exec(kServer));
  EXPECT_TRUE(tx->Rollback());
  EXPECT_FALSE(tx->Open());
  EXPECT_EQ(stats().open, 0);
  // Closing the connection ends its work on the server.
  EXPECT_TRUE(jobGoneEventually("J"));
}

TEST_F(TransactionTest, ARefusedCommitStaysOpenForTheRollback) {
  Fail("session.commit");
  auto tx = BeginTransaction(*server_, "msdb");
  ASSERT_TRUE(tx) << tx.error().Message();
  ASSERT_FALSE(tx->Exec(kAdd));
  base::Error err = tx->Commit();
  EXPECT_EQ(err.Message(), "db.exec: injected fault");
  EXPECT_FALSE(base::Is(err, lake::ErrOutcomeUnknown));
  EXPECT_TRUE(tx->Open());
  EXPECT_FALSE(tx->Rollback());
  EXPECT_FALSE(job("J"));
}

TEST_F(TransactionTest, ALostCommitAnswerEndsTheTransactionWithoutARollback) {
  sim_->faults().Add(sim::Fault::Once("session.commit", sim::Fault::Action::DropAfter));
  auto tx = BeginTransaction(*server_, "msdb");
  ASSERT_TRUE(tx) << tx.error().Message();
  ASSERT_FALSE(tx->Exec(kAdd));
  base::Error err = tx->Commit();
  EXPECT_TRUE(base::Is(err, lake::ErrOutcomeUnknown)) << err.Message();
  EXPECT_FALSE(tx->Open());
  EXPECT_TRUE(Answered("session.rollback").empty());
  EXPECT_TRUE(job("J"));  // the server made the commit
}

TEST_F(TransactionTest, AFailedBeginGivesTheErrorAndNoTransaction) {
  Fail("session.begin_tran");
  auto tx = BeginTransaction(*server_, "msdb");
  ASSERT_FALSE(tx);
  EXPECT_EQ(tx.error().Message(), "db.exec: injected fault");
  EXPECT_EQ(stats().open, 0);
}

// Sent whole: every statement on one connection in one request; the
// outcome is known before the connection goes back; a refused statement
// leaves nothing of the transaction, and nothing after it runs; a lost
// answer is an unknown outcome, and the server kept the commit.
TEST_F(TransactionTest, ATransactionSentWholeCommitsOrLeavesNothing) {
  const std::vector<std::string> statements = {kAdd, kServer};
  struct Case {
    const char* name;
    std::optional<sim::Fault> fault;
    bool failed;
    bool unknown;
    bool kept;
  } cases[] = {
      {"committed", std::nullopt, false, false, true},
      {"refused", sim::Fault::Once("agent.add_job", sim::Fault::Action::Error), true, false, false},
      {"lost answer", sim::Fault::Once("session.commit", sim::Fault::Action::DropAfter), true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(LoadState("agent.json"));
    if (c.fault) sim_->faults().Add(*c.fault);
    int outcomes = 0;
    base::Error err = ExecTransaction(*server_, "msdb", statements, [&](const base::Error& e) {
      ++outcomes;
      EXPECT_EQ(static_cast<bool>(e), c.failed);
    });
    EXPECT_EQ(static_cast<bool>(err), c.failed) << err.Message();
    EXPECT_EQ(base::Is(err, lake::ErrOutcomeUnknown), c.unknown) << err.Message();
    EXPECT_EQ(outcomes, 1);
    EXPECT_EQ(job("J"), c.kept);
    EXPECT_EQ(Answered("agent.add_jobserver").size(), c.name == std::string("refused") ? 0u : 1u);
    std::set<std::pair<int, int>> requests;  // connection, request
    for (const auto& e : sim_->journal().Entries())
      if (e.recogniser == "agent.add_job" || e.recogniser == "session.begin_tran")
        requests.insert({e.connection, e.request});
    EXPECT_EQ(requests.size(), 1u);
  }
}

}  // namespace
}  // namespace tessaro::ormo
