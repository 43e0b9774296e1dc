// Comparing two jobs field by field.

#include <functional>

#include <gtest/gtest.h>

#include "ormo/agent/job.h"

namespace tessaro::ormo::agent {
namespace {

// Builds a job with two steps and one schedule, with enough fields set that every change in the
// table is visible; the constructors take a null server here.
Job sampleJob() {
  Job j = NewJob(nullptr);
  j.JobID = "0B5D1C5E-0000-0000-0000-000000000001";
  j.Name = "Nightly";
  j.Description = "loads the warehouse";
  j.Notify = NotifyFailure;
  j.Operator = "DBA Team";
  // Steps are numbered 1 and 2, and their names and commands differ only in that number.
  for (int i = 1; i <= 2; ++i) {
    JobStep s = NewJobStep(nullptr);
    s.ID = i;
    s.Job = j.Name;
    s.Name = "step " + std::to_string(i);
    s.Command = "EXEC dbo.load" + std::to_string(i) + ";";
    s.RetryAttempts = 1;
    s.RetryInterval = 2;
    j.Steps.push_back(s);
  }
  // Only the last step quits with success, while the first keeps the default success action, so
  // swapping the steps changes the comparison.
  j.Steps.back().SuccessAction = ActionQuitSuccess;
  JobSchedule sc = NewJobSchedule(nullptr);
  sc.Job = j.Name;
  sc.Name = "Every Night";
  sc.ID = 9;
  sc.FreqType = 4;
  sc.FreqInterval = 1;
  sc.FreqSubdayType = 1;
  j.Schedules.push_back(sc);
  return j;
}

// One row of the equality table: a label for failure messages, a change applied to a fresh sample,
// and whether the result should still equal the untouched sample.
struct EqualCase {
  const char* label;
  std::function<void(Job&)> change;
  bool equal;
};

// Rows expecting true show what Equal ignores: IDs, Exists, the job name a step or schedule
// stores, step proxies and schedule owners, and case in job name, owner, operator, step name and
// subsystem. Description, command, database and schedule name compare case too.
TEST(JobEqual, Table) {
  const std::vector<EqualCase> cases = {
      {"unchanged", [](Job&) {}, true},
      {"job id", [](Job& j) { j.JobID = "other"; }, true},
      {"exists", [](Job& j) { j.Exists = true; }, true},
      {"name case", [](Job& j) { j.Name = "NIGHTLY"; }, true},
      {"name", [](Job& j) { j.Name = "Nightly2"; }, false},
      {"enabled", [](Job& j) { j.Enabled = false; }, false},
      {"owner case", [](Job& j) { j.Owner = "SA"; }, true},
      {"owner", [](Job& j) { j.Owner = "dbo"; }, false},
      {"description case", [](Job& j) { j.Description = "Loads the warehouse"; }, false},
      {"notify", [](Job& j) { j.Notify = NotifyCompletion; }, false},
      {"operator case", [](Job& j) { j.Operator = "dba team"; }, true},
      {"operator", [](Job& j) { j.Operator = "night pager"; }, false},
      {"one step less", [](Job& j) { j.Steps.pop_back(); }, false},
      {"step name case", [](Job& j) { j.Steps[0].Name = "STEP 1"; }, true},
      {"step name", [](Job& j) { j.Steps[0].Name = "step 9"; }, false},
      {"step id", [](Job& j) { j.Steps[0].ID = 7; }, true},
      {"step job", [](Job& j) { j.Steps[0].Job = "other"; }, true},
      {"step proxy", [](Job& j) { j.Steps[0].Proxy = "runner"; }, true},
      {"step exists", [](Job& j) { j.Steps[0].Exists = true; }, true},
      {"step command case", [](Job& j) { j.Steps[1].Command = "exec dbo.load2;"; }, false},
      {"step database case", [](Job& j) { j.Steps[0].Database = "Master"; }, false},
      {"step flags", [](Job& j) { j.Steps[0].Flags = 12; }, false},
      {"step subsystem case", [](Job& j) { j.Steps[0].Subsystem = "tsql"; }, true},
      {"step subsystem", [](Job& j) { j.Steps[0].Subsystem = "CmdExec"; }, false},
      {"step success action", [](Job& j) { j.Steps[1].SuccessAction = ActionNext; }, false},
      {"step failure action", [](Job& j) { j.Steps[0].FailureAction = ActionQuitSuccess; }, false},
      {"step retry attempts", [](Job& j) { j.Steps[0].RetryAttempts = 0; }, false},
      {"step retry interval", [](Job& j) { j.Steps[0].RetryInterval = 0; }, false},
      {"steps swapped", [](Job& j) { std::swap(j.Steps[0], j.Steps[1]); }, false},
      {"no schedule", [](Job& j) { j.Schedules.clear(); }, false},
      {"schedule name case", [](Job& j) { j.Schedules[0].Name = "every night"; }, false},
      {"schedule id", [](Job& j) { j.Schedules[0].ID = 1; }, true},
      {"schedule job", [](Job& j) { j.Schedules[0].Job = "x"; }, true},
      {"schedule owner", [](Job& j) { j.Schedules[0].Owner = "someone"; }, true},
      {"schedule freq type", [](Job& j) { j.Schedules[0].FreqType = 8; }, false},
      {"schedule freq interval", [](Job& j) { j.Schedules[0].FreqInterval = 2; }, false},
      {"schedule subday type", [](Job& j) { j.Schedules[0].FreqSubdayType = 4; }, false},
      {"schedule subday interval", [](Job& j) { j.Schedules[0].FreqSubdayInterval = 15; }, false},
      {"schedule recurrence", [](Job& j) { j.Schedules[0].FreqRecurrenceFactor = 1; }, false},
      {"schedule start date", [](Job& j) { j.Schedules[0].StartDate = Date{20200721}; }, false},
      {"schedule end date", [](Job& j) { j.Schedules[0].EndDate = Date{20301231}; }, false},
      {"schedule start time", [](Job& j) { j.Schedules[0].StartTime = Time{1000}; }, false},
      {"schedule end time", [](Job& j) { j.Schedules[0].EndTime = Time{235958}; }, false},
  };
  const Job base = sampleJob();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh sample for each row keeps one row's change from reaching the next.
    Job other = sampleJob();
    c.change(other);
    // Checking both directions requires Equal to give the same answer either way round.
    EXPECT_EQ(base.Equal(other), c.equal);
    EXPECT_EQ(other.Equal(base), c.equal);
  }
}

// A once schedule written without a start date starts on the server's
// today: whatever day that was, it is the same schedule; a once schedule
// with a date of its own, or a daily one, compares its date.
TEST(JobEqual, AOnceScheduleWithoutAStartDateIsTheSameOnAnyDay) {
  Job server = sampleJob(), desired = sampleJob();
  for (Job* j : {&server, &desired}) j->Schedules[0].FreqType = 1;
  // The server's copy has a concrete start date, while the desired copy leaves StartDateGiven
  // false, so that date is not compared.
  server.Schedules[0].StartDate = Date{20240102};
  desired.Schedules[0].StartDateGiven = false;
  EXPECT_TRUE(server.Equal(desired));
  EXPECT_TRUE(desired.Equal(server));
  // Once the desired date counts as given, the two start dates are compared and differ.
  desired.Schedules[0].StartDateGiven = true;
  EXPECT_FALSE(server.Equal(desired));
  desired.Schedules[0].StartDateGiven = false;
  // A daily schedule compares its start date even when it was not given.
  for (Job* j : {&server, &desired}) j->Schedules[0].FreqType = 4;
  EXPECT_FALSE(server.Equal(desired));
}

TEST(NewJob, StartingValues) {
  // A new job is enabled, owned by sa, has no steps or schedules and is not yet on the server; a
  // new step runs TSQL in master, goes to the next step on success, quits with failure otherwise
  // and has ID 0 until one is assigned.
  Job j = NewJob(nullptr);
  EXPECT_TRUE(j.Enabled);
  EXPECT_EQ(j.Owner, "sa");
  EXPECT_TRUE(j.Steps.empty());
  EXPECT_TRUE(j.Schedules.empty());
  EXPECT_FALSE(j.Exists);

  JobStep s = NewJobStep(nullptr);
  EXPECT_EQ(s.Database, "master");
  EXPECT_EQ(s.Subsystem, "TSQL");
  EXPECT_EQ(s.SuccessAction, ActionNext);
  EXPECT_EQ(s.FailureAction, ActionQuitFailure);
  EXPECT_EQ(s.ID, 0);
}

}  // namespace
}  // namespace tessaro::ormo::agent
