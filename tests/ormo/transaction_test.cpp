// Statements sent as one transaction in one request: commit keeps, a
// refusal leaves nothing, a lost answer is an unknown outcome.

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
