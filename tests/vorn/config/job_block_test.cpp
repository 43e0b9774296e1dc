// The job block: its resource, the desired job it builds, and its
// all-or-nothing processing against the simulator.

#include <gtest/gtest.h>

#include <chrono>

#include "vorn/testing/job_runner.h"
#include "vorn/kit/job_text.h"
#include "vorn/kit/reading.h"
#include "vorn/config/job_block.h"
#include "vorn/config/resource_file.h"

namespace tessaro::vorn {
namespace {

using namespace std::chrono_literals;
using testing::JobRunner;
using testing::Pass;
using testing::Passes;
using testing::Texts;

// JobRunner supplies the simulator, server_, resource parsing and the test, apply and retest
// passes. host() builds the prefix each log line carries: the instance name in brackets.
class JobBlockTest : public JobRunner {
 protected:
  std::string host() const { return "[" + server_->InstanceName + "] "; }

  // The block's desired job, as its resource carries it.
  ormo::agent::Job Desired(std::string_view text) {
    auto rbs = Resources(text);
    EXPECT_EQ(rbs.size(), 1u);
    // The job block's resource carries its JobBlock as the meta block. MakeORMO builds the desired
    // job for the given server.
    auto* jb = dynamic_cast<JobBlock*>(rbs.at(0).MetaBlock.get());
    EXPECT_NE(jb, nullptr);
    auto job = jb->MakeORMO(*server_);
    EXPECT_TRUE(job) << job.error().Message();
    return *job;
  }
};

// The heredoc's common indent is removed, so the second description line keeps two spaces. Its
// line ends become CRLF in what is sent, as the expected statements show. The Cyrillic letter
// checks that non-ASCII text survives the round trip.
constexpr const char* kNightly = R"(
job "Nightly" {
  description = <<EOT
    Loads the warehouse Ж.
      Then reports.
  EOT
  operator = "dba team"
  notify_on = "failure"
  step "load" {
    command = "EXEC dbo.load N'Ж';"
  }
  step "report" {
    subsystem = "CmdExec"
    command = "report.exe"
    capture_output = true
  }
  schedule "every day" {
    frequency = "daily"
    interval = "15m"
  }
}
)";

TEST_F(JobBlockTest, ParsesIntoOneMetaResource) {
  Start(AgentState());
  auto rbs = Resources(kNightly);
  ASSERT_EQ(rbs.size(), 1u);
  EXPECT_EQ(rbs[0].ResourceType, "meta");
  // The ID and URN are built from the job name in lower case.
  EXPECT_EQ(rbs[0].ResourceID, "job_nightly");
  EXPECT_EQ(rbs[0].URN, "/agent/job/nightly");
  EXPECT_EQ(rbs[0].Ensure, "present");
  EXPECT_TRUE(rbs[0].Attributes.empty());
  ASSERT_NE(rbs[0].MetaBlock, nullptr);
  EXPECT_EQ(*rbs[0].MetaBlock->TypeAndLabel(), "job: Nightly");

  ParseContext ctx = TargetContext();
  DSFile parsed;
  // A schedule without a frequency is refused while the file is read. The message gives the
  // block's type, name and place.
  auto diags = GetResourceBlocksContext(&ctx, R"(job "J" {
    schedule "s" {
      interval = "15m"
    }
  })", "bad.hcl", parsed);
  EXPECT_EQ(diags.AsError().Message(), "job::J (bad.hcl:1): schedule \"s\": frequency is required");
}

