// The Agent job handler against the simulator: creation in one
// transaction, the header's differences, drops, and the refusals.

#include <gtest/gtest.h>

#include "vorn/testing/agent_runner.h"
#include "vorn/types/handlers.h"

namespace tessaro::vorn {
namespace {

using testing::AgentRunner;
using testing::Pass;
using testing::Passes;
using testing::Texts;

class AgentJobTest : public AgentRunner {
 protected:
  // The job's record in the simulator, or null.
  sim::Json job(const char* name) { return Record("jobs", name); }
};

// A job that does not exist yet is reported as absent in the test pass, which prints the four SQL
// lines but runs none of them. Apply then runs sp_add_job and sp_add_jobserver between BEGIN and
// COMMIT, and the retest finds nothing left to do.
TEST_F(AgentJobTest, MissingJobIsCreatedWithItsServerInOneTransaction) {
  Passes p = RunPasses(R"(resource "agent_job" "J" {})");
  const std::string add = "EXEC sp_add_job @job_name=N'J', @owner_login_name=N'sa'";
  const std::string server = "EXEC sp_add_jobserver @job_name=N'J', @server_name = N'(local)'";
  EXPECT_EQ(p.test.Lines("Job: "), Texts{host() + "Job: 'J' is absent; should be PRESENT"});
  EXPECT_EQ(p.test.Lines("SQL: "), (Texts{host() + "SQL: BEGIN TRANSACTION", host() + "SQL: " + add,
                                          host() + "SQL: " + server, host() + "SQL: COMMIT TRANSACTION"}));
  // The test pass only prints its SQL, so nothing reaches the simulator's record of changes.
  EXPECT_TRUE(Changes(p.test).empty());
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // Statements lists just the two procedure calls, while Changes below also holds the transaction
  // boundaries.
  EXPECT_EQ(p.apply.Statements(), (Texts{add, server}));
  // The second script of the first result, the job server call, runs in msdb.
  EXPECT_EQ(p.apply.results[0].Scripts[1].Database, "msdb");
  EXPECT_EQ(Changes(p.apply), (Texts{"BEGIN TRANSACTION", add, server, "COMMIT TRANSACTION"}));
  ASSERT_TRUE(job("J").is_object());
  EXPECT_EQ(job("J")["owner"], "sa");
  // Exactly one server is attached to the new job.
  EXPECT_EQ(job("J")["servers"].size(), 1u);
  EXPECT_FALSE(p.retest.Dirty());
}

// A job that should be disabled is created with @enabled=0 in its sp_add_job call. notify_on
// "failure" becomes @notify_level_email=2, and the operator is passed by name.
TEST_F(AgentJobTest, NewDisabledJobIsCreatedDisabled) {
  Passes p = RunPasses(R"(resource "agent_job" "J" {
    enabled = false
    notify_on = "failure"
    operator = "DBA Team"
  })");
  const std::string add = "EXEC sp_add_job @job_name=N'J', @owner_login_name=N'sa', @notify_level_email=2, "
                          "@notify_email_operator_name=N'DBA Team', @enabled=0";
  EXPECT_EQ(p.test.Lines("SQL: ")[1], host() + "SQL: " + add);
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // What the test pass showed is all apply ran: no follow-up update.
  EXPECT_EQ(p.apply.Statements().front(), add);
  // Two statements: the add and the job server; no sp_update_job follows.
  EXPECT_EQ(p.apply.Statements().size(), 2u);
  EXPECT_EQ(job("J")["enabled"], 0);
  EXPECT_FALSE(p.retest.Dirty());
}

// One injected fault on the job server call makes the commit fail. The whole transaction is rolled
// back, no statement counts as run and no job record is left. A second apply then creates the job
// and its server together, and a third pass that does not apply finds nothing dirty.
TEST_F(AgentJobTest, AFailedJobServerLeavesNoJobAndTheNextApplyCreatesItWhole) {
  sim::Fault f;
  f.recogniser = "agent.add_jobserver";
  f.times = 1;
  sim_->faults().Add(f);
  // With true the pass applies; the pass is still dirty afterwards because the job is still
  // missing.
  auto p = RunPass(Resources(R"(resource "agent_job" "J" { owner = "sa" })"), true);
  EXPECT_EQ(p.Error().Message(), "commit-s.execute: db.exec: injected fault");
  EXPECT_TRUE(p.Dirty());
  EXPECT_TRUE(p.Statements().empty());
  EXPECT_EQ(p.Lines("SQL: ").back(), host() + "SQL: ROLLBACK TRANSACTION");
  EXPECT_TRUE(job("J").is_null());

  p = RunPass(Resources(R"(resource "agent_job" "J" { owner = "sa" })"), true);
  ASSERT_FALSE(p.Error()) << p.Error().Message();
  EXPECT_EQ(p.Statements().size(), 2u);
  ASSERT_TRUE(job("J").is_object());
  EXPECT_EQ(job("J")["servers"].size(), 1u);
  EXPECT_FALSE(RunPass(Resources(R"(resource "agent_job" "J" { owner = "sa" })"), false).Dirty());
}

// Owner "SA" and operator "dba team" differ from the server's only in letter case and give no
// line, and the 'renamed' resource, which names job 'bare', adds no line either. Only the notify
// level and the enabled flag differ, and both go into one sp_update_job call.
TEST_F(AgentJobTest, ExistingJobConverges) {
  Passes p = RunPasses(R"(
    resource "agent_job" "nightly" {
      owner = "SA"
      notify_on = "completion"
      operator = "dba team"
      enabled = false
    }
    resource "agent_job" "renamed" { job = "bare" }
  )");
  EXPECT_EQ(p.test.Lines("Job: "), (Texts{host() + "Job: 'nightly' Notify On is 'failure'; should be 'completion'",
                                          host() + "Job: 'nightly' Enabled is '1'; should be '0'"}));
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // "completion" becomes @notify_level_email=3.
  EXPECT_EQ(p.apply.Statements(), Texts{"sp_update_job @job_name=N'nightly', @notify_level_email=3, @enabled=0"});
  EXPECT_EQ(job("nightly")["notify_level_email"], 3);
  EXPECT_FALSE(p.retest.Dirty());
  // Only the job's own row is compared, so only it is read: test mode reads
  // the jobs once and answers both from them. The passes here share one
  // handle: apply answers the first job from what test read; after the
  // update each job is asked for by name once, and what that read found
  // answers for it from then on.
  EXPECT_EQ(p.test.Answered("agent.all_job"), 1u);
  EXPECT_EQ(p.test.Answered("agent.job"), 0u);
  EXPECT_EQ(p.apply.Answered("agent.all_job"), 0u);
  EXPECT_EQ(p.apply.Answered("agent.job"), 1u);
  EXPECT_EQ(p.retest.Answered("agent.all_job"), 0u);
  EXPECT_EQ(p.retest.Answered("agent.job"), 1u);
  // No pass reads steps or schedules, by name or all at once.
  for (const Pass* pass : {&p.test, &p.apply, &p.retest}) {
    EXPECT_EQ(pass->Answered("agent.steps") + pass->Answered("agent.schedules") + pass->Answered("agent.all_steps") +
                  pass->Answered("agent.all_schedules"),
              0u);
  }
}

// Of the four resources only 'twice', which exists and should be absent, gives a line and a
// statement: sp_delete_job, which also removes schedules nothing else uses. Absent or alter on a
// missing job, and 'undescribed', give no line and no statement.
TEST_F(AgentJobTest, DropAndTheQuietCases) {
  ExpectOnly(R"(
    resource "agent_job" "twice" { ensure = "absent" }
    resource "agent_job" "nope" { ensure = "absent" }
    resource "agent_job" "also-nope" { ensure = "alter" }
    resource "agent_job" "undescribed" { enabled = true }
  )", "Job: ", "Job: 'twice' is present; should be ABSENT",
             Texts{"sp_delete_job @delete_unused_schedule=1, @job_name=N'twice';"});
  EXPECT_TRUE(job("twice").is_null());
}

