// The simulated msdb: catalog rows and procedure calls on the agent state.

#include "sim/model/msdb.h"

#include <gtest/gtest.h>

#include "sim/test/fixture.h"

namespace tessaro::sim::msdb {
namespace {

class MsdbTest : public ::testing::Test {
 protected:
  // SetUp runs before each test, so the steps and schedules added by one test never reach another.
  void SetUp() override {
    auto loaded = State::Load(test::SourcePath("tests/sim/states/agent.json"));
    ASSERT_TRUE(loaded) << loaded.error().Message();
    agent_ = loaded->doc()["agent"];
  }

  // Only "sa" counts as an existing login. Owners with any other name come out as empty texts, as
  // the orphan job shows.
  static bool loginExists(std::string_view name) { return name == "sa"; }

  // The values of one column, as texts.
  static std::vector<std::string> column(const ResultSet& rs, const std::string& name) {
    // A missing column leaves at equal to columns.size(). That records a failure and turns every
    // row into "?", as it does for rows too short to hold the column.
    size_t at = 0;
    while (at < rs.columns.size() && rs.columns[at].name != name) ++at;
    EXPECT_LT(at, rs.columns.size()) << name;
    std::vector<std::string> out;
    for (const auto& row : rs.rows) out.push_back(at < row.size() ? row[at].AsText() : "?");
    return out;
  }

  static Value cell(const ResultSet& rs, const std::string& name) {
    for (size_t i = 0; i < rs.columns.size(); ++i) {
      // rows.at(0) throws when there are no rows, so callers assert the row count first.
      if (rs.columns[i].name == name) return rs.rows.at(0).at(i);
    }
    ADD_FAILURE() << "no column " << name;
    return Value::Null();
  }

  ProcCall call(const std::string& text) {
    auto c = ParseProcCall(text);
    EXPECT_TRUE(c) << c.error().Message();
    // A parse failure is recorded, and an empty ProcCall comes back so the test goes on.
    return c ? *c : ProcCall{};
  }

