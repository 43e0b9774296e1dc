// The Agent job schedule handler against the simulator.

#include <gtest/gtest.h>

#include <chrono>

#include "base/format.h"
#include "sim/model/msdb.h"
#include "vorn/testing/job_runner.h"
#include "vorn/kit/job_text.h"

namespace tessaro::vorn {
namespace {

using namespace std::chrono_literals;
using testing::JobRunner;
using testing::Passes;
using testing::Texts;

class JobScheduleTest : public JobRunner {
 protected:
  // The prefix of the target's log lines, "[instance] ".
  std::string host() const { return "[" + server_->InstanceName + "] "; }
  static std::string resource(const std::string& attrs) {
    // Builds a schedule resource labelled Nightly for job J. The label becomes the schedule name,
    // and attrs go on their own lines after the job attribute.
    return "resource \"agent_job_schedule\" \"Nightly\" {\n  job = \"J\"\n" + attrs + "\n}";
  }
};

TEST_F(JobScheduleTest, CreatesWithItsStartDateThenFindsNothingToChange) {
  struct Case {
    const char* attrs;
    const char* start;  // the start date sent; empty: none, the server's today
  } cases[] = {// A once schedule without a start date starts on the day it is made,
               // as the server makes it: a date in the past would never fire.
               {"frequency = \"once\"", ""},
               {"frequency = \"once\"\n  start_date = \"2030-01-01\"", "@active_start_date=20300101"},
               {"frequency = \"daily\"", "@active_start_date=19900101"},
               {"frequency = \"daily\"\n  start_date = \"2020-07-20\"", "@active_start_date=20200720"},
               // The server starts a weekly schedule given a past day today.
               {"frequency = \"weekly\"\n  days = [\"monday\"]", "@active_start_date=19900101"},
               {"frequency = \"weekly\"\n  days = [\"monday\"]\n  start_date = \"2020-07-20\"",
                "@active_start_date=20200720"}};
  // Each case starts from a fresh state with an empty job J, so no schedule from an earlier case
  // is left over.
  for (const auto& c : cases) {
    Start(AgentState());
    AddJob("J");
    Passes p = RunPasses(resource(c.attrs));
    ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
    EXPECT_EQ(p.test.Lines("is absent"), Texts{host() + "Job: 'J' Schedule: 'Nightly' is absent; should be PRESENT"});
    ASSERT_EQ(p.apply.Statements().size(), 1u);
    std::string s = p.apply.Statements()[0];
    EXPECT_TRUE(s.starts_with("EXEC sp_add_jobschedule @job_name=N'J', @name=N'Nightly'")) << s;
    // A case with a start date expects exactly that parameter in the statement; a case without one
    // expects no @active_start_date at all.
    if (*c.start) {
      EXPECT_NE(s.find(c.start), std::string::npos) << s;
    } else {
      EXPECT_EQ(s.find("@active_start_date"), std::string::npos) << s;
    }
    ASSERT_EQ(Schedules().size(), 1u);
    if (!*c.start) {
      // When no start date is sent, the simulator fills in its own today.
      EXPECT_EQ(Schedules()[0]["active_start_date"], sim::msdb::kToday);
    }
    EXPECT_EQ(Schedules()[0]["name"], "Nightly");
    EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
    // A second pass over the same text must find the stored schedule equal and send no
    // sp_update_schedule, even where the stored start date is not the one written.
    auto again = RunPass(Resources(resource(c.attrs)), true);
    EXPECT_FALSE(again.Dirty()) << again.log;
    EXPECT_TRUE(again.Sent("sp_update_schedule").empty());
  }
  // Schedules() here holds the last case, a weekly schedule written with start_date 2020-07-20.
  // The simulator stored today instead, and both later passes still found nothing to change.
  EXPECT_EQ(Schedules()[0]["active_start_date"], sim::msdb::kToday);
}

TEST_F(JobScheduleTest, AWeeklyStartDateStillInTheFutureCounts) {
  // A weekly schedule written on the simulator's today (20240102) and
  // starting in 2030: a start day that has passed is earlier, a later one too.
  Json weekly = Schedule(1, "Nightly");
  // In msdb's encoding, freq_type 8 is weekly, freq_interval 2 is the Monday bit, and a recurrence
  // factor of 1 runs the schedule every week, which matches days = ["monday"].
  weekly["freq_type"] = 8;
  weekly["freq_interval"] = 2;
  weekly["freq_recurrence_factor"] = 1;
  weekly["active_start_date"] = 20300101;
  weekly["date_modified"] = sim::msdb::kToday;
  // Both dates differ from the stored 20300101, one lying before it and one after it. Each must be
  // reported once and sent once, and the retest then finds the schedule equal.
  for (const char* start : {"2020-07-20", "2031-01-01"}) {
    Start(AgentState());
    AddJob("J", Json::array(), Json::array({weekly}));
    std::string attrs = std::string("frequency = \"weekly\"\n  days = [\"monday\"]\n  start_date = \"") + start + "\"";
    Passes p = RunPasses(resource(attrs));
    ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
    EXPECT_EQ(p.test.Lines("Start Date is").size(), 1u) << start;
    EXPECT_EQ(p.apply.Sent("@active_start_date").size(), 1u) << start;
    EXPECT_FALSE(p.retest.Dirty()) << start << p.retest.log;
  }
}

TEST_F(JobScheduleTest, JitterMovesTheStartWithinItsRangeTheSameOnEveryRun) {
  Start(AgentState());
  AddJob("J");
  Passes p = RunPasses(resource("frequency = \"daily\"\n  start_time = \"02:00:00\"\n  jitter = \"1h\""));
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // active_start_time holds the time as one HHMMSS integer, so 02:00:00 is 20000.
  int64_t start = Schedules()[0]["active_start_time"];
  // The offset is derived from this name within the 1h range, so it comes out the same on every
  // run.
  auto offset = calcJitter("SIMDOM:SIMHOST:SIM1", 1h).count();
  // The offset in seconds is split into minutes and seconds, placed in MM and SS. An offset of 754
  // s is 12 min 34 s, giving 20000 + 1200 + 34 = 21234, that is 02:12:34. The bounds below keep
  // the result within 02:00:00..02:59:59.
  EXPECT_EQ(start, 20000 + offset / 60 * 100 + offset % 60);
  EXPECT_GE(start, 20000);
  EXPECT_LE(start, 25959);
  EXPECT_FALSE(p.retest.Dirty());

  // Without start_time a jitter would move nothing: it is refused.
  auto q = RunPass(Resources(resource("frequency = \"daily\"\n  jitter = \"30m\"")), false);
  // The refusal comes before any statement is built, so no SQL line appears.
  EXPECT_EQ(q.Refusal(), "jitter needs start_time: the offset moves the start time forward");
  EXPECT_TRUE(q.Lines("SQL: ").empty());
}

TEST_F(JobScheduleTest, JitterWrapsPastMidnight) {
  // A name whose offset within an hour is exactly 45 minutes.
  std::string name;
  // Tries the names n0, n1, n2 and so on until one maps to exactly 45 minutes; the loop ends only
  // when such a name is found.
  for (int i = 0; name.empty(); ++i)
    if (calcJitter(base::Sprintf("n%d", i), 1h) == 45min) name = base::Sprintf("n%d", i);
  Start(AgentState());
  AddJob("J", Json::array(), Json::array({Schedule(1, "Nightly")}));
  // jitter_name replaces the name the offset is derived from, fixing the offset at 45 minutes. No
  // frequency is written, so only the start time is compared.
  auto p = RunPass(Resources(resource("start_time = \"23:30:00\"\n  jitter = \"1h\"\n  jitter_name = \"" + name + "\"")),
                   false);
  ASSERT_FALSE(p.Error()) << p.Error().Message();
  // 23:30 plus 45 minutes wraps past midnight to 00:15:00, which is written as 1500 in HHMMSS
  // rather than 241500.
  EXPECT_EQ(p.Lines("SQL: "), Texts{host() + "SQL: sp_update_schedule @schedule_id=1, @active_start_time=1500"});
}

TEST_F(JobScheduleTest, RenamesAndConverges) {
  Start(AgentState());
  // The job's only schedule is named old, so the resource labelled Nightly takes it over and
  // renames it instead of adding a second schedule.
  AddJob("J", Json::array(), Json::array({Schedule(1, "old")}));
  Passes p = RunPasses(resource("frequency = \"weekly\"\n  days = [\"monday\", \"Fri\"]\n  interval = \"10s\""));
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("Name should be"), Texts{host() + "Job: 'J' Schedule: 'old' Name should be 'Nightly'"});
  // The rename and every setting go in one sp_update_schedule. Monday (2) plus Friday (32) give
  // freq_interval 34, and "10s" becomes subday type 2 (seconds) with an interval of 10.
  EXPECT_EQ(p.apply.Statements(),
            Texts{"sp_update_schedule @schedule_id=1, @new_name=N'Nightly', @freq_type=8, @freq_interval=34, "
                  "@freq_recurrence_factor=1, @freq_subday_type=2, @freq_subday_interval=10"});
  EXPECT_EQ(Schedules()[0]["name"], "Nightly");
  EXPECT_FALSE(p.retest.Dirty());

