// The texts of the calls that add a step or a schedule, byte for byte.

#include <gtest/gtest.h>

#include "ormo/agent/schedule.h"
#include "ormo/agent/step.h"
#include "ormo/quote.h"

namespace tessaro::ormo::agent {
namespace {

// Every step test starts from this step; NewJobStep supplies the defaults seen in the expected
// texts: success action 3, failure action 2, subsystem TSQL and database master.
JobStep loadStep() {
  JobStep s = NewJobStep(nullptr);
  s.Job = "nightly";
  s.Name = "load";
  s.ID = 1;
  return s;
}

// With no proxy, flags, retries or command set, the whole call is a single line of comma-separated
// named arguments in a fixed order.
TEST(StepStatement, DefaultsGiveOneLine) {
  EXPECT_EQ(loadStep().MakeAddStatement().value(),
            "dbo.sp_add_jobstep @job_name=N'nightly', @step_name=N'load', @step_id=1, "
            "@on_success_action=3, @on_fail_action=2, @subsystem=N'TSQL', @database_name=N'master'");
}

// The optional arguments follow the database in the order proxy, flags, retry attempts, retry
// interval; the command alone is put after a CRLF and four spaces instead of ", ".
TEST(StepStatement, EveryOptionalPieceInOrder) {
  JobStep s = loadStep();
  s.Proxy = "runner";
  s.Flags = 12;
  s.RetryAttempts = 3;
  s.RetryInterval = 5;
  s.Command = "EXEC dbo.load;";
  EXPECT_EQ(s.MakeAddStatement().value(),
            "dbo.sp_add_jobstep @job_name=N'nightly', @step_name=N'load', @step_id=1, "
            "@on_success_action=3, @on_fail_action=2, @subsystem=N'TSQL', @database_name=N'master', "
            "@proxy_name=N'runner', @flags=12, @retry_attempts=3, @retry_interval=5,\r\n"
            "    @command=N'EXEC dbo.load;'");
}

// Zero and empty values are judged per argument: the success action and subsystem are written even
// as 0 and N'', while a zero failure action and an empty database are dropped.
TEST(StepStatement, ZeroAndEmptyPiecesAreLeftOut) {
  JobStep s = loadStep();
  s.SuccessAction = ActionInvalid;  // always written
  s.FailureAction = ActionInvalid;
  s.Database = "";
  s.Subsystem = "";  // always written
  EXPECT_EQ(s.MakeAddStatement().value(),
            "dbo.sp_add_jobstep @job_name=N'nightly', @step_name=N'load', @step_id=1, "
            "@on_success_action=0, @subsystem=N''");
}

// Each quoted text, the command included, has every single quote doubled inside N'...'.
TEST(StepStatement, QuotesAreDoubled) {
  JobStep s = loadStep();
  s.Job = "O'Brien's job";
  s.Name = "it's";
  s.Database = "d'b";
  s.Command = "SELECT 'x';";
  EXPECT_EQ(s.MakeAddStatement().value(),
            "dbo.sp_add_jobstep @job_name=N'O''Brien''s job', @step_name=N'it''s', @step_id=1, "
            "@on_success_action=3, @on_fail_action=2, @subsystem=N'TSQL', @database_name=N'd''b',\r\n"
            "    @command=N'SELECT ''x'';'");
}

TEST(StepStatement, CommandKeepsLineBreaksAndUnicode) {
  JobStep s = loadStep();
  // The command's own CRLF and its non-ASCII bytes pass through unchanged; only the embedded
  // quotes are doubled.
  s.Command = "SELECT 1;\r\nSELECT N'\xc3\xa9t\xc3\xa9 \xe2\x82\xac';";
  EXPECT_EQ(s.MakeAddStatement().value(),
            "dbo.sp_add_jobstep @job_name=N'nightly', @step_name=N'load', @step_id=1, "
            "@on_success_action=3, @on_fail_action=2, @subsystem=N'TSQL', @database_name=N'master',\r\n"
            "    @command=N'SELECT 1;\r\nSELECT N''\xc3\xa9t\xc3\xa9 \xe2\x82\xac'';'");
}

// A daily schedule running every 15 minutes; dates, times and owner stay at NewJobSchedule's
// values.
JobSchedule dailySchedule() {
  JobSchedule s = NewJobSchedule(nullptr);
  s.Job = "nightly";
  s.Name = "every 15m";
  s.FreqType = 4;
  s.FreqInterval = 1;
  s.FreqSubdayType = 4;
  s.FreqSubdayInterval = 15;
  return s;
}

TEST(ScheduleStatement, DailyWithInterval) {
  EXPECT_EQ(dailySchedule().MakeAddStatement().value(),
            "dbo.sp_add_jobschedule @job_name=N'nightly', @name=N'every 15m', @freq_type=4, "
            "@freq_interval=1, @freq_subday_type=4, @freq_subday_interval=15, "
            "@active_start_date=20200720, @active_end_date=99991231, @active_start_time=0, "
            "@active_end_time=235959");
}

// A once schedule without a start date of its own is sent without one:
// the server starts it on the day it is made. One with a date keeps it.
TEST(ScheduleStatement, OnceWithoutAStartDateTakesTheServersToday) {
  JobSchedule s = dailySchedule();
  s.FreqType = 1;
  s.StartDateGiven = false;
  // Only @active_start_date goes missing; every other argument keeps its place and order.
  EXPECT_EQ(s.MakeAddStatement().value(),
            "dbo.sp_add_jobschedule @job_name=N'nightly', @name=N'every 15m', @freq_type=1, @freq_interval=1, "
            "@freq_subday_type=4, @freq_subday_interval=15, @active_end_date=99991231, @active_start_time=0, "
            "@active_end_time=235959");
  s.StartDateGiven = true;
  EXPECT_NE(s.MakeAddStatement().value().find("@active_start_date=20200720"), std::string::npos);
}

TEST(ScheduleStatement, WeeklyAndZeroPieces) {
  JobSchedule s = NewJobSchedule(nullptr);
  s.Job = "j'b";
  s.Name = "weekly";
  s.FreqType = 8;
  s.FreqInterval = 34;
  s.FreqSubdayType = 1;
  s.FreqRecurrenceFactor = 1;
  s.StartTime = Time{83000};
  s.Owner = "someone";  // never written
  // The owner is never an argument, a nonzero recurrence factor follows the sub-day type, and the
  // start time is printed as a plain integer.
  EXPECT_EQ(s.MakeAddStatement().value(),
            "dbo.sp_add_jobschedule @job_name=N'j''b', @name=N'weekly', @freq_type=8, @freq_interval=34, "
            "@freq_subday_type=1, @freq_recurrence_factor=1, @active_start_date=20200720, "
            "@active_end_date=99991231, @active_start_time=83000, @active_end_time=235959");

  // A default-constructed schedule shows which arguments are dropped at zero: freq_type, the
  // sub-day interval and the recurrence factor. freq_interval, the sub-day type and all four dates
  // and times are written even as 0.
  JobSchedule zero;
  EXPECT_EQ(zero.MakeAddStatement().value(),
            "dbo.sp_add_jobschedule @job_name=N'', @name=N'', @freq_interval=0, @freq_subday_type=0, "
            "@active_start_date=0, @active_end_date=0, @active_start_time=0, @active_end_time=0");
}

TEST(Statements, NULInATextIsRefused) {
  JobStep step = loadStep();
  // The length 16 is passed so the string keeps the NUL and the text after it; built from the
  // literal alone it would end at the NUL.
  step.Command = std::string("SELECT 1;\0 DROP", 16);
  auto text = step.MakeAddStatement();
  // The refusal comes back as the error of the returned value, identified by ErrNULInText; a NUL
  // in a schedule's name is refused the same way.
  ASSERT_FALSE(text);
  EXPECT_TRUE(base::Is(text.error(), ErrNULInText));

  JobSchedule sched = dailySchedule();
  sched.Name = std::string("a\0b", 3);
  ASSERT_FALSE(sched.MakeAddStatement());
}

}  // namespace
}  // namespace tessaro::ormo::agent
