// Job steps and schedules through the msdb procedures in the forms the
// step, schedule and job block handlers send, read back through the Agent
// readers; text literals without N keep only the server's code page.

#include <gtest/gtest.h>

#include "ormo/agent/job.h"
#include "ormo/agent/schedule.h"
#include "ormo/agent/step.h"
#include "sim/changes/changes.h"
#include "sim/model/msdb.h"

namespace tessaro::sim::test {
namespace {

class AgentSteps : public Changes {
 protected:
  void SetUp() override { Start(LoadState("agent.json")); }
  base::Error Msdb(const std::string& sql) { return Run(sql, "msdb"); }
  ormo::agent::JobStep step(const char* job, int id) {
    auto [s, err] = ormo::agent::GetJobStep(srv(), job, id);
    EXPECT_FALSE(err) << err.Message();
    return s;
  }
  ormo::agent::JobSchedule schedule(const char* job) {
    auto [s, err] = ormo::agent::GetJobSchedule(srv(), job);
    EXPECT_FALSE(err) << err.Message();
    return s;
  }
};

TEST_F(AgentSteps, AddUpdateDeleteSteps) {
  ASSERT_FALSE(Msdb("EXEC sp_add_jobstep @job_name='bare', @step_id=1, @step_name='s', @subsystem ='CmdExec'"));
  auto s = step("bare", 1);
  ASSERT_TRUE(s.Exists);
  EXPECT_EQ(s.Subsystem, "CmdExec");
  EXPECT_EQ(s.SuccessAction, ormo::agent::ActionQuitSuccess);  // the procedure's defaults
  EXPECT_EQ(s.FailureAction, ormo::agent::ActionQuitFailure);
  ASSERT_FALSE(Msdb("EXEC sp_add_jobstep @job_name='bare', @step_id=2, @step_name='t'"));
  EXPECT_EQ(step("bare", 2).Database, "master");
  EXPECT_EQ(step("bare", 2).Subsystem, "TSQL");

  ASSERT_FALSE(Msdb("sp_update_jobstep @job_name='bare', @step_id=1, @subsystem ='TSQL', "
                    "@command=N'SELECT N''Ж'';', @flags=12, @on_fail_action=3, @retry_attempts=2"));
  s = step("bare", 1);
  EXPECT_EQ(s.Command, "SELECT N'Ж';");
  EXPECT_EQ(s.Flags, 12);
  EXPECT_EQ(s.FailureAction, ormo::agent::ActionNext);
  EXPECT_EQ(s.RetryAttempts, 2);
  Refused("sp_update_jobstep @job_name='bare', @step_id=1, @on_success_action=0", 14266, "msdb");
  Refused("sp_update_jobstep @job_name='bare', @step_id=7, @flags=0", 14262, "msdb");

  ASSERT_FALSE(Msdb("sp_delete_jobstep @job_name='bare', @step_id=1;"));
  EXPECT_EQ(step("bare", 1).Name, "t");  // the later step moves down
  EXPECT_FALSE(step("bare", 2).Exists);
  Refused("sp_delete_jobstep @job_name='missing', @step_id=1;", 14262, "msdb");
}

// A step's database must be one of the instance's (named as its collation
// compares names); a step naming another is neither added nor changed.
TEST_F(AgentSteps, AStepOfADatabaseTheServerLacksIsRefused) {
  std::string err = Refused("EXEC sp_add_jobstep @job_name='bare', @step_id=1, @step_name='s', @database_name=N'Nope'",
                            14262, "msdb");
  EXPECT_NE(err.find("The specified @database_name ('Nope') does not exist."), std::string::npos) << err;
  EXPECT_FALSE(step("bare", 1).Exists);
  ASSERT_FALSE(Msdb("EXEC sp_add_jobstep @job_name='bare', @step_id=1, @step_name='s', @database_name=N'sales'"));
  Refused("sp_update_jobstep @job_name='bare', @step_id=1, @database_name=N'Nope'", 14262, "msdb");
  EXPECT_EQ(step("bare", 1).Database, "sales");
}

TEST_F(AgentSteps, SchedulesStartTodayAndTakeABracketedName) {
  ASSERT_FALSE(Msdb("EXEC sp_add_jobschedule @job_name='bare', @name=[Night]]ly], @freq_type=4, @freq_interval=1"));
  auto s = schedule("bare");
  ASSERT_TRUE(s.Exists);
  EXPECT_EQ(s.Name, "Night]ly");
  EXPECT_EQ(s.StartDate.value, msdb::kToday);
  EXPECT_EQ(s.Owner, "sa");

  ASSERT_FALSE(Msdb("sp_update_schedule @schedule_id=" + std::to_string(s.ID) +
                    ", @new_name='Nightly', @active_start_time=1500, @freq_subday_type=2, @freq_subday_interval=30"));
  auto u = schedule("bare");
  EXPECT_EQ(u.Name, "Nightly");
  EXPECT_EQ(u.StartTime.value, 1500);
  EXPECT_EQ(u.FreqSubdayType, 2);
  Refused("sp_update_schedule @schedule_id=999, @new_name='x'", 14262, "msdb");

  ASSERT_FALSE(Msdb("sp_detach_schedule @job_name='bare', @schedule_id=" + std::to_string(s.ID) +
                    ", @delete_unused_schedule=1;"));
  EXPECT_FALSE(schedule("bare").Exists);
  Refused("sp_detach_schedule @job_name='bare', @schedule_id=" + std::to_string(s.ID) + ", @delete_unused_schedule=1;",
          14374, "msdb");
}

TEST_F(AgentSteps, TodayComesFromTheState) {
  sim_->WithState([](State& st) { st.Section("agent")["today"] = 20261216; });
  ASSERT_FALSE(Msdb("EXEC sp_add_jobschedule @job_name='bare', @name=[n], @freq_type=1"));
  EXPECT_EQ(schedule("bare").StartDate.value, 20261216);
}

TEST_F(AgentSteps, AWeeklyOrMonthlyScheduleGivenAPastDayStartsTheDayItIsMade) {
  sim_->WithState([](State& st) { st.Section("agent")["today"] = 20261216; });
  struct Case {
    int freq_type;
    const char* start;  // the @active_start_date sent, or none
    int64_t stored;
  } cases[] = {{8, "20200720", 20261216}, {16, "20200720", 20261216}, {32, "19900101", 20261216},
               {8, "20270101", 20270101}, {4, "20200720", 20200720},  {1, "20200720", 20200720},
               {8, "NULL", 20261216},     {4, nullptr, 20261216}};
  for (const auto& c : cases) {
    std::string sql = "EXEC sp_add_jobschedule @job_name='bare', @name=N'w', @freq_type=" + std::to_string(c.freq_type) +
                      ", @freq_interval=2, @freq_recurrence_factor=1";
    if (c.start) sql += std::string(", @active_start_date=") + c.start;
    ASSERT_FALSE(Msdb(sql)) << sql;
    auto s = schedule("bare");
    EXPECT_EQ(s.StartDate.value, c.stored) << sql;
    EXPECT_EQ(s.Written.value, 20261216) << sql;  // the day it was made
    ASSERT_FALSE(Msdb("sp_detach_schedule @job_name='bare', @schedule_id=" + std::to_string(s.ID) +
                      ", @delete_unused_schedule=1;"));
  }
  // A day before 1990 is refused, when made and when changed; a change is
  // kept as given and is the day the schedule was last written.
  EXPECT_NE(Refused("EXEC sp_add_jobschedule @job_name='bare', @name=N'w', @freq_type=4, @active_start_date=19891231",
                    14266, "msdb")
                .find("'@active_start_date' is invalid (valid values are: 19900101..99991231)"),
            std::string::npos);
  Refused("EXEC sp_add_jobschedule @job_name='bare', @name=N'w', @freq_type=4, @active_start_date=20230229", 14266,
          "msdb");
  ASSERT_FALSE(Msdb("EXEC sp_add_jobschedule @job_name='bare', @name=N'w', @freq_type=8, @freq_interval=2, "
                    "@freq_recurrence_factor=1"));
  int64_t id = schedule("bare").ID;
  sim_->WithState([](State& st) { st.Section("agent")["today"] = 20270301; });
  Refused("sp_update_schedule @schedule_id=" + std::to_string(id) + ", @active_start_date=19000101", 14266, "msdb");
  ASSERT_FALSE(Msdb("sp_update_schedule @schedule_id=" + std::to_string(id) + ", @active_start_date=20250101"));
  EXPECT_EQ(schedule("bare").StartDate.value, 20250101);
  EXPECT_EQ(schedule("bare").Written.value, 20270301);
}

TEST_F(AgentSteps, ALiteralWithoutNKeepsOnlyTheCodePage) {
  ASSERT_FALSE(Msdb("EXEC sp_add_job @job_name='cp', @description='café Ж', @enabled=1"));
  ASSERT_FALSE(Msdb("EXEC sp_add_job @job_name='uc', @description=N'café Ж', @enabled=0"));
  auto [cp, e1] = ormo::agent::GetJob(srv(), "cp");
  ASSERT_FALSE(e1) << e1.Message();
  EXPECT_EQ(cp.Description, "café ?");
  auto [uc, e2] = ormo::agent::GetJob(srv(), "uc");
  ASSERT_FALSE(e2) << e2.Message();
  EXPECT_EQ(uc.Description, "café Ж");
  EXPECT_FALSE(uc.Enabled);
}

}  // namespace
}  // namespace tessaro::sim::test