TEST_F(JobBlockTest, BuildsTheDesiredJob) {
  Start(AgentState());
  auto job = Desired(R"(job "J" {
    step "a" {}
    step "b" {
      on_failure = "next"
    }
    schedule "s" {
      frequency = "daily"
      start_time = "00:00:00"
      jitter = "1h"
    }
  })");
  EXPECT_TRUE(job.Enabled);
  EXPECT_EQ(job.Owner, "sa");
  ASSERT_EQ(job.Steps.size(), 2u);
  // With no actions given, a step goes on to the next step on success, but the last one quits with
  // success. On failure a step quits with failure unless on_failure is "next".
  EXPECT_EQ(job.Steps[0].SuccessAction, ormo::agent::ActionNext);
  EXPECT_EQ(job.Steps[1].SuccessAction, ormo::agent::ActionQuitSuccess);
  EXPECT_EQ(job.Steps[0].FailureAction, ormo::agent::ActionQuitFailure);
  EXPECT_EQ(job.Steps[1].FailureAction, ormo::agent::ActionNext);
  // Step IDs count from 1 in block order.
  EXPECT_EQ(job.Steps[1].ID, 2);
  ASSERT_EQ(job.Schedules.size(), 1u);
  // With no start_date the schedule starts on 20200720.
  EXPECT_EQ(job.Schedules[0].StartDate.value, 20200720);
  auto offset = calcJitter("SIMDOM:SIMHOST:SIM1", 1h).count();
  // The jitter offset in seconds, seeded by the server's domain:computer:instance key, is written
  // as HHMMSS. For example, 3725 seconds give 1*10000 + 2*100 + 5 = 10205.
  EXPECT_EQ(job.Schedules[0].StartTime.value, offset / 3600 * 10000 + offset / 60 % 60 * 100 + offset % 60);

  auto named = Desired(R"(job "J" {
    schedule "s" {
      frequency = "once"
      start_time = "00:00:00"
      jitter = "1h"
      jitter_name = "shared"
    }
  })");
  // jitter_name replaces the server key as the seed, so every server using "shared" gets the same
  // offset.
  auto o = calcJitter("shared", 1h).count();
  EXPECT_EQ(named.Schedules[0].StartTime.value, o / 3600 * 10000 + o / 60 % 60 * 100 + o % 60);
}

TEST_F(JobBlockTest, CreatesTheJobThenFindsItEqual) {
  Start(AgentState());
  Passes p = RunPasses(kNightly);
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  EXPECT_EQ(p.test.Lines("Job: "), Texts{host() + "Job: 'Nightly' is absent; should be PRESENT"});
  // The test pass only reports the difference and runs no statements.
  EXPECT_TRUE(p.test.Statements().empty());
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  Texts stmts = p.apply.Statements();
  ASSERT_EQ(stmts.size(), 5u);
  EXPECT_EQ(stmts[0],
            "EXEC sp_add_job @job_name=N'Nightly', @owner_login_name=N'sa', "
            "@description=N'Loads the warehouse Ж.\r\n  Then reports.\r\n', @enabled=1, @notify_level_email=2, "
            "@notify_email_operator_name=N'dba team'");
  EXPECT_EQ(stmts[1], "EXEC sp_add_jobserver @job_name=N'Nightly', @server_name = N'(local)'");
  Json job = Job("Nightly");
  EXPECT_EQ(job["description"], "Loads the warehouse Ж.\r\n  Then reports.\r\n");
  EXPECT_EQ(job["steps"][0]["command"], "EXEC dbo.load N'Ж';");
  EXPECT_EQ(job["steps"].size(), 2u);
  // After apply, the retest finds the server's job equal to the block and sends no SQL.
  ASSERT_FALSE(p.retest.Error()) << p.retest.Error().Message();
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
  EXPECT_TRUE(p.retest.Lines("SQL: ").empty());
}

