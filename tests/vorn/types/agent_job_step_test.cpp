// The Agent job step handler against the simulator.

#include <gtest/gtest.h>

#include "vorn/testing/job_runner.h"

namespace tessaro::vorn {
namespace {

using testing::JobRunner;
using testing::Passes;
using testing::Texts;

class JobStepTest : public JobRunner {
 protected:
  // The prefix of the target's log lines, "[instance] ".
  std::string host() const { return "[" + server_->InstanceName + "] "; }

  // Test, apply and test again of a second step of the job J (which has
  // one) with the attributes attrs.
  Passes SecondStep(std::string_view attrs) {
    // Each call restarts the state, so every test using it begins from job J with only step 1.
    Start(AgentState());
    AddJob("J", Json::array({Step(1, "first")}));
    // attrs must end in a newline, since the closing brace follows directly.
    return RunPasses("resource \"agent_job_step\" \"s2\" {\n    job = \"J\"\n    step_id = 2\n" + std::string(attrs) +
                     "  }");
  }
};

TEST_F(JobStepTest, CreatesAStepThenFindsNothingToChange) {
  // The heredoc lines lose their common six-space indent, and the second line keeps its extra two
  // spaces. The quotes in N'Ж' are doubled in the string that is sent.
  Passes p = SecondStep(R"(    step = "second"
    database = "tempdb"
    command = <<EOT
      SELECT N'Ж';
        SELECT 2;
    EOT
    capture_output = true
    retry_attempts = 2
    retry_interval = 5
)");
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  // The test pass finds the step missing and shows the statement it would send, but runs none of
  // it.
  EXPECT_TRUE(p.test.Dirty());
  EXPECT_EQ(p.test.Lines("is absent"), Texts{host() + "Job: 'J' Step: 2 is absent; should be PRESENT"});
  auto sql = p.test.Lines("SQL: ");
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_NE(sql[0].find("EXEC sp_add_jobstep @job_name=N'J', @step_id=2, "), std::string::npos) << sql[0];
  EXPECT_TRUE(p.test.Statements().empty());

  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  ASSERT_EQ(p.apply.Statements().size(), 1u);
  // The command's lines end in CRLF in what is sent, although the heredoc has plain line ends.
  EXPECT_NE(p.apply.Statements()[0].find("@command=N'SELECT N''Ж'';\r\n  SELECT 2;\r\n'"), std::string::npos)
      << p.apply.Statements()[0];
  Json step = Job("J")["steps"][1];
  // The stored command matches what was sent, line ends included, which lets the retest compare it
  // as equal.
  EXPECT_EQ(step["command"], "SELECT N'Ж';\r\n  SELECT 2;\r\n");
  // With capture_output = true the flags are 12; CaptureOutputFalseClearsFlags checks the way back
  // to 0.
  EXPECT_EQ(step["flags"], 12);
  EXPECT_EQ(step["database_name"], "tempdb");
  EXPECT_EQ(step["on_success_action"], 1);  // the procedure's default: quit with success
  ASSERT_FALSE(p.retest.Error()) << p.retest.Error().Message();
  EXPECT_FALSE(p.retest.Dirty());
  EXPECT_TRUE(p.retest.Lines("SQL: ").empty());
}

// The plan shows a step's T-SQL on its lines, each continuation line
// marked; a line break inside the step's name is marked the same way, so
// that it cannot start a line that reads as a message of its own.
TEST_F(JobStepTest, TheTestPassShowsAStatementOnItsLinesEachContinuationMarked) {
  Passes p = SecondStep(R"(    step = <<EOT
x
[SIMHOST\SIM1] Done.
EOT
    command = <<EOT
EXEC dbo.extract;
EXEC dbo.stage;
EOT
)");
  ASSERT_FALSE(p.test.Error()) << p.test.Error().Message();
  // An empty filter returns every log line.
  Texts lines = p.test.Lines("");
  auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find("SQL: ") != l.npos; });
  // The statement spans five log lines, so at least five must remain from the first SQL line
  // onward.
  ASSERT_LE(at + 5, lines.end()) << p.test.log;
  // Only the first line carries the instance prefix and "SQL: ". Each later line starts with "  |
  // ", including those from the line break inside the step name and the line holding the closing
  // quote.
  EXPECT_EQ(Texts(at, at + 5), (Texts{host() + "SQL: EXEC sp_add_jobstep @job_name=N'J', @step_id=2, @step_name=N'x",
                                      "  | [SIMHOST\\SIM1] Done.", "  | ', @command=N'EXEC dbo.extract;",
                                      "  | EXEC dbo.stage;", "  | '"}))
      << p.test.log;
  for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("[SIMHOST\\SIM1] Done.")) << p.test.log;
  // What is sent and recorded keeps its line ends as they are.
  ASSERT_EQ(p.apply.Statements().size(), 1u);
  // The step name keeps its plain LF line ends, while the command gets CRLF.
  EXPECT_NE(p.apply.Statements()[0].find("@step_name=N'x\n[SIMHOST\\SIM1] Done.\n', @command=N'EXEC dbo.extract;\r\n"
                                         "EXEC dbo.stage;\r\n'"),
            std::string::npos)
      << p.apply.Statements()[0];
}