  Json agent_;
};

TEST_F(MsdbTest, JobRowCoalescesAndNamesCompareWithoutCase) {
  // "NIGHTLY" finds the job stored as "nightly". Unset optional fields such as description and
  // operator come out as empty texts, an owner who is no login comes out as "", and an unknown job
  // gives no rows.
  ResultSet rs = JobRow(agent_, "NIGHTLY", loginExists);
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(cell(rs, "job_id"), Value::Guid("6F9619FF-8B86-D011-B42D-00C04FC96401"));
  EXPECT_EQ(cell(rs, "name").AsText(), "nightly");
  EXPECT_EQ(cell(rs, "owner").AsText(), "sa");
  EXPECT_EQ(cell(rs, "operator").AsText(), "DBA Team");
  EXPECT_EQ(cell(rs, "notify_level_email").AsInt(), 2);

  ResultSet bare = JobRow(agent_, "bare", loginExists);
  ASSERT_EQ(bare.rows.size(), 1u);
  EXPECT_EQ(cell(bare, "description"), Value::Text(""));
  EXPECT_EQ(cell(bare, "operator"), Value::Text(""));

  EXPECT_EQ(cell(JobRow(agent_, "orphan", loginExists), "owner"), Value::Text(""));
  EXPECT_TRUE(JobRow(agent_, "missing", loginExists).rows.empty());
}

TEST_F(MsdbTest, StepRowsInStepOrderWithProxyNames) {
  // With no step id, rows come in step_id order. A step id picks one row. An id with no step, or a
  // job without steps, gives no rows.
  ResultSet rs = StepRows(agent_, "nightly", std::nullopt);
  EXPECT_EQ(column(rs, "step_id"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(column(rs, "step_name"), (std::vector<std::string>{"load", "report"}));
  EXPECT_EQ(column(rs, "proxy_name"), (std::vector<std::string>{"", "runner"}));
  EXPECT_EQ(column(rs, "database_name"), (std::vector<std::string>{"master", ""}));
  EXPECT_EQ(column(rs, "job_name"), (std::vector<std::string>{"nightly", "nightly"}));

  ResultSet one = StepRows(agent_, "nightly", 2);
  EXPECT_EQ(column(one, "command"), (std::vector<std::string>{"report.exe /all"}));
  EXPECT_TRUE(StepRows(agent_, "nightly", 3).rows.empty());
  EXPECT_TRUE(StepRows(agent_, "bare", std::nullopt).rows.empty());
}

TEST_F(MsdbTest, ScheduleRowsAndCount) {
  ResultSet rs = ScheduleRows(agent_, "twice", loginExists);
  EXPECT_EQ(column(rs, "schedule_id"), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(column(rs, "schedule_name"), (std::vector<std::string>{"mornings", "evenings"}));
  EXPECT_EQ(column(ScheduleRows(agent_, "orphan", loginExists), "owner"), (std::vector<std::string>{""}));
  // ScheduleCount always gives one row, with 0 for a job without schedules and for a job that does
  // not exist.
  EXPECT_EQ(column(ScheduleCount(agent_, "twice"), "schedules"), (std::vector<std::string>{"2"}));
  EXPECT_EQ(column(ScheduleCount(agent_, "bare"), "schedules"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(column(ScheduleCount(agent_, "missing"), "schedules"), (std::vector<std::string>{"0"}));
}

TEST_F(MsdbTest, AlertRowCoalescesEveryOptionalColumn) {
  ResultSet full = AlertRow(agent_, "severity 17");
  ASSERT_EQ(full.rows.size(), 1u);
  EXPECT_EQ(cell(full, "include_event_description").AsInt(), 1);  // e-mail bit of 5
  EXPECT_EQ(cell(full, "job_name").AsText(), "nightly");

  // Each optional column missing from the alert comes out as 0 or as an empty text, never as NULL.
  ResultSet bare = AlertRow(agent_, "bare");
  ASSERT_EQ(bare.rows.size(), 1u);
  for (const char* c : {"message_id", "severity", "include_event_description"}) EXPECT_EQ(cell(bare, c), Value::Int(0)) << c;
  for (const char* c : {"notification_message", "database_name", "event_description_keyword", "job_name"}) {
    EXPECT_EQ(cell(bare, c), Value::Text("")) << c;
  }
  EXPECT_TRUE(AlertRow(agent_, "missing").rows.empty());
}

TEST_F(MsdbTest, EmailOperatorsTakeTheEmailBit) {
  EXPECT_EQ(column(EmailOperatorRows(agent_, "Severity 17"), "name"),
            (std::vector<std::string>{"zeta", "Beta", "alpha"}));  // method 2 left out, 3 kept
  // A job with no alert operators gives no rows.
  EXPECT_TRUE(EmailOperatorRows(agent_, "bare").rows.empty());
}

TEST_F(MsdbTest, PropertiesRowHasEveryColumnSomeNull) {
  ResultSet rs = PropertiesRow(agent_);
  ASSERT_EQ(rs.rows.size(), 1u);
  // Columns without a value in the state stay NULL, not 0 or "".
  EXPECT_GT(rs.columns.size(), 20u);
  EXPECT_EQ(cell(rs, "jobhistory_max_rows"), Value::Int(1000));
  EXPECT_EQ(cell(rs, "jobhistory_max_rows_per_job"), Value::Int(100));
  EXPECT_TRUE(cell(rs, "msx_server_name").IsNull());
  EXPECT_TRUE(cell(rs, "cmdexec_account").IsNull());
}

TEST_F(MsdbTest, AddJobStepInsertsAtItsId) {
  // Inserting at step_id 1 moves the existing steps to 2 and 3. Arguments may be split by CRLF,
  // and the N'' text loses its prefix and quotes.
  ASSERT_EQ(AddJobStep(agent_, call("dbo.sp_add_jobstep @job_name='NIGHTLY', @step_name='first', @step_id=1, "
                                    "@on_success_action=3, @subsystem='TSQL',\r\n    @command=N'SELECT 1;'")),
            std::nullopt);
  ResultSet rs = StepRows(agent_, "nightly", std::nullopt);
  EXPECT_EQ(column(rs, "step_name"), (std::vector<std::string>{"first", "load", "report"}));
  EXPECT_EQ(column(rs, "step_id"), (std::vector<std::string>{"1", "2", "3"}));
  // Defaults: TSQL runs in master, failure quits with failure.
  EXPECT_EQ(column(rs, "database_name")[0], "master");
  EXPECT_EQ(column(rs, "on_fail_action")[0], "2");
  EXPECT_EQ(column(rs, "command")[0], "SELECT 1;");

  // A CmdExec step given no database gets "", unlike TSQL, which gets master. The proxy is stored
  // by name and flags are kept as given.
  ASSERT_EQ(AddJobStep(agent_, call("dbo.sp_add_jobstep @job_name='bare', @step_name='s', @step_id=1, "
                                    "@on_success_action=1, @subsystem='CmdExec', @proxy_name='runner', @flags=12")),
            std::nullopt);
  ResultSet bare = StepRows(agent_, "bare", std::nullopt);
  EXPECT_EQ(column(bare, "database_name"), (std::vector<std::string>{""}));
  EXPECT_EQ(column(bare, "proxy_name"), (std::vector<std::string>{"runner"}));
  EXPECT_EQ(column(bare, "flags"), (std::vector<std::string>{"12"}));
}

TEST_F(MsdbTest, AddJobStepErrors) {
  struct Case {
    const char* text;
    int number;
  } cases[] = {
      {"dbo.sp_add_jobstep @job_name='missing', @step_name='s', @step_id=1", 14262},
      {"dbo.sp_add_jobstep @job_name='nightly', @step_name='s', @step_id=4", 14266},
      {"dbo.sp_add_jobstep @job_name='nightly', @step_name='s', @step_id=0", 14266},
      {"dbo.sp_add_jobstep @job_name='nightly', @step_name='LOAD', @step_id=3", 14261},
      {"dbo.sp_add_jobstep @job_name='nightly', @step_name='s', @step_id=3, @proxy_name='nobody'", 14262},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto err = AddJobStep(agent_, call(c.text));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->number, c.number);
  }
  // Every refused call left the steps as they were.
  EXPECT_EQ(StepRows(agent_, "nightly", std::nullopt).rows.size(), 2u);
}

TEST_F(MsdbTest, AddJobScheduleAttachesANewSchedule) {
  // The owner comes from the third argument. Any frequency field left out, such as
  // freq_subday_interval, reads 0.
  ASSERT_EQ(AddJobSchedule(agent_,
                           call("dbo.sp_add_jobschedule @job_name='bare', @name='daily', @freq_type=4, "
                                "@freq_interval=1, @freq_subday_type=1, @active_start_date=20200720, "
                                "@active_end_date=99991231, @active_start_time=0, @active_end_time=235959"),
                           "sa"),
            std::nullopt);
  ResultSet rs = ScheduleRows(agent_, "bare", loginExists);
  ASSERT_EQ(rs.rows.size(), 1u);
  EXPECT_EQ(cell(rs, "schedule_id"), Value::Int(5));
  EXPECT_EQ(cell(rs, "owner"), Value::Text("sa"));
  EXPECT_EQ(cell(rs, "freq_type"), Value::Int(4));
  EXPECT_EQ(cell(rs, "freq_subday_interval"), Value::Int(0));
  EXPECT_EQ(column(ScheduleCount(agent_, "bare"), "schedules"), (std::vector<std::string>{"1"}));

  auto err = AddJobSchedule(agent_, call("dbo.sp_add_jobschedule @job_name='missing', @name='x'"), "sa");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->number, 14262);
  // The message quotes the job name as it was given.
  EXPECT_EQ(err->message, "The specified @job_name ('missing') does not exist.");
}

}  // namespace
}  // namespace tessaro::sim::msdb