  // A name in other letter case is kept; without frequency the type is not compared.
  auto q = RunPass(Resources("resource \"agent_job_schedule\" \"NIGHTLY\" {\n  job = \"J\"\n  interval = \"10s\"\n}"),
                   false);
  EXPECT_FALSE(q.Dirty()) << q.log;
}

TEST_F(JobScheduleTest, BadInputFailsBeforeAnyStatement) {
  struct Case {
    const char* attrs;
    const char* error;
  } cases[] = {
      {"frequency = \"Daily\"", "unknown frequency: Daily; want once, daily, or weekly"},
      {"frequency = \"weekly\"", "weekly jobs must set the 'days' attribute"},
      {"frequency = \"daily\"\n  interval = \"5s\"", "minimum subday interval is 10 seconds"},
      {"frequency = \"daily\"\n  start_time = \"01:00:00\"\n  jitter = \"soon\"", "invalid jitter"},
      {"frequency = \"daily\"\n  start_date = \"2020-13-01\"", "invalid start date"},
      {"frequency = \"daily\"\n  start_date = \"1989-12-31\"",
       "The specified '@active_start_date' is invalid (valid values are: 19900101..99991231)."},
  };
  for (const auto& c : cases) {
    // Each bad input is tried both with no schedule and with Nightly already present, so it must
    // be refused whether the handler would add or update.
    for (bool exists : {false, true}) {
      Start(AgentState());
      AddJob("J", Json::array(), exists ? Json::array({Schedule(1, "Nightly")}) : Json::array());
      Json before = Schedules();
      auto p = RunPass(Resources(resource(c.attrs)), true);
      // Only the start of the message is matched. The last case is one day before msdb's lowest
      // start date, 19900101.
      EXPECT_TRUE(p.Said().starts_with(c.error)) << p.Error().Message();
      EXPECT_TRUE(p.Lines("SQL: ").empty()) << c.attrs;
      // A refusal leaves the schedules exactly as they were.
      EXPECT_EQ(Schedules(), before);
    }
  }
}

// A schedule three jobs share is not updated for all of them: each job
// whose resource changes it is detached and given its own. How many jobs
// share it comes from every job's schedules read whole: the test pass asks
// msdb nothing per schedule.
TEST_F(JobScheduleTest, ASharedScheduleIsCountedFromTheSchedulesReadWhole) {
  Start(AgentState());
  AddJob("J", Json::array(), Json::array({Schedule(1, "Nightly")}));
  AddJob("K");
  AddJob("L");
  // AddJob gives every job the same job_id, so each is given a distinct one here. All three jobs
  // point at schedule 1, which is then shared three ways.
  WithState([](sim::State& s) {
    int n = 0;
    for (auto& j : s.doc()["agent"]["jobs"]) {
      j["job_id"] = base::Sprintf("6F9619FF-8B86-D011-B42D-00C04FC9649%d", n++);
      j["schedules"] = Json::array({1});
    }
  });
  std::string resources;
  for (const char* job : {"J", "K"})
    resources += base::Sprintf("resource \"agent_job_schedule\" \"%s\" {\n  job = \"%s\"\n  schedule = \"Nightly\"\n"
                               "  frequency = \"daily\"\n  interval = \"30m\"\n}\n",
                               job, job);
  // Only J and K have resources; L is left untouched.
  Passes p = RunPasses(resources);
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  Texts sent = p.apply.Statements();
  // Four statements: J's detach at 0 and K's at 2, each followed by a further statement that is
  // not checked here.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], "sp_detach_schedule @job_name=N'J', @schedule_id=1, @delete_unused_schedule=1;");
  EXPECT_EQ(sent[2], "sp_detach_schedule @job_name=N'K', @schedule_id=1, @delete_unused_schedule=1;");
  EXPECT_FALSE(p.retest.Dirty());
  // The sharing count comes from one read of all schedules; no query is made per schedule.
  EXPECT_EQ(p.test.Answered("agent.all_schedules"), 1u);
  EXPECT_EQ(p.test.Answered("agent.schedulejobs"), 0u);
  // J and K are each told the schedule is shared with the 2 jobs besides their own.
  EXPECT_EQ(p.test.Lines("shared with 2 other jobs").size(), 2u);
  Json left;
  WithState([&](sim::State& s) { left = s.doc()["agent"]["jobs"]; });
  EXPECT_EQ(left[2]["schedules"], Json::array({1}));  // L keeps it
}

TEST_F(JobScheduleTest, TwoSchedulesAreRefusedAndAbsentDetaches) {
  Start(AgentState());
  AddJob("J", Json::array(), Json::array({Schedule(1, "a"), Schedule(2, "b")}));
  auto p = RunPass(Resources(resource("frequency = \"daily\"")), false);
  // The refusal reports the count it found.
  EXPECT_EQ(p.Refusal(),
            "job 'J' has more than one schedule, and a schedule resource keeps a job's only one: expected 0 or 1 "
            "schedules; got: 2");

  Start(AgentState());
  AddJob("J", Json::array(), Json::array({Schedule(4, "a")}));
  // Absent detaches the job's only schedule even though its name (a) differs from the label
  // Nightly.
  Passes q = RunPasses(resource("ensure = \"absent\""));
  ASSERT_FALSE(q.apply.Error()) << q.apply.Error().Message();
  EXPECT_EQ(q.test.Lines("ABSENT"), Texts{host() + "Job: 'J' Schedule: 'a' (4) is present; should be ABSENT"});
  // The detach asks to delete the schedule once no job uses it, so Schedules() is empty
  // afterwards.
  EXPECT_EQ(q.apply.Statements(), Texts{"sp_detach_schedule @job_name=N'J', @schedule_id=4, @delete_unused_schedule=1;"});
  EXPECT_TRUE(Schedules().empty());
  EXPECT_FALSE(q.retest.Dirty());
}

}  // namespace
}  // namespace tessaro::vorn
