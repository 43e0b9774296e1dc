// SQL Server Agent changes through the msdb procedures, read back through
// the Agent readers; and the state's transaction copy.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ormo/agent/alert.h"
#include "ormo/agent/job.h"
#include "ormo/agent/properties.h"
#include "ormo/operators.h"
#include "sim/changes/changes.h"
#include "sim/test/odbc_client.h"

namespace tessaro::sim::test {
namespace {

// Fixture for the Agent tests: it starts the simulator from agent.json rather than the
// catalog.json that Changes loads. Its alert and job helpers read through the Agent readers. They
// report a read error without stopping the test and still return what the reader gave, so callers
// check Exists before trusting other fields.
class AgentChanges : public Changes {
 protected:
  // This replaces Changes::SetUp. A test that needs a different state calls Start again with its
  // own, which replaces the simulator set up here.
  void SetUp() override { Start(LoadState("agent.json")); }
  // Run defaults to master, and the msdb procedures below are mostly named without a database, so
  // this helper sends them to msdb.
  base::Error Msdb(const std::string& sql) { return Run(sql, "msdb"); }
  ormo::agent::Alert alert(const char* name) {
    auto [a, err] = ormo::agent::GetAlert(srv(), name);
    EXPECT_FALSE(err) << err.Message();
    return a;
  }
  ormo::agent::Job job(const char* name) {
    auto [j, err] = ormo::agent::GetJob(srv(), name);
    EXPECT_FALSE(err) << err.Message();
    return j;
  }
};

// The history limits set through the procedure are read back through GetProperties. The same call
// from master must fail because the name is not found there.
TEST_F(AgentChanges, HistoryLimits) {
  ASSERT_FALSE(Msdb("EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=5000, @jobhistory_max_rows_per_job=200"));
  auto [p, err] = ormo::agent::GetProperties(srv());
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(p.HistoryMaxRows, 5000);
  EXPECT_EQ(p.HistoryMaxRowsJob, 200);
  // The name is dbo.sp_set_sqlagent_properties with no msdb part, so in master it resolves to
  // nothing and the server answers 2812.
  Refused("EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=1", 2812, "master");
}

// Operator names compare without case under agent.json's collation. The stored spelling is kept,
// and the delete message quotes the name as given.
TEST_F(AgentChanges, Operators) {
  // In the T-SQL literal, '' is one quote, so the operator's name is O'Neil.
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_add_operator @name = 'O''Neil', @email_address = 'oneil@example.com';"));
  // The lower-case lookup finds O'Neil, so the reader matches the name without regard to case.
  EXPECT_EQ(ormo::GetAgentOperator(srv(), "o'neil").value.EmailAddress, "oneil@example.com");
  // Only the case of the address changes. Reading it back exactly shows that the value is stored
  // as sent, not folded.
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_update_operator @name = 'O''Neil', @email_address = 'ONeil@example.com';"));
  EXPECT_EQ(ormo::GetAgentOperator(srv(), "O'Neil").value.EmailAddress, "ONeil@example.com");
  // A name that differs only in case counts as the same operator, so the server refuses it as a
  // duplicate (14261).
  Refused("EXEC msdb.dbo.sp_add_operator @name = 'o''neil', @email_address = 'x@example.com';", 14261, "msdb");
  // The bracketed three-part procedure name is recognised as well as the bare one.
  ASSERT_FALSE(Msdb("EXEC [msdb].[dbo].[sp_delete_operator] @name = 'O''Neil';"));
  EXPECT_FALSE(ormo::GetAgentOperator(srv(), "O'Neil").value.Exists);
  // The second delete finds nothing (14262). Its message shows the name with a single quote, not
  // the doubled one from the SQL.
  EXPECT_NE(Refused("EXEC [msdb].[dbo].[sp_delete_operator] @name = 'O''Neil';", 14262, "msdb")
                .find("The specified @name ('O'Neil') does not exist."),
            std::string::npos);
}

TEST_F(AgentChanges, AlertsWithDefaultsAndNotifications) {
  // Only a name and a severity are given, so Enabled and IncludeEventDescription come from the
  // procedure's defaults, both true.
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_add_alert @name='A', @severity=17"));
  auto a = alert("A");
  ASSERT_TRUE(a.Exists);
  EXPECT_EQ(a.Severity, 17);
  EXPECT_TRUE(a.Enabled);
  EXPECT_TRUE(a.IncludeEventDescription);
  // The operator is named in lower case. EmailOperators then reports the stored spelling DBA Team,
  // so the notification is matched to the existing operator.
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_add_notification @alert_name='A', @operator_name='dba team', "
                    "@notification_method=1;"));
  EXPECT_EQ(alert("A").EmailOperators, (std::vector<std::string>{"DBA Team"}));
  // The blank before = in @include_event_description_in =0 is accepted by the parser.
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_update_alert @name='A', @enabled=0, @delay_between_responses=300, "
                    "@notification_message='look', @job_name='nightly', @include_event_description_in =0"));
  a = alert("A");
  EXPECT_FALSE(a.Enabled);
  EXPECT_EQ(a.ResponseDelaySeconds, 300);
  EXPECT_EQ(a.NotificationMessage, "look");
  EXPECT_EQ(a.JobName, "nightly");
  EXPECT_FALSE(a.IncludeEventDescription);
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_delete_notification @alert_name='A', @operator_name='DBA Team';"));
  EXPECT_TRUE(alert("A").EmailOperators.empty());

  // Created with everything the resource gives, @enabled=0 included.
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_add_alert @name='B', @message_id=50001, @enabled=0, "
                    "@include_event_description_in =0"));
  EXPECT_FALSE(alert("B").Enabled);
  EXPECT_FALSE(alert("B").IncludeEventDescription);

  // An alert may name a message id or a severity but not both (14500).
  Refused("EXEC msdb.dbo.sp_add_alert @name='C', @message_id=50001, @severity=17", 14500, "msdb");
  // The name 'a' duplicates 'A' under the case-insensitive collation.
  Refused("EXEC msdb.dbo.sp_add_alert @name='a', @severity=16", 14261, "msdb");
  // Updating an unknown alert and notifying an unknown operator are both refused with 14262.
  Refused("EXEC msdb.dbo.sp_update_alert @name='nope', @enabled=1", 14262, "msdb");
  Refused("EXEC msdb.dbo.sp_add_notification @alert_name='A', @operator_name='nobody', @notification_method=1;",
          14262, "msdb");
  // Dropped from master, as the handler sends it.
  ASSERT_FALSE(Run("EXEC msdb.dbo.sp_delete_alert @name='A';"));
  EXPECT_FALSE(alert("A").Exists);
}