namespace tessaro::sim::test {
namespace {

// The jobs a schedule is attached to are counted: sp_update_schedule
// changes it for each of them. A job detached from a shared schedule
// leaves it to the others. While every job's schedules read whole answer,
// the count comes from them; after a change it is asked of msdb.
TEST_F(AgentSteps, TheJobsOfASharedScheduleAreCounted) {
  auto count = [&](const char* job, std::int64_t id) {
    auto n = ormo::agent::ScheduleJobCount(srv(), job, id);
    EXPECT_TRUE(n) << n.error().Message();
    return n.value_or(-1);
  };
  std::int64_t id = schedule("nightly").ID;
  EXPECT_EQ(count("nightly", id), 1);
  EXPECT_EQ(count("nightly", 999), 0);
  EXPECT_EQ(Answered("agent.schedulejobs").size(), 0u);
  sim_->WithState([&](State& s) {
    for (auto& j : s.doc()["agent"]["jobs"])
      if (j["name"] == "bare") j["schedules"] = Json::array({id});
  });
  // Another program attached it: the handle is told.
  srv().NoteChange();
  EXPECT_EQ(count("nightly", id), 2);
  EXPECT_EQ(count("nightly", 999), 0);
  EXPECT_EQ(Answered("agent.schedulejobs").size(), 2u);
  ASSERT_FALSE(Msdb("sp_detach_schedule @job_name=N'bare', @schedule_id=" + std::to_string(id) +
                    ", @delete_unused_schedule=1;"));
  EXPECT_EQ(count("nightly", id), 1);
  EXPECT_TRUE(schedule("nightly").Exists);
}

// Every job's schedules read whole give a schedule attached to two jobs in
// the rows of each: it is counted from them.
TEST_F(AgentSteps, ASharedScheduleIsCountedFromTheSchedulesReadWhole) {
  sim_->WithState([&](State& s) {
    for (auto& j : s.doc()["agent"]["jobs"])
      if (j["name"] == "bare") j["schedules"] = Json::array({1});
  });
  EXPECT_EQ(schedule("bare").ID, 1);
  for (const char* job : {"bare", "nightly"}) {
    auto n = ormo::agent::ScheduleJobCount(srv(), job, 1);
    ASSERT_TRUE(n) << n.error().Message();
    EXPECT_EQ(*n, 2) << job;
  }
  EXPECT_EQ(Answered("agent.schedulejobs").size(), 0u);
  EXPECT_EQ(Answered("agent.all_schedules").size(), 1u);
}

}  // namespace
}  // namespace tessaro::sim::test