TEST_F(JobBlockTest, ADifferenceRecreatesTheWholeJob) {
  Start(AgentState());
  ASSERT_FALSE(RunPasses(kNightly).apply.Error());
  // A step name in other letter case is no difference; its command is.
  std::string renamed = kNightly;
  // Replaces exactly the 11 characters of step "load".
  renamed.replace(renamed.find("step \"load\""), 11, "step \"LOAD\"");
  auto same = RunPass(Resources(renamed), false);
  EXPECT_FALSE(same.Dirty());
  std::string changed = kNightly;
  // Replaces exactly the 10 characters of report.exe.
  changed.replace(changed.find("report.exe"), 10, "REPORT.EXE");
  Passes p = RunPasses(changed);
  // What differs, then what it costs.
  EXPECT_EQ(p.test.Lines("Job: "), (Texts{host() + "Job: 'Nightly' Step: 2  Command is 'report.exe'; should be 'REPORT.EXE'",
                                          host() + "Job: 'Nightly' is different; will be RECREATED"}));
  // The test pass lists each difference before the recreate line.
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  Texts stmts = p.apply.Statements();
  ASSERT_EQ(stmts.size(), 6u);
  // Apply first deletes the whole job together with its unused schedules, then makes it anew, for
  // six statements in all.
  EXPECT_EQ(stmts[0], "sp_delete_job @delete_unused_schedule=1, @job_name=N'Nightly';");
  EXPECT_EQ(Job("Nightly")["steps"][1]["command"], "REPORT.EXE");
  // Exactly one schedule remains, so the old job's schedule does not linger after recreation.
  EXPECT_EQ(Schedules().size(), 1u);
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(JobBlockTest, EachDifferenceIsShownBeforeTheJobIsRecreated) {
  Start(AgentState());
  // The seeded job has one step and one schedule, so many attributes differ from kNightly.
  AddJob("Nightly", Json::array({Step(1, "old")}), Json::array({Schedule(1, "old schedule")}));
  Passes p = RunPasses(kNightly);
  Texts want;
  // Long values are cut to their first 14 characters followed by "...".
  for (const char* line : {
           "Description is ''; should be 'Loads the ware...'",
           "Notify On is 'never'; should be 'failure'",
           "Operator is ''; should be 'dba team'",
           "Step: 1  Name is 'old'; should be 'load'",
           "Step: 1  Command is 'SELECT 1'; should be 'EXEC dbo.load ...'",
           "Step: 1  Success Action is 'Quit with success (1)'; should be 'Go to next step (3)'",
           "Step: 2 is absent; should be PRESENT",
           "Schedule: 'old schedule'  Name is 'old schedule'; should be 'every day'",
           "Schedule: 'old schedule'  Subday Frequency Type is 1; should be 4",
           "Schedule: 'old schedule'  Subday Interval is 0; should be 15",
           "Schedule: 'old schedule'  Start Date is 19900101; should be 20200720",
           "is different; will be RECREATED",
       })
    want.push_back(host() + "Job: 'Nightly' " + line);
  EXPECT_EQ(p.test.Lines("Job: "), want);
  // The apply pass prints the same difference lines before recreating the job.
  EXPECT_EQ(p.apply.Lines("Job: "), want);
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
  // A step the server has and the block no longer: one line.
  AddJob("Two", Json::array({Step(1, "a"), Step(2, "b")}));
  // A step the server has but the block lacks is reported on one line, followed by the recreate
  // line.
  Pass two = RunPass(Resources("job \"Two\" {\n step \"a\" {\n command = \"SELECT 1\"\n }\n}\n"), false);
  EXPECT_EQ(two.Lines("Job: 'Two'"), (Texts{host() + "Job: 'Two' Step: 2 is present; should be ABSENT",
                                            host() + "Job: 'Two' is different; will be RECREATED"}));
}

TEST_F(JobBlockTest, ARefusedStepRollsBackToTheOldJob) {
  Start(AgentState());
  AddJob("Nightly", Json::array({Step(1, "old")}), Json::array({Schedule(1, "old schedule")}));
  Json before = Job("Nightly");
  Json schedules = Schedules();
  sim::Fault fault;
  // Any sp_add_jobstep call on the simulator fails with this number and message.
  fault.text = "dbo.sp_add_jobstep {any}";
  fault.number = 14262;
  fault.message = "The specified @proxy_name ('nobody') does not exist.";
  sim_->faults().Add(fault);
  auto p = RunPass(Resources(kNightly), true);
  EXPECT_TRUE(p.Dirty());
  EXPECT_EQ(p.Error().Message(), "commit-s.execute: db.exec: The specified @proxy_name ('nobody') does not exist.");
  // No statement is listed, and the job and schedules equal their earlier state. The delete and
  // re-add were undone together.
  EXPECT_TRUE(p.Statements().empty());
  EXPECT_EQ(Job("Nightly"), before);  // its steps and history_rows included
  EXPECT_EQ(Schedules(), schedules);
}

TEST_F(JobBlockTest, OperatorInOtherCaseComparesEqual) {
  Start(AgentState());
  ASSERT_FALSE(RunPasses(kNightly).apply.Error());
  // The simulator stores the operator as "DBA Team", and the comparison ignores letter case.
  EXPECT_EQ(Job("Nightly")["operator"], "DBA Team");
  std::string upper = kNightly;
  upper.replace(upper.find("dba team"), 8, "DBA TEAM");
  EXPECT_FALSE(RunPass(Resources(upper), false).Dirty());
}

TEST_F(JobBlockTest, BadScheduleFailsBeforeAnyStatement) {
  struct Case {
    const char* schedule;
    const char* error;
  } cases[] = {
      {R"(frequency = "weekly")", "schedule 's': weekly jobs must set the 'days' attribute"},
      {"frequency = \"daily\"\n start_time = \"01:00:00\"\n jitter = \"soon\"", "schedule 's': invalid jitter: "},
      {"frequency = \"daily\"\n start_date = \"2020-02-30\"", "schedule 's': invalid start date: "},
      {"frequency = \"daily\"\n start_date = \"1989-12-31\"",
       "schedule 's': The specified '@active_start_date' is invalid (valid values are: 19900101..99991231)."},
      {"frequency = \"daily\"\n interval = \"5s\"", "schedule 's': minimum subday interval is 10 seconds"},
  };
  for (const auto& c : cases) {
    // Each case starts a fresh simulator, so no earlier case's job carries over.
    Start(AgentState());
    AddJob("J", Json::array({Step(1, "old")}));
    Json before = Job("J");
    auto p = RunPass(Resources(std::string("job \"J\" {\n schedule \"s\" {\n ") + c.schedule + "\n }\n}"), true);
    // Some expected texts end in ": " because the parser's detail follows them. The pass sends no
    // SQL, and the job stays as it was.
    EXPECT_TRUE(p.Said().starts_with(c.error)) << p.Error().Message();
    EXPECT_TRUE(p.Lines("SQL: ").empty());
    EXPECT_EQ(Job("J"), before);
  }
}

TEST_F(JobBlockTest, AWeeklyScheduleTheServerStartsTodayIsNotRecreated) {
  // The server starts a weekly schedule given a past day (the default
  // 2020-07-20 here) on the day it is made: the job keeps its history.
  const char* text = R"(job "W" {
    step "s" {
      command = "SELECT 1"
    }
    schedule "mondays" {
      frequency = "weekly"
      days = ["monday"]
    }
  })";
  Start(AgentState());
  Passes p = RunPasses(text);
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // The stored start date is the simulator's day, not the default date.
  EXPECT_EQ(Schedules()[0]["active_start_date"], 20240102);
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
  // history_rows is set by hand, so a recreated job would show up as a reset count.
  WithState([](sim::State& s) { s.doc()["agent"]["jobs"][0]["history_rows"] = 7; });
  auto again = RunPass(Resources(text), true);
  EXPECT_FALSE(again.Dirty()) << again.log;
  // No sp_delete_job is sent, so the job was neither deleted nor recreated.
  EXPECT_TRUE(again.Sent("sp_delete_job").empty());
  EXPECT_EQ(Job("W")["history_rows"], 7);
}

