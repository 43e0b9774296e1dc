// Reading jobs, steps and schedules from the simulated msdb.

#include <gtest/gtest.h>

#include "ormo/agent/frequency.h"
#include "ormo/agent/job.h"
#include "ormo/agent/testing_sim.h"

namespace tessaro::ormo::agent {
namespace {

using JobRead = testing::AgentSim;

// A name with no job reads as an empty job without error. Even Enabled is false, unlike a job from
// NewJob, yet the server pointer is set and no step query is sent.
TEST_F(JobRead, MissingJobIsNoError) {
  auto got = GetJob(*server_, "no such job");
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_FALSE(got.value.Exists);
  EXPECT_FALSE(got.value.Enabled);
  EXPECT_EQ(got.value.Owner, "");
  EXPECT_TRUE(got.value.Steps.empty());
  EXPECT_TRUE(got.value.Schedules.empty());
  EXPECT_EQ(got.value.server, server_.get());
  EXPECT_TRUE(Answered("agent.steps").empty());
}

TEST_F(JobRead, ReadsTheJobWithItsStepsAndSchedules) {
  // Asked for as "Nightly", the job comes back under the name the server stores, "nightly", and
  // its steps and schedule carry that name too.
  auto got = GetJob(*server_, "Nightly");
  ASSERT_FALSE(got.err) << got.err.Message();
  const Job& j = got.value;
  EXPECT_TRUE(j.Exists);
  EXPECT_EQ(j.JobID, "6F9619FF-8B86-D011-B42D-00C04FC96401");
  EXPECT_EQ(j.Name, "nightly");
  EXPECT_EQ(j.Description, "loads the warehouse");
  EXPECT_TRUE(j.Enabled);
  EXPECT_EQ(j.Owner, "sa");
  EXPECT_EQ(j.Notify, NotifyFailure);
  EXPECT_EQ(j.Operator, "DBA Team");

  ASSERT_EQ(j.Steps.size(), 2u);
  const JobStep& load = j.Steps[0];
  EXPECT_EQ(load.ID, 1);
  EXPECT_EQ(load.Name, "load");
  EXPECT_EQ(load.Job, "nightly");
  EXPECT_EQ(load.Subsystem, "TSQL");
  EXPECT_EQ(load.Command, "EXEC dbo.load;\r\nEXEC dbo.check;");
  EXPECT_EQ(load.Database, "master");
  EXPECT_EQ(load.Proxy, "");
  EXPECT_EQ(load.SuccessAction, ActionNext);
  EXPECT_EQ(load.FailureAction, ActionQuitFailure);
  // Steps read as part of a job keep Exists false; only GetJobStep sets it on the step it finds.
  EXPECT_FALSE(load.Exists);
  EXPECT_EQ(load.server, server_.get());
  const JobStep& report = j.Steps[1];
  EXPECT_EQ(report.Name, "report");
  EXPECT_EQ(report.Proxy, "runner");
  // A step with no database reads as an empty string rather than the master default of a new step.
  EXPECT_EQ(report.Database, "");
  EXPECT_EQ(report.Flags, 12);
  EXPECT_EQ(report.SuccessAction, ActionQuitSuccess);
  EXPECT_EQ(report.RetryAttempts, 3);
  EXPECT_EQ(report.RetryInterval, 5);

  ASSERT_EQ(j.Schedules.size(), 1u);
  const JobSchedule& s = j.Schedules[0];
  EXPECT_EQ(s.ID, 1);
  EXPECT_EQ(s.Name, "every 15m");
  EXPECT_EQ(s.Job, "nightly");
  EXPECT_EQ(s.Owner, "sa");
  EXPECT_EQ(s.FreqType, 4);
  EXPECT_EQ(s.FreqInterval, 1);
  // The subday type shares its values with the interval units from frequency.h, so this is every
  // 15 minutes.
  EXPECT_EQ(s.FreqSubdayType, IntervalMinutes);
  EXPECT_EQ(s.FreqSubdayInterval, 15);
  EXPECT_EQ(s.StartDate, Date{20200720});
  EXPECT_EQ(s.EndDate, DateMax);
  EXPECT_EQ(s.StartTime, Time{0});
  // Times are hhmmss numbers, so 235959 is the last second of the day, and the end date is
  // DateMax.
  EXPECT_EQ(s.EndTime, Time{235959});

  // Every query ran in msdb. The jobs, steps and schedules were read whole;
  // the job was asked for by name too (the server may match the name in
  // another case), and its lists found by the name as the server has it.
  for (const char* r : {"agent.all_job", "agent.job", "agent.all_steps", "agent.all_schedules"}) {
    auto sent = Answered(r);
    ASSERT_EQ(sent.size(), 1u) << r;
    EXPECT_EQ(sent[0].database, "msdb") << r;
  }
  // The by-name query carries the name exactly as the caller gave it.
  EXPECT_EQ(Param(Answered("agent.job")[0], "@p1").AsText(), "Nightly");
  EXPECT_TRUE(Answered("agent.steps").empty());
  EXPECT_TRUE(Answered("agent.schedules").empty());
}

TEST_F(JobRead, JobsStepsAndSchedulesAreAnsweredFromOneReadOfEach) {
  // Jobs, single steps and single schedules, found or not, all come from the three whole reads;
  // the only error is the job with two schedules, which GetJobSchedule refuses.
  EXPECT_EQ(GetJob(*server_, "nightly").value.Steps.size(), 2u);
  EXPECT_EQ(GetJob(*server_, "orphan").value.Schedules.size(), 1u);
  EXPECT_TRUE(GetJob(*server_, "bare").value.Schedules.empty());
  EXPECT_FALSE(GetJob(*server_, "no such job").value.Exists);
  EXPECT_EQ(GetJobStep(*server_, "nightly", 2).value.Name, "report");
  EXPECT_FALSE(GetJobStep(*server_, "nightly", 9).value.Exists);
  EXPECT_EQ(GetJobSchedule(*server_, "nightly").value.Name, "every 15m");
  EXPECT_EQ(GetJobSchedule(*server_, "twice").err.Message(), "expected 0 or 1 schedules; got: 2");
  EXPECT_FALSE(GetJobSchedule(*server_, "bare").value.Exists);
  for (const char* r : {"agent.all_job", "agent.all_steps", "agent.all_schedules"}) EXPECT_EQ(Answered(r).size(), 1u) << r;
  for (const char* r : {"agent.job", "agent.steps", "agent.step", "agent.schedules", "agent.schedule", "agent.schedulecount"})
    EXPECT_TRUE(Answered(r).empty()) << r;
}

TEST_F(JobRead, DescriptionsNeverSetReadEmpty) {
  // Both jobs have no description and read it as an empty string, not as an error.
  for (const char* name : {"bare", "undescribed"}) {
    auto got = GetJob(*server_, name);
    ASSERT_FALSE(got.err) << got.err.Message();
    EXPECT_TRUE(got.value.Exists) << name;
    EXPECT_EQ(got.value.Description, "") << name;
  }
}

TEST_F(JobRead, DroppedOwnerLoginsReadEmpty) {
  // The schedule's owner SID maps to no login: read as empty, not a failure.
  auto got = GetJob(*server_, "orphan");
  ASSERT_FALSE(got.err) << got.err.Message();
  // The job's own owner reads as empty in the same way.
  EXPECT_EQ(got.value.Owner, "");
  ASSERT_EQ(got.value.Schedules.size(), 1u);
  EXPECT_EQ(got.value.Schedules[0].Owner, "");
  // GetJobSchedule on the same job also returns the schedule with an empty owner.
  auto one = GetJobSchedule(*server_, "orphan");
  ASSERT_FALSE(one.err) << one.err.Message();
  EXPECT_TRUE(one.value.Exists);
  EXPECT_EQ(one.value.Owner, "");
  EXPECT_EQ(one.value.Name, "orphaned");
}

TEST_F(JobRead, OnlyScheduleOfAJob) {
  auto two = GetJobSchedule(*server_, "twice");
  EXPECT_EQ(two.err.Message(), "expected 0 or 1 schedules; got: 2");

  auto none = GetJobSchedule(*server_, "bare");
  ASSERT_FALSE(none.err) << none.err.Message();
  // With no schedule, the result is an unsaved schedule with its defaults: start date 20200720,
  // end date 99991231, end time 235959 and owner sa.
  EXPECT_FALSE(none.value.Exists);
  EXPECT_EQ(none.value.StartDate, Date{20200720});
  EXPECT_EQ(none.value.EndDate, Date{99991231});
  EXPECT_EQ(none.value.EndTime, Time{235959});
  EXPECT_EQ(none.value.Owner, "sa");
  EXPECT_EQ(none.value.server, server_.get());

  auto one = GetJobSchedule(*server_, "nightly");
  ASSERT_FALSE(one.err) << one.err.Message();
  EXPECT_TRUE(one.value.Exists);
  EXPECT_EQ(one.value.Name, "every 15m");
  EXPECT_EQ(one.value.FreqSubdayInterval, 15);

  // getScheduleCount runs its count query even for names the whole read already covered, and a
  // missing job counts 0.
  EXPECT_EQ(getScheduleCount(*server_, "twice").value(), 2);
  EXPECT_EQ(getScheduleCount(*server_, "missing").value(), 0);
  // The three jobs' schedules came from one read; only the counts asked
  // for ran.
  EXPECT_EQ(Answered("agent.all_schedules").size(), 1u);
  EXPECT_EQ(Answered("agent.schedulecount").size(), 2u);

  // A name the server may match in another case is asked for by name:
  // counted, then read.
  auto asked = GetJobSchedule(*server_, "NIGHTLY");
  ASSERT_FALSE(asked.err) << asked.err.Message();
  EXPECT_EQ(asked.value.Name, "every 15m");
  // The upper-case name cost one more count and one by-name read: 3 counts and 1 schedule read in
  // all.
  EXPECT_EQ(Answered("agent.schedulecount").size(), 3u);
  EXPECT_EQ(Answered("agent.schedule").size(), 1u);
  // The count comes first, so two schedules are refused whatever the case of the name.
  EXPECT_EQ(GetJobSchedule(*server_, "TWICE").err.Message(), "expected 0 or 1 schedules; got: 2");
}

TEST_F(JobRead, OneStep) {
  // In the name's stored case, the step is found in the whole read and no single-step query runs.
  auto got = GetJobStep(*server_, "nightly", 2);
  ASSERT_FALSE(got.err) << got.err.Message();
  EXPECT_TRUE(got.value.Exists);
  EXPECT_EQ(got.value.Name, "report");
  EXPECT_EQ(got.value.Command, "report.exe /all");
  EXPECT_EQ(Answered("agent.all_steps").size(), 1u);
  EXPECT_TRUE(Answered("agent.step").empty());
  // Asked for by name, only the one step is read.
  auto asked = GetJobStep(*server_, "NIGHTLY", 2);
  ASSERT_FALSE(asked.err) << asked.err.Message();
  EXPECT_EQ(asked.value.Name, "report");
  auto sent = Answered("agent.step");
  ASSERT_EQ(sent.size(), 1u);
  // @p2 carries the step ID asked for.
  EXPECT_EQ(Param(sent[0], "@p2").AsInt(), 2);

  // A missing step ID gives an empty step without error, still tied to the server.
  auto missing = GetJobStep(*server_, "nightly", 9);
  ASSERT_FALSE(missing.err) << missing.err.Message();
  EXPECT_FALSE(missing.value.Exists);
  EXPECT_EQ(missing.value.Name, "");
  EXPECT_EQ(missing.value.ID, 0);
  EXPECT_EQ(missing.value.server, server_.get());
}

TEST_F(JobRead, RequiredNamesFailBeforeAnyQuery) {
  EXPECT_EQ(GetJob(*server_, "").err.Message(), "name is required");
  // Step ID 0 counts as a missing step name and fails with the same message as an empty job name.
  EXPECT_EQ(GetJobStep(*server_, "nightly", 0).err.Message(), "job name and step name are required");
  EXPECT_EQ(GetJobStep(*server_, "", 1).err.Message(), "job name and step name are required");
  EXPECT_EQ(GetJobSchedule(*server_, "").err.Message(), "job name is required");
  EXPECT_EQ(getScheduleCount(*server_, "").error().Message(), "job name is required");
  EXPECT_FALSE(AskedMsdb());
}

TEST_F(JobRead, AzureSQLDatabaseHasNoJobs) {
  sim::State st = AgentState();
  // Engine edition 5 refuses every job read before msdb is asked, each message naming what it
  // reads.
  st.doc()["properties"]["engine_edition"] = 5;
  Start(std::move(st), "master");
  EXPECT_EQ(GetJob(*server_, "nightly").err.Message(), "jobs aren't supported on Azure SQLDatabase");
  EXPECT_EQ(GetJobStep(*server_, "nightly", 1).err.Message(), "job steps aren't supported on Azure SQLDatabase");
  EXPECT_EQ(GetJobSchedule(*server_, "nightly").err.Message(),
            "job schedules aren't supported on Azure SQLDatabase");
  EXPECT_EQ(getScheduleCount(*server_, "nightly").error().Message(),
            "job schedules aren't supported on Azure SQLDatabase");
  EXPECT_FALSE(AskedMsdb());
}

TEST_F(JobRead, QueryFailuresAreWrapped) {
  // A catalog that cannot be read whole is asked for by name.
  Fail("agent.all_job", "job table gone");
  Fail("agent.job", "job table gone");
  auto job = GetJob(*server_, "nightly");
  // The error carries both the pool.getcontext prefix and the injected message.
  EXPECT_NE(job.err.Message().find("pool.getcontext: "), std::string::npos) << job.err.Message();
  EXPECT_NE(job.err.Message().find("job table gone"), std::string::npos) << job.err.Message();
  sim_->faults().Clear();

  Fail("agent.all_schedules", "schedules gone");
  Fail("agent.schedules", "schedules gone");
  job = GetJob(*server_, "nightly");
  // When only the schedules fail, the job and the two steps read so far come back with the error.
  EXPECT_TRUE(job.err.Message().starts_with("pool.selectcontext: ")) << job.err.Message();
  EXPECT_TRUE(job.value.Exists);  // the job read so far comes back
  EXPECT_EQ(job.value.Steps.size(), 2u);
  sim_->faults().Clear();

  Fail("agent.all_schedules");
  Fail("agent.schedulecount");
  auto one = GetJobSchedule(*server_, "nightly");
  // With no whole schedule read, GetJobSchedule falls back to counting, so the failing count
  // surfaces wrapped by getschedulecount.
  EXPECT_TRUE(one.err.Message().starts_with("getschedulecount: pool.getcontext: ")) << one.err.Message();
  sim_->faults().Clear();

  // The steps read whole above no longer answer once something may have
  // changed: the step is asked for by name.
  server_->NoteChange();
  Fail("agent.step");
  auto step = GetJobStep(*server_, "nightly", 1);
  EXPECT_TRUE(step.err.Message().starts_with("pool.getcontext: ")) << step.err.Message();
}

TEST_F(JobRead, ClosedHandleFailsToOpenMsdb) {
  ASSERT_FALSE(server_->Close());
  // Each reader fails while opening msdb and none reaches it; so do GetSteps and GetSchedules on a
  // job built by hand.
  std::vector<base::Error> errs = {GetJob(*server_, "nightly").err, GetJobStep(*server_, "nightly", 1).err,
                                   GetJobSchedule(*server_, "bare").err};
  Job job = NewJob(server_.get());
  job.Name = "nightly";
  errs.push_back(job.GetSteps(*server_));
  errs.push_back(job.GetSchedules(*server_));
  for (const auto& err : errs) EXPECT_TRUE(err.Message().find("srv.open: ") != std::string::npos) << err.Message();
  EXPECT_FALSE(AskedMsdb());
}

// A whole job written with the add statements and read back compares equal,
// a long command with characters outside any code page included.
TEST_F(JobRead, AddedStepsAndSchedulesReadBackEqual) {
  Job want = NewJob(server_.get());
  want.Name = "bare";
  want.Enabled = false;
  want.Owner = "SA";  // the login as configured, in another case
  JobStep step = NewJobStep(server_.get());
  step.Job = "bare";
  step.ID = 1;
  step.Name = "long";
  step.SuccessAction = ActionQuitSuccess;
  // The command mixes multi-byte UTF-8 and quotes and is repeated past 10000 bytes, and it must
  // come back byte for byte.
  std::string command = "-- r\xc3\xa9sum\xc3\xa9 \xe2\x82\xac 'quoted'\r\n";
  while (command.size() < 10000) command += "SELECT 'x', N'\xe6\xbc\xa2';\r\n";
  step.Command = command;
  want.Steps.push_back(step);
  JobSchedule sched = NewJobSchedule(server_.get());
  sched.Job = "bare";
  sched.Name = "weekdays";
  // Monday to Friday give the mask 2+4+8+16+32 = 62, which the read-back FreqInterval must show;
  // SetFrequency returns no error here.
  ASSERT_FALSE(sched.SetFrequency(8, "30m", std::vector<std::string>{"mo", "tu", "we", "th", "fr"}));
  want.Schedules.push_back(sched);

  // Each add statement is built first and then run in msdb before the job is read back.
  for (auto text : {step.MakeAddStatement(), sched.MakeAddStatement()}) {
    ASSERT_TRUE(text) << text.error().Message();
    ASSERT_FALSE(server_->Execute("msdb", *text));
  }
  auto got = GetJob(*server_, "bare");
  ASSERT_FALSE(got.err) << got.err.Message();
  ASSERT_EQ(got.value.Steps.size(), 1u);
  // Comparing sizes first gives a short message if the command was cut.
  EXPECT_EQ(got.value.Steps[0].Command.size(), command.size());
  EXPECT_EQ(got.value.Steps[0].Command, command);
  ASSERT_EQ(got.value.Schedules.size(), 1u);
  EXPECT_EQ(got.value.Schedules[0].FreqInterval, 62);
  // Equal ignores case in the owner, so the SA set above need not match the stored login's case.
  EXPECT_TRUE(want.Equal(got.value));
}

}  // namespace
}  // namespace tessaro::ormo::agent