// Jobs are added, given a server, updated and deleted. Defaults, duplicates and unknown names are
// checked along the way.
TEST_F(AgentChanges, JobsWithTheirServerAndHistory) {
  // The bare procedure name works because Msdb runs it in msdb.
  ASSERT_FALSE(Msdb("EXEC sp_add_job @job_name='J', @owner_login_name='sa', @enabled=0"));
  ASSERT_FALSE(Msdb("EXEC sp_add_jobserver @job_name='J', @server_name = N'(local)'"));
  auto j = job("J");
  ASSERT_TRUE(j.Exists);
  EXPECT_FALSE(j.Enabled);
  EXPECT_EQ(j.Owner, "sa");
  // The procedure's default description, which the reader reads as none.
  EXPECT_EQ(j.Description, "");
  // WithState returns the lambda's value. The raw document must still hold the procedure's default
  // description text even though the reader reports it as empty.
  EXPECT_TRUE(sim_->WithState([](State& s) {
    return s.doc().dump().find("\"No description available.\"") != std::string::npos;
  }));
  // The job already targets (local), so a second sp_add_jobserver is refused with 14269.
  Refused("EXEC sp_add_jobserver @job_name='J', @server_name = N'(local)'", 14269, "msdb");

  // There is no EXEC: a batch that starts with the procedure's name is still executed.
  ASSERT_FALSE(Msdb("sp_update_job @job_name='J', @enabled=1, @notify_level_email=2, "
                    "@notify_email_operator_name='DBA Team'"));
  j = job("J");
  EXPECT_TRUE(j.Enabled);
  // A @notify_level_email of 2 reads back as NotifyFailure.
  EXPECT_EQ(j.Notify, ormo::agent::NotifyFailure);
  EXPECT_EQ(j.Operator, "DBA Team");

  // A job made by the caller with the procedure's defaults.
  ASSERT_FALSE(Msdb("EXEC sp_add_job @job_name='K'"));
  EXPECT_TRUE(job("K").Enabled);
  EXPECT_EQ(job("K").Owner, "sa");

  // The name 'j' collides with 'J'. An unknown owner login gets 14262, and so does an update of an
  // unknown job.
  Refused("EXEC sp_add_job @job_name='j'", 14261, "msdb");
  Refused("EXEC sp_add_job @job_name='L', @owner_login_name='nobody'", 14262, "msdb");
  Refused("sp_update_job @job_name='nope', @enabled=1", 14262, "msdb");
  // Without an msdb part, from master, the procedure is not found (2812).
  Refused("EXEC sp_add_job @job_name='L'", 2812, "master");

  // Deleting a job takes its history and its unused schedules.
  sim_->WithState([](State& s) {
    // This gives nightly 40 history rows directly in the agent section. The lambda returns 0 only
    // because WithState passes back a value.
    for (auto& job : s.Section("agent")["jobs"])
      if (job["name"] == "nightly") job["history_rows"] = 40;
    return 0;
  });
  // Named parameters may come in any order. Here @delete_unused_schedule precedes @job_name.
  ASSERT_FALSE(Msdb("sp_delete_job @delete_unused_schedule=1, @job_name='nightly';"));
  EXPECT_FALSE(job("nightly").Exists);
  // The whole dump is searched, so no history_rows key may remain anywhere once nightly is gone.
  bool history = sim_->WithState([](State& s) { return s.doc().dump().find("history_rows") != std::string::npos; });
  EXPECT_FALSE(history);
  // The Severity 17 alert must no longer name a job after nightly is deleted.
  EXPECT_TRUE(alert("Severity 17").JobName.empty());
}