// The faults of a file's resources, each its cause alone.
Texts readingFaults(std::string_view text) {
  ParseContext ctx = NewParseContext();
  DSFile parsed;
  // The file must parse cleanly. Faults come later, from ReadingFaults, for each resource.
  Diagnostics diags = GetResourceBlocksContext(&ctx, text, "f.hcl", parsed);
  EXPECT_FALSE(diags.HasError()) << diags.AsError().Message();
  Texts out;
  for (const auto& rb : parsed.Resources)
    for (const auto& err : ReadingFaults(rb, ctx)) out.push_back(err.InPlace().Message());
  return out;
}

// A step or schedule of a job block is read as the step or schedule
// resource with the same attributes is: refused exactly when the resource
// is, with the same texts.
TEST(JobBlockReading, StepsAndSchedulesAreReadAsTheirResourceTypes) {
  struct Case {
    const char* kind;
    const char* body;
    bool refused;
  } cases[] = {
      {"schedule", "frequency = \"weekly\"", true},
      {"schedule", "frequency = \"weekly\"\n days = [\"Funday\"]", true},
      {"schedule", "frequency = \"once\"\n interval = \"5s\"", true},
      {"schedule", "frequency = \"daily\"\n interval = \"15x\"", true},
      {"schedule", "frequency = \"daily\"\n jitter = \"1h\"", true},
      {"schedule", "frequency = \"daily\"\n start_time = \"02:00:00\"\n jitter = \"soon\"", true},
      {"schedule", "frequency = \"daily\"\n start_date = \"2020-02-30\"", true},
      {"schedule", "frequency = \"daily\"\n end_date = \"2020-13-01\"", true},
      {"schedule", "frequency = \"daily\"\n start_time = \"25:00:00\"", true},
      {"schedule", "frequency = \"daily\"\n end_time = \"noon\"", true},
      {"schedule", "frequency = \"Daily\"", true},
      {"schedule", "frequency = \"weekly\"\n days = [\"mo\", \"fr\"]\n interval = \"15m\"\n start_time = \"01:00:00\"\n"
                   " jitter = \"30m\"\n start_date = \"2024-02-29\"", false},
      {"step", "on_success = \"explode\"", true},
      {"step", "subsystem = \"Shell\"", true},
      {"step", "retry_attempts = -1\n retry_interval = 10000", true},
      {"step", "command = \"SELECT 1\"\n subsystem = \"cmdexec\"\n on_failure = \"next\"\n capture_output = true", false},
  };
  for (const Case& c : cases) {
    std::string kind = c.kind;
    // The standalone resource is given the fields a job block supplies itself: the job name and,
    // for a step, its ID and step name.
    std::string resource = kind == "step"
                               ? std::string("resource \"agent_job_step\" \"s\" {\n job = \"J\"\n step_id = 1\n step = \"s\"\n")
                               : std::string("resource \"agent_job_schedule\" \"s\" {\n job = \"J\"\n");
    Texts want;
    // Each resource fault gets the kind and label in front, matching the text that Check gives for
    // the block's step or schedule.
    for (const auto& f : readingFaults(resource + c.body + "\n}\n")) want.push_back(kind + " 's': " + f);
    // Guards the table itself: a case marked refused must produce faults from the resource form.
    EXPECT_EQ(!want.empty(), c.refused) << c.body;
    ParseContext ctx = NewParseContext();
    DSFile parsed;
    Diagnostics diags =
        GetResourceBlocksContext(&ctx, "job \"J\" {\n " + kind + " \"s\" {\n " + c.body + "\n }\n}\n", "f.hcl", parsed);
    ASSERT_FALSE(diags.HasError()) << diags.AsError().Message();
    ASSERT_EQ(parsed.Resources.size(), 1u);
    Texts got;
    // Check on the meta block gives the step or schedule faults that the block's reading found.
    for (const auto& err : parsed.Resources[0].MetaBlock->Check()) got.push_back(err.Message());
    EXPECT_EQ(got, want) << c.body;
  }
}

TEST_F(JobBlockTest, NoAgentNoWork) {
  Start(AgentState(4));
  // With this agent state the pass sends no SQL, makes no change and raises no error.
  auto p = RunPass(Resources(kNightly), true);
  EXPECT_FALSE(p.Error());
  EXPECT_FALSE(p.Dirty());
  EXPECT_TRUE(p.Lines("SQL: ").empty());
}

TEST_F(JobBlockTest, ASecondDefinitionFailsTheTarget) {
  Start(AgentState());
  WriteFile("a.hcl", kNightly);
  WriteFile("b.hcl", "job \"Nightly\" {\n}\n");
  // Both files are read in one run, so the second job "Nightly" meets the first.
  auto p = RunFiles({"a.hcl", "b.hcl"}, false);
  // Both definitions with their file and line.
  EXPECT_NE(
      p.Error().Message().find("not supported: redefining jobs: job: Nightly (defined at a.hcl:2, again at b.hcl:1)"),
      std::string::npos)
      << p.Error().Message();
}

}  // namespace
}  // namespace tessaro::vorn
