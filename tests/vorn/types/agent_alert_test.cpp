// The Agent alert handler against the simulator: creation with every
// attribute given, the notifications, the differences, drops and refusals.

#include <gtest/gtest.h>

#include "vorn/testing/agent_runner.h"
#include "vorn/types/handlers.h"

namespace tessaro::vorn {
namespace {

using testing::AgentRunner;
using testing::Passes;
using testing::Texts;

class AgentAlertTest : public AgentRunner {
 protected:
  // Reads the alert's record back from the simulator state, so a test can check what the applied
  // statements left behind. An alert that is gone reads as null, which DropRunsInMaster relies on.
  sim::Json alert(const char* name) { return Record("alerts", name); }
};

TEST_F(AgentAlertTest, NewAlertWithItsOperators) {
  // The operators are written with zeta first, yet the expected notifications add DBA Team before
  // zeta: they are sent in name order, not in the order written.
  Passes p = RunPasses(R"(resource "agent_alert" "A" {
    severity = 17
    email_operators = ["zeta", "DBA Team"]
  })");
  const Texts want{"EXEC msdb.dbo.sp_add_alert @name=N'A', @severity=17",
                   "EXEC msdb.dbo.sp_add_notification @alert_name=N'A', @operator_name=N'DBA Team', "
                   "@notification_method=1;",
                   "EXEC msdb.dbo.sp_add_notification @alert_name=N'A', @operator_name=N'zeta', "
                   "@notification_method=1;"};
  // Only one message line names the alert as a whole. The notifications that come with it appear
  // only as SQL lines, not as differences of their own.
  EXPECT_EQ(p.test.Lines("Alert"), Texts{host() + "Agent Alert: A is absent; should be PRESENT"});
  // The test pass logs every statement that apply would send, in the same order, each behind the
  // instance prefix.
  EXPECT_EQ(p.test.Lines("SQL: "), (Texts{host() + "SQL: " + want[0], host() + "SQL: " + want[1],
                                          host() + "SQL: " + want[2]}));
  // The test pass only reports and records no change of its own.
  EXPECT_TRUE(Changes(p.test).empty());
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), want);
  // The notification statements run with msdb as their database, unlike the drop in
  // DropRunsInMaster, which runs in master.
  EXPECT_EQ(p.apply.results[0].Scripts[2].Database, "msdb");
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(AgentAlertTest, NewDisabledAlertIsCreatedWithEveryAttributeGiven) {
  // Every optional attribute is given and the alert starts disabled, so one sp_add_alert carries
  // them all and no later update is needed.
  Passes p = RunPasses(R"(resource "agent_alert" "B" {
    message_id = 50001
    enabled = false
    include_event_description = false
    delay_between_responses = "1m30s"
    notification_message = "look"
    job_name = "nightly"
    database = "Sales"
  })");
  // The delay "1m30s" is sent in seconds: 1 minute and 30 seconds give 60 + 30 = 90. Both enabled
  // and include_event_description are false, so both go as 0.
  const std::string add = "EXEC msdb.dbo.sp_add_alert @name=N'B', @message_id=50001, @enabled=0, "
                          "@delay_between_responses=90, @notification_message=N'look', @job_name=N'nightly', "
                          "@include_event_description_in =0";
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), Texts{add});
  // The simulator keeps the alert disabled, so the retest compares against the record just as
  // sp_add_alert left it.
  EXPECT_EQ(alert("B")["enabled"], 0);
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
}

TEST_F(AgentAlertTest, ExistingAlertInOtherLetterCaseOfItsOperatorsIsClean) {
  // The label and the name differ only in letter case. The operators are also written in a
  // different letter case from the stored ones (ZETA against zeta, beta against Beta), and none of
  // this counts as a difference.
  Passes p = RunPasses(R"(resource "agent_alert" "severity 17" {
    name = "Severity 17"
    severity = 17
    enabled = true
    delay_between_responses = "60.9s"
    notification_message = "call the DBA"
    job_name = "nightly"
    include_event_description = true
    email_operators = ["ZETA", "alpha", "beta"]
  })");
  // The delay "60.9s" matches the stored 60 seconds (see the message in ExistingAlertConverges),
  // so the fraction of a second is not compared.
  EXPECT_FALSE(p.test.Dirty()) << p.test.log;
  EXPECT_TRUE(Changes(p.apply).empty());
}