TEST_F(JobStepTest, ConvergesEachDifference) {
  Start(AgentState());
  // The stored command is the lower-case "select 1", so the "SELECT 1" case checks that letter
  // case alone is not a difference.
  AddJob("J", Json::array({Step(1, "first", "select 1")}));
  struct Case {
    const char* attrs;
    const char* message;  // after "Job: 'J' Step: 1  "
    const char* parm;     // in the statement; empty: nothing to change
  } cases[] = {
      {R"(subsystem = "CmdExec")", "Subsystem is 'TSQL'; should be 'CmdExec'", ", @subsystem =N'CmdExec'"},
      {R"(command = "SELECT 1")", nullptr, ""},  // letter case only
      {R"(step = "FIRST")", nullptr, ""},
      {R"(capture_output = false)", nullptr, ""},
      {R"(on_failure = "next")", "Failure Action is 2; should be 'Go to next step (3)'", ", @on_fail_action=3"},
      {R"(retry_interval = 4)", "Retry Interval is 0; should be 4", ", @retry_interval=4"},
      {R"(retry_attempts = 3)", "Retries is 0; should be 3", ", @retry_attempts=3"},
      {R"(database = "MASTER")", nullptr, ""},
  };
  // All cases run against the same state, each as a single test pass over its own text.
  for (const auto& c : cases) {
    std::string text = std::string(R"(resource "agent_job_step" "x" {
      job = "J"
      step_id = 1
      step = "first"
      )") + c.attrs + "\n}";
    // The step case writes its own step attribute, so its text omits the fixed one to avoid giving
    // step twice.
    if (std::string_view(c.attrs).starts_with("step ")) text = std::string(R"(resource "agent_job_step" "x" {
      job = "J"
      step_id = 1
      )") + c.attrs + "\n}";
    auto p = RunPass(Resources(text), false);
    ASSERT_FALSE(p.Error()) << c.attrs << ": " << p.Error().Message();
    // A case without a message expects no difference: the letter case of the command, step name or
    // database, or capture_output false against flags 0.
    if (!c.message) {
      EXPECT_FALSE(p.Dirty()) << c.attrs;
      EXPECT_TRUE(p.Lines("SQL: ").empty()) << c.attrs;
      continue;
    }
    EXPECT_EQ(p.Lines("Job: 'J'"), Texts{host() + "Job: 'J' Step: 1  " + c.message}) << c.attrs;
    // Only the differing parameter follows the job name and step id; for example, on_failure
    // "next" becomes @on_fail_action=3.
    EXPECT_EQ(p.Lines("SQL: "),
              Texts{host() + "SQL: sp_update_jobstep @job_name=N'J', @step_id=1" + std::string(c.parm)});
  }
}