// Work on a State is keyed by a number. Each key keeps one saved copy of the document from its
// outermost BeginWork, plus a nesting depth.
TEST(StateWork, RollbackPutsTheDocumentBackAndCommitKeepsIt) {
  // The State is built directly from JSON, with no simulator, so calls reach it without WithState.
  State s(Json{{"logins", Json::array()}});
  // The lambda reads the live document on each call, so it sees every change made after it was
  // made.
  auto logins = [&] { return s.doc()["logins"].size(); };
  s.BeginWork(1);
  // Section is given an empty-array default here, though the state already has logins.
  s.Section("logins", Json::array()).push_back(Json{{"name", "a"}});
  s.BeginWork(1);  // nested: the first copy stays
  s.Section("logins", Json::array()).push_back(Json{{"name", "b"}});
  s.CommitWork(1);  // the inner level only
  EXPECT_TRUE(s.WorkOpen(1));
  s.RollbackWork(1);
  // Both a and b are gone: the inner commit only lowered the depth, and the rollback restored the
  // outer copy.
  EXPECT_EQ(logins(), 0u);
  EXPECT_FALSE(s.WorkOpen(1));

  // Key 2 is independent of key 1, which is already closed.
  s.BeginWork(2);
  s.Section("logins", Json::array()).push_back(Json{{"name", "c"}});
  s.CommitWork(2);
  EXPECT_EQ(logins(), 1u);
  s.RollbackWork(2);  // nothing open: nothing happens
  EXPECT_EQ(logins(), 1u);
}

// Agent names compare as the instance's collation does: under _CI_AI a
// name without its accents is the same job, operator or alert, and the
// default collation ignores trailing blanks but keeps accents apart.
TEST_F(AgentChanges, NamesCompareByTheCollation) {
  // The state is loaded again so its collation can be changed before Start, which replaces the
  // simulator SetUp began.
  State st = LoadState("agent.json");
  st.doc()["properties"]["collation"] = "Latin1_General_100_CI_AI";
  Start(std::move(st));
  // The N'' literals carry accented names as Unicode.
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_add_job @job_name=N'Nächtlich'"));
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_add_operator @name=N'Ünal'"));
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_add_alert @name=N'Sévère', @severity=18"));
  // Under _CI_AI the name without its umlaut is the same job, so the add is refused.
  Refused("EXEC msdb.dbo.sp_add_job @job_name=N'Nachtlich'", 14261, "msdb");
  Refused("EXEC msdb.dbo.sp_add_operator @name=N'UNAL'", 14261, "msdb");
  Refused("EXEC msdb.dbo.sp_add_alert @name=N'severe', @severity=19", 14261, "msdb");
  // The schedule is added by a spelling that differs in both case and accent. It attaches to
  // Nächtlich, which then has exactly one schedule.
  ASSERT_FALSE(Msdb("EXEC dbo.sp_add_jobschedule @job_name=N'nachtlich', @name=N'n', @freq_type=4, @freq_interval=1"));
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_update_job @job_name=N'Nachtlich', @notify_level_email=2, "
                    "@notify_email_operator_name=N'Unal'"));
  // The reader accepts any equal spelling and returns the stored one.
  EXPECT_EQ(job("NACHTLICH").Name, "Nächtlich");
  EXPECT_EQ(job("Nachtlich").Operator, "Ünal");
  EXPECT_EQ(job("Nachtlich").Schedules.size(), 1u);
  EXPECT_EQ(ormo::GetAgentOperator(srv(), "Unal").value.Name, "Ünal");
  EXPECT_TRUE(alert("Severe").Exists);

  // The state is back to agent.json's own collation, where accents stay distinct, so Nachtlich
  // below is a new job.
  Start(LoadState("agent.json"));
  ASSERT_FALSE(Msdb("EXEC msdb.dbo.sp_add_job @job_name=N'Nächtlich'"));
  EXPECT_FALSE(Msdb("EXEC msdb.dbo.sp_add_job @job_name=N'Nachtlich'"));
  // Trailing blanks are ignored and case is too, so 'NIGHTLY  ' duplicates nightly.
  Refused("EXEC msdb.dbo.sp_add_job @job_name=N'NIGHTLY  '", 14261, "msdb");
  // A lookup with a trailing blank still finds nightly and reports its stored name.
  EXPECT_EQ(job("nightly ").Name, "nightly");
}