TEST_F(AgentAlertTest, ExistingAlertConverges) {
  Passes p = RunPasses(R"(resource "agent_alert" "Severity 17" {
    severity = 18
    enabled = false
    delay_between_responses = "2m"
    email_operators = ["alpha", "DBA Team"]
  })");
  // Each differing attribute gets its own line. The omitted notification_message counts as updated
  // because the stored one is not empty. The notifications follow: one to add, two to remove.
  EXPECT_EQ(p.test.Lines("Alert"),
            (Texts{host() + "Alert Severity 17: severity is 17; should be 18",
                   host() + "Alert Severity 17: enabled is true; should be false",
                   host() + "Alert Severity 17: delay between responses (seconds) is 60; should be 120",
                   host() + "Alert: Severity 17: Notification Message is updated",
                   host() + "Alert: Severity 17  Notification: DBA Team is absent; should be PRESENT",
                   host() + "Alert: Severity 17  Notification: Beta is present; should be ABSENT",
                   host() + "Alert: Severity 17  Notification: zeta is present; should be ABSENT"}));
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  // All attribute changes go in a single sp_update_alert: "2m" becomes 120 seconds, false becomes
  // 0, and the omitted message is cleared with N''. The missing notification is added before the
  // surplus ones are deleted.
  EXPECT_EQ(p.apply.Statements(),
            (Texts{"EXEC msdb.dbo.sp_update_alert @name=N'Severity 17', @severity=18, @enabled=0, "
                   "@delay_between_responses=120, @notification_message=N''",
                   "EXEC msdb.dbo.sp_add_notification @alert_name=N'Severity 17', @operator_name=N'DBA Team', "
                   "@notification_method=1;",
                   "EXEC msdb.dbo.sp_delete_notification @alert_name=N'Severity 17', @operator_name=N'Beta';",
                   "EXEC msdb.dbo.sp_delete_notification @alert_name=N'Severity 17', @operator_name=N'zeta';"}));
  EXPECT_FALSE(p.retest.Dirty()) << p.retest.log;
}

TEST_F(AgentAlertTest, DropRunsInMaster) {
  // The alert nope does not exist, so asking for it to be absent yields no line and no statement;
  // only bare is dropped.
  Passes p = ExpectOnly(R"(
    resource "agent_alert" "bare" { ensure = "absent" }
    resource "agent_alert" "nope" { ensure = "absent" }
  )", "Alert", "Agent Alert: bare is present; should be ABSENT", Texts{"EXEC msdb.dbo.sp_delete_alert @name=N'bare';"});
  ASSERT_EQ(p.apply.results[0].Scripts.size(), 1u);
  EXPECT_EQ(p.apply.results[0].Scripts[0].Database, "master");
  // After the drop the simulator holds no record of bare.
  EXPECT_TRUE(alert("bare").is_null());
}

TEST_F(AgentAlertTest, OperatorsFromAVariable) {
  // The variable is set before the pass, so the list [op] resolves to the operator alpha.
  SetVariable("op", "alpha");
  Passes p = RunPasses(R"(resource "agent_alert" "V" {
    severity = 16
    email_operators = [op]
  })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements(), (Texts{"EXEC msdb.dbo.sp_add_alert @name=N'V', @severity=16",
                                         "EXEC msdb.dbo.sp_add_notification @alert_name=N'V', "
                                         "@operator_name=N'alpha', @notification_method=1;"}));
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(AgentAlertTest, MessageOfAtMost512Characters) {
  std::string wide;
  // Each "é" takes two bytes in UTF-8, so the message has 512 characters but 1024 bytes. It sits
  // exactly at the limit, which is counted in characters.
  for (int i = 0; i < 512; ++i) wide += "é";
  Passes p = RunPasses("resource \"agent_alert\" \"W\" {\n severity = 10\n notification_message = \"" + wide + "\"\n}");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_FALSE(p.retest.Dirty());
}

TEST_F(AgentAlertTest, BadInputFailsBeforeAnyStatement) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"message_id = 50001\n severity = 17", "alerts can't set message_id AND severity: "},
      {"severity = 17\n notification_message = \"" + std::string(513, 'x') + "\"",
       "notification_message must be 512 characters or less"},
      {"severity = 17\n delay_between_responses = \"5 minutes\"", ""},
      {"severity = 17\n pager = \"x\"", "invalid field(s): "},
  };
  // Each body is tried under a new name (A) and under an existing one (Severity 17), so the
  // refusal must hold for both a create and an update. The cases cover message_id together with
  // severity, a message one character over the limit, a delay not written as a duration, and an
  // unknown field.
  for (const auto& c : cases) ExpectRefusedAs("agent_alert", {"A", "Severity 17"}, c.body, c.error);
}

// Azure SQL Database has no msdb: an alert is refused before anything is
// sent, naming what the edition lacks.
TEST_F(AgentAlertTest, AzureRefusesTheAlertBeforeSending) {
  auto blocks = Resources(R"(resource "agent_alert" "A" { severity = 17 })");
  ParseContext ctx = TargetContext();
  // The resource is processed directly against the Azure target, so the result exposes both the
  // error and the dirty flag.
  ProcessResult r = Process(blocks[0], ctx, Azure(), true);
  EXPECT_EQ(r.Error.Message(),
            "agent_alert::A (test.hcl:1): Azure SQL Database has no SQL Server Agent alerts (msdb.dbo.sysalerts): move "
            "the resource to a file that Azure SQL Database targets do not read");
  // A refusal does not count as a pending change.
  EXPECT_FALSE(r.Dirty);
}

TEST_F(AgentAlertTest, ExpressManagesAlertsToo) {
  // Edition 4 is the Express state without an Agent, yet an alert is still created there with one
  // statement. The job step handler, by contrast, does nothing on this edition.
  Start(AgentState(4));
  Passes p = RunPasses(R"(resource "agent_alert" "A" { severity = 17 })");
  ASSERT_FALSE(p.apply.Error()) << p.apply.Error().Message();
  EXPECT_EQ(p.apply.Statements().size(), 1u);
  EXPECT_FALSE(p.retest.Dirty());
}

}  // namespace
}  // namespace tessaro::vorn