// Each body is refused for both a missing job (J) and an existing one (nightly). The second case
// spells success with U+017F in place of its first letter, and it is refused rather than taken as
// "success".
TEST_F(AgentJobTest, BadInputFailsBeforeAnyStatement) {
  struct Case {
    const char* body;
    const char* error;
  } cases[] = {
      {"notify_on = \"always\"", "invalid notify level: always; want never, success, failure or completion"},
      {"notify_on = \"\u017Fuccess\"", "invalid notify level: "},
      {"name = \"x\"", "invalid field(s): "},
      {"enabled = \"yes\"", "agent_job::"},
  };
  for (const auto& c : cases) ExpectRefusedAs("agent_job", {"J", "nightly"}, c.body, c.error);
}

// AgentState(4) is an Express instance with no Agent, so the job is neither reported nor created.
// The same block processed against the Azure server with apply also returns no error and is not
// dirty.
TEST_F(AgentJobTest, NothingWithoutAnAgent) {
  auto blocks = Resources(R"(resource "agent_job" "J" {})");
  Start(AgentState(4));
  Passes p = RunPasses(R"(resource "agent_job" "J" {})");
  EXPECT_FALSE(p.test.Dirty());
  EXPECT_FALSE(p.apply.Dirty());
  EXPECT_TRUE(Changes(p.apply).empty());
  ParseContext ctx = TargetContext();
  ProcessResult r = Process(blocks[0], ctx, Azure(), true);
  EXPECT_FALSE(r.Error);
  EXPECT_FALSE(r.Dirty);
}

}  // namespace
}  // namespace tessaro::vorn
