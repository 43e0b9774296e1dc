#include "ormo/lake/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/format.h"
#include "ormo/lake/pool.h"
#include "sim/test/fixture.h"

namespace tessaro::ormo::lake {
namespace {

class CancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = sim::test::StartServer(sim::test::DefaultState());
    ASSERT_NE(server_, nullptr);
    auto p = Pool::New(base::Sprintf("sqlserver://sa:Simulat0r%%21@127.0.0.1:%d?connect+timeout=10", server_->port()));
    ASSERT_TRUE(p) << p.error().Message();
    pool_ = *p;
  }
  void TearDown() override { ResetCancel(); }

  // The outcomes the journal holds for the statement text, in order.
  std::vector<std::string> Outcomes(std::string_view text) const {
    std::vector<std::string> out;
    for (const auto& e : server_->journal().Entries())
      if (e.text == text) out.push_back(e.outcome);
    return out;
  }

  std::unique_ptr<sim::Server> server_;
  std::shared_ptr<Pool> pool_;
};

TEST_F(CancelTest, SendsAttentionToTheRunningStatementAndRefusesNewOnes) {
  sim::Fault f;
  f.recogniser = "core.servername";
  f.action = sim::Fault::Action::Hang;
  f.times = 1;
  server_->faults().Add(f);
  ASSERT_FALSE(pool_->Exec("SELECT DB_NAME()"));  // the connection is open before the hang

  base::Error hung;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    hung = pool_->Exec("SELECT @@SERVERNAME");
    done = true;
  });
  while (StatementsInFlight() == 0) std::this_thread::yield();
  // Repeated, as a caller does, until the statement was cancelled: the
  // first calls may come before it is on the wire.
  while (!done) {
    CancelAll();
    std::this_thread::yield();
  }
  runner.join();

  ASSERT_TRUE(hung);
  EXPECT_FALSE(base::Is(hung, ErrCancelled)) << "the driver's own cancel error, not the refusal";
  // The simulator ends a hung request as cancelled only on an ATTENTION.
  EXPECT_EQ(Outcomes("SELECT @@SERVERNAME"), std::vector<std::string>{"cancelled"});

  // Nothing new starts, on an open connection or a new one.
  EXPECT_TRUE(base::Is(pool_->Exec("SELECT DB_NAME()"), ErrCancelled));
  auto other = Pool::New(base::Sprintf("sqlserver://sa:Simulat0r%%21@127.0.0.1:%d", server_->port()));
  ASSERT_TRUE(other);
  EXPECT_TRUE(base::Is((*other)->Exec("SELECT DB_NAME()"), ErrCancelled));
  EXPECT_EQ(Outcomes("SELECT DB_NAME()").size(), 1u);

  ResetCancel();
  EXPECT_FALSE(pool_->Exec("SELECT @@SERVERNAME"));
}

// A failure tells whether the statement went out, and whether its outcome
// is unknown: lost or cancelled answers may hide a change the server made.
TEST_F(CancelTest, FailuresSayWhetherTheStatementWentOutAndEnded) {
  struct Case {
    const char* name;
    sim::Fault::Action action;
    bool sent, unknown;
  };
  for (const Case& k : {Case{"answered error", sim::Fault::Action::Error, true, false},
                        Case{"answer dropped", sim::Fault::Action::DropAfter, true, true},
                        Case{"connection dropped", sim::Fault::Action::Drop, true, true}}) {
    SCOPED_TRACE(k.name);
    server_->faults().Clear();
    server_->faults().Add(sim::Fault::Once("core.servername", k.action));
    base::Error err = pool_->Exec("SELECT @@SERVERNAME");
    ASSERT_TRUE(err);
    EXPECT_EQ(Sent(err), k.sent) << err.Message();
    EXPECT_EQ(base::Is(err, ErrOutcomeUnknown), k.unknown) << err.Message();
  }
  auto closed = Pool::New("sqlserver://sa:x@127.0.0.1:1?connect+timeout=2");
  ASSERT_TRUE(closed);
  base::Error refused = (*closed)->Exec("SELECT 1");
  ASSERT_TRUE(refused);
  EXPECT_FALSE(Sent(refused)) << refused.Message();
  CancelAll();
  EXPECT_FALSE(Sent(pool_->Exec("SELECT @@SERVERNAME")));
}

TEST_F(CancelTest, AnAnswerCancelledAfterTheStatementRanHasAnUnknownOutcome) {
  server_->faults().Add(sim::Fault::Once("core.servername", sim::Fault::Action::HangAfter));
  base::Error err;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    err = pool_->Exec("SELECT @@SERVERNAME");
    done = true;
  });
  ASSERT_TRUE(server_->faults().WaitHeld());
  while (!done) {
    CancelAll();
    std::this_thread::yield();
  }
  runner.join();
  EXPECT_TRUE(Sent(err));
  EXPECT_TRUE(base::Is(err, ErrOutcomeUnknown)) << err.Message();
  EXPECT_EQ(Outcomes("SELECT @@SERVERNAME"), std::vector<std::string>{"answer-cancelled"});
}

TEST_F(CancelTest, WithNothingRunningOnlyLaterStatementsFail) {
  CancelAll();
  EXPECT_TRUE(CancelRequested());
  EXPECT_TRUE(base::Is(pool_->Exec("SELECT DB_NAME()"), ErrCancelled));
  EXPECT_TRUE(server_->journal().Entries().empty());
}

}  // namespace
}  // namespace tessaro::ormo::lake