TEST_F(JobStepTest, CaptureOutputFalseClearsFlags) {
  Start(AgentState());
  Json s = Step(1, "first");
  // Flags of 12 are what capture_output = true produces, as in
  // CreatesAStepThenFindsNothingToChange.
  s["flags"] = 12;
  AddJob("J", Json::array({s}));
  Passes p = RunPasses(R"(resource "agent_job_step" "x" {
    job = "J"
    step_id = 1
    step = "first"
    capture_output = false
  })");
  // Only the flags differ, so the update carries @flags=0 alone.
  EXPECT_EQ(p.apply.Statements(), Texts{"sp_update_jobstep @job_name=N'J', @step_id=1, @flags=0"});
  EXPECT_EQ(Job("J")["steps"][0]["flags"], 0);
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(JobStepTest, AbsentDropsOnlyAnExistingStep) {
  Start(AgentState());
  AddJob("J", Json::array({Step(1, "first"), Step(2, "second")}));
  // Step 9 does not exist, so its absent resource yields no line and no statement.
  Passes p = RunPasses(R"(
    resource "agent_job_step" "a" {
      job = "J"
      step_id = 1
      step = "first"
      ensure = "absent"
    }
    resource "agent_job_step" "b" {
      job = "J"
      step_id = 9
      ensure = "absent"
    })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.test.Lines("ABSENT"), Texts{host() + "Job: 'J' Step: 1 (first) is present; should be ABSENT"});
  EXPECT_EQ(p.apply.Statements(), Texts{"sp_delete_jobstep @job_name=N'J', @step_id=1;"});
  ASSERT_EQ(Job("J")["steps"].size(), 1u);
  EXPECT_EQ(Job("J")["steps"][0]["step_name"], "second");
  // The remaining step has moved from id 2 to id 1.
  EXPECT_EQ(Job("J")["steps"][0]["step_id"], 1);
  // The former step 2 is step 1 now: not the step named first.
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(JobStepTest, Refusals) {
  Start(AgentState());
  AddJob("J", Json::array({Step(1, "first")}));
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"(resource "agent_job_step" "x" {
          job = "J"
          step_id = 0
          step = "s"
        })",
       "step_id must be 1 or more: 0"},
      {R"(resource "agent_job_step" "x" {
          job = "J"
          step_id = 1
        })",
       "missing 'step' attribute"},
      {R"(resource "agent_job_step" "x" {
          job = "J"
          step_id = 1
          step = "first"
          retry_attempts = -1
        })",
       "The specified '@retry_attempts' is invalid (valid values are: 0..9999)."},
      // An action word in other letter case is outside the set; so is a
      // look-alike letter.
      {R"(resource "agent_job_step" "x" {
          job = "J"
          step_id = 1
          step = "first"
          on_success = "Next"
        })",
       "invalid on_success: 'Next'; want next, failure or success"},
  };
  // (A resource without job or step_id has no URN and never reaches the
  // handler.)
  for (const auto& c : cases) {
    // Each resource runs as an apply pass, and still no SQL may be sent.
    auto p = RunPass(Resources(c.text), true);
    // The message must match exactly, unlike the schedule tests, which match only its start. The
    // retry case lies below the range 0..9999.
    EXPECT_EQ(p.Said(), c.error) << c.text;
    EXPECT_TRUE(p.Lines("SQL: ").empty());
  }
}

TEST_F(JobStepTest, NoAgentNoWork) {
  // Edition 4 has no Agent: the step pass reports no error, finds nothing dirty and sends nothing,
  // even when applying.
  Start(AgentState(4));
  auto p = RunPass(Resources(R"(resource "agent_job_step" "x" {
    job = "J"
    step_id = 1
    step = "s"
  })"), true);
  EXPECT_FALSE(p.Error());
  EXPECT_FALSE(p.Dirty());
  EXPECT_TRUE(p.Lines("SQL: ").empty());
}

}  // namespace
}  // namespace tessaro::vorn