// Transactions through a client: the marks follow the recogniser names of
// the session model, given other shapes here.
class Transactions : public ::testing::Test {
 protected:
  // Each mark gets a handler that does nothing. The begin, commit and rollback effect is tied to
  // the session.* recogniser name, not to the handler.
  void SetUp() override {
    registry_ = TestRegistry();
    auto none = [](Call&) {};
    registry_.Statement("session.begin_tran", "SIM BEGIN", none);
    registry_.Statement("session.commit", "SIM COMMIT", none);
    registry_.Statement("session.rollback", "SIM ROLLBACK", none);
    // The server keeps a pointer to registry_. registry_ is declared before server_, so it is
    // destroyed after the server.
    Options options;
    options.registry = &registry_;
    server_ = StartServer(DefaultState(), options);
    ASSERT_NE(server_, nullptr);
    // The client connects with msdb as its database, so bare Agent procedure names resolve there.
    ASSERT_TRUE(client_.Connect(server_->port(), "sa", "Simulat0r!", "msdb").ok);
  }
  // This looks the login up in the server's state directly, not through a reader.
  bool login(const char* name) {
    return server_->WithState([&](State& s) { return s.FindLogin(name) != nullptr; });
  }
  // This looks for the job by name in the state's agent jobs.
  bool job(const char* name) {
    return server_->WithState([&](State& s) { return FindByName(s.Section("agent")["jobs"], name) != nullptr; });
  }
  // A statement is expected to succeed unless false is passed. A mismatch prints the SQL and the
  // full status.
  void run(const std::string& sql, bool ok = true) {
    auto st = client_.Query(sql);
    EXPECT_EQ(st.ok, ok) << sql << ": " << st.All();
  }
  // The registry that the server's options point at must live as long as server_.
  Registry registry_;
  std::unique_ptr<Server> server_;
  OdbcClient client_;
};

TEST_F(Transactions, CommitKeepsAndRollbackUndoes) {
  run("SIM BEGIN");
  run("CREATE LOGIN [kept] WITH PASSWORD=N'Kept#Pw1' ;");
  run("SIM COMMIT");
  run("SIM BEGIN");
  run("CREATE LOGIN [undone] WITH PASSWORD=N'Undone#Pw1' ;");
  // The login exists in the state before the rollback, so changes apply immediately and the
  // rollback undoes them.
  EXPECT_TRUE(login("undone"));
  run("SIM ROLLBACK");
  EXPECT_TRUE(login("kept"));
  EXPECT_FALSE(login("undone"));
}

TEST_F(Transactions, AFailedJobServerLeavesNoJobOnceRolledBack) {
  // Only the first agent.add_jobserver call is made to fail, because times is 1. The second
  // attempt below goes through.
  Fault f;
  f.recogniser = "agent.add_jobserver";
  f.times = 1;
  server_->faults().Add(f);
  run("SIM BEGIN");
  run("EXEC sp_add_job @job_name='J', @owner_login_name='sa'");
  run("EXEC sp_add_jobserver @job_name='J', @server_name = N'(local)'", false);
  run("SIM ROLLBACK");
  // The rollback also removes the job that sp_add_job made within the same work.
  EXPECT_FALSE(job("J"));
  // The next attempt creates it whole.
  run("SIM BEGIN");
  run("EXEC sp_add_job @job_name='J', @owner_login_name='sa'");
  run("EXEC sp_add_jobserver @job_name='J', @server_name = N'(local)'");
  run("SIM COMMIT");
  EXPECT_TRUE(job("J"));
}

TEST_F(Transactions, AConnectionThatLeavesWithOpenWorkIsRolledBack) {
  {
    // This second client connects without a database, unlike client_.
    OdbcClient other;
    ASSERT_TRUE(other.Connect(server_->port(), "sa", "Simulat0r!").ok);
    ASSERT_TRUE(other.Query("SIM BEGIN").ok);
    ASSERT_TRUE(other.Query("SIM BEGIN").ok);
    ASSERT_TRUE(other.Query("CREATE LOGIN [temp] WITH PASSWORD=N'Temp#Pw1' ;").ok);
    // Two BEGINs nest, so this COMMIT only closes the inner level.
    ASSERT_TRUE(other.Query("SIM COMMIT").ok);  // still one level open
    EXPECT_TRUE(login("temp"));
  }
  // The server sees the connection close on its own schedule. The loop polls for up to 10000 × 1
  // ms, about 10 s, until the rollback removes the login.
  for (int i = 0; i < 10000 && login("temp"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(login("temp"));
}

}  // namespace
}  // namespace tessaro::sim::test
