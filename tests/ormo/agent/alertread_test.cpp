// Reading alerts and the agent's properties from the simulated msdb.

#include <gtest/gtest.h>

#include "ormo/agent/alert.h"
#include "ormo/agent/properties.h"
#include "ormo/agent/testing_sim.h"

namespace tessaro::ormo::agent {
namespace {

using AlertRead = testing::AgentSim;

// A name with no alert reads as an empty alert without error, and the per-alert operator query is
// never sent.
TEST_F(AlertRead, MissingAlertIsNoError) {
  auto got = GetAlert(*server_, "no such alert");
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_FALSE(got.value.Exists);
  EXPECT_TRUE(got.value.EmailOperators.empty());
  EXPECT_TRUE(Answered("agent.alert.emailoperators").empty());
}

// The name is given in lower case and still finds "Severity 17", which comes back in the server's
// case.
TEST_F(AlertRead, ReadsEveryColumnAndTheEmailOperatorsInByteOrder) {
  auto got = GetAlert(*server_, "severity 17");
  ASSERT_FALSE(got.err) << got.err.Message();
  const Alert& a = got.value;
  EXPECT_TRUE(a.Exists);
  EXPECT_EQ(a.ID, 1);
  EXPECT_EQ(a.Name, "Severity 17");
  EXPECT_EQ(a.MessageID, 0);
  EXPECT_EQ(a.Severity, 17);
  EXPECT_TRUE(a.Enabled);
  EXPECT_EQ(a.ResponseDelaySeconds, 60);
  EXPECT_EQ(a.NotificationMessage, "call the DBA");
  EXPECT_TRUE(a.IncludeEventDescription);
  EXPECT_EQ(a.Database, "sales");
  EXPECT_EQ(a.EventDescriptionKeyword, "deadlock");
  EXPECT_EQ(a.JobName, "nightly");
  // zeta by e-mail, Beta by e-mail and pager, alpha by e-mail; the pager-only
  // operator is left out. Upper case sorts before lower case.
  EXPECT_EQ(a.EmailOperators, (std::vector<std::string>{"Beta", "alpha", "zeta"}));
}

TEST_F(AlertRead, OptionalColumnsReadEmpty) {
  auto got = GetAlert(*server_, "bare");
  ASSERT_FALSE(got.err) << got.err.Message();
  const Alert& a = got.value;
  EXPECT_TRUE(a.Exists);
  EXPECT_EQ(a.MessageID, 0);
  EXPECT_EQ(a.Severity, 0);
  EXPECT_FALSE(a.Enabled);
  EXPECT_EQ(a.NotificationMessage, "");
  EXPECT_FALSE(a.IncludeEventDescription);
  EXPECT_EQ(a.Database, "");
  EXPECT_EQ(a.EventDescriptionKeyword, "");
  EXPECT_EQ(a.JobName, "");
  EXPECT_TRUE(a.EmailOperators.empty());
}

TEST_F(AlertRead, Failures) {
  // An empty name is refused before anything is asked of msdb.
  EXPECT_EQ(GetAlert(*server_, "").err.Message(), "name is required");
  EXPECT_FALSE(AskedMsdb());

  // A catalog that cannot be read whole is asked for by name.
  Fail("agent.all_alert");
  // Both the whole-catalog read and the by-name fallback fail, so the error reaches the caller
  // with the pool.getcontext prefix.
  Fail("agent.alert");
  auto got = GetAlert(*server_, "Severity 17");
  EXPECT_TRUE(got.err.Message().starts_with("pool.getcontext: ")) << got.err.Message();
  sim_->faults().Clear();

  // When only the operator lists fail, getemailnotifications wraps the error and the alert read so
  // far still comes back.
  Fail("agent.alert.all_emailoperators", "notifications gone");
  Fail("agent.alert.emailoperators", "notifications gone");
  got = GetAlert(*server_, "Severity 17");
  EXPECT_TRUE(got.err.Message().starts_with("getemailnotifications: pool.selectcontext: ")) << got.err.Message();
  EXPECT_TRUE(got.value.Exists);
  EXPECT_EQ(got.value.Severity, 17);
}

TEST_F(AlertRead, AlertsAndTheirOperatorsAreAnsweredFromOneReadOfEach) {
  EXPECT_EQ(GetAlert(*server_, "Severity 17").value.EmailOperators, (std::vector<std::string>{"Beta", "alpha", "zeta"}));
  EXPECT_TRUE(GetAlert(*server_, "bare").value.EmailOperators.empty());
  EXPECT_FALSE(GetAlert(*server_, "no such alert").value.Exists);
  // All three lookups, the missing name included, were served by a single msdb read of each
  // catalog, with no per-name query.
  for (const char* r : {"agent.all_alert", "agent.alert.all_emailoperators"}) {
    auto sent = Answered(r);
    ASSERT_EQ(sent.size(), 1u) << r;
    EXPECT_EQ(sent[0].database, "msdb") << r;
  }
  EXPECT_TRUE(Answered("agent.alert").empty());
  EXPECT_TRUE(Answered("agent.alert.emailoperators").empty());
}

TEST_F(AlertRead, PropertiesSkipTheProcedureOtherColumns) {
  auto got = GetProperties(*server_);
  ASSERT_FALSE(got.err) << got.err.Message();
  // Only the two history limits are taken from the procedure's result; its other columns are
  // skipped.
  EXPECT_EQ(got.value.HistoryMaxRows, 1000);
  EXPECT_EQ(got.value.HistoryMaxRowsJob, 100);
  auto sent = Answered("agent.properties");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].database, "msdb");

  Fail("agent.properties", "agent stopped");
  got = GetProperties(*server_);
  EXPECT_TRUE(got.err.Message().starts_with("pool.getcontext: ")) << got.err.Message();
}

TEST_F(AlertRead, ClosedHandleFailsToOpenMsdb) {
  // Close returns no error; after it, every read fails while opening msdb, including
  // getEmailNotifications on an alert built by hand.
  ASSERT_FALSE(server_->Close());
  EXPECT_TRUE(GetAlert(*server_, "bare").err.Message().starts_with("srv.open: "));
  EXPECT_TRUE(GetProperties(*server_).err.Message().starts_with("srv.open: "));
  Alert alert;
  alert.Name = "bare";
  EXPECT_TRUE(alert.getEmailNotifications(*server_).Message().starts_with("srv.open: "));
}

TEST_F(AlertRead, NotOnAzureSQLDatabase) {
  sim::State st = AgentState();
  // Engine edition 5 makes both reads fail before msdb is asked, each with its own message.
  st.doc()["properties"]["engine_edition"] = 5;
  Start(std::move(st), "master");
  EXPECT_EQ(GetAlert(*server_, "bare").err.Message(), "alerts aren't supported in Azure");
  EXPECT_EQ(GetProperties(*server_).err.Message(), "jobs aren't supported on SQLDatabase");
  EXPECT_FALSE(AskedMsdb());
}

// Any other edition is queried as usual.
TEST_F(AlertRead, OtherEditionsAreQueried) {
  sim::State st = AgentState();
  st.doc()["properties"]["engine_edition"] = 4;  // Express: no agent, but msdb is there
  Start(std::move(st));
  auto got = GetAlert(*server_, "bare");
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_TRUE(got.value.Exists);
}

}  // namespace
}  // namespace tessaro::ormo::agent
