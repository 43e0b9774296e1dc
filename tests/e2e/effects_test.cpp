// What a statement takes with it: a dropped login its server role
// memberships, server permissions and linked logins, a dropped database
// everything in it, a dropped user its memberships and permissions, a
// deleted job its steps and schedules. The resources after the drop that
// would remove those find them gone: test --verbose shows exactly the
// statements apply --confirm sends (and the simulator receives), and a
// second test finds nothing to change.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/pattern.h"
#include "e2e/e2e_fixture.h"

namespace tessaro::e2e::effects {
namespace {

const std::string kEarlierChange = "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n";

std::string Res(const std::string& type, const std::string& id, const std::string& body) {
  return base::Sprintf("resource \"%s\" \"%s\" {\n%s  ensure = \"absent\"\n}\n", type, id, body);
}

std::string Present(const std::string& type, const std::string& id, const std::string& body) {
  return base::Sprintf("resource \"%s\" \"%s\" {\n%s}\n", type, id, body);
}

struct EffectCase {
  std::string name;
  std::string config;             // the node file
  std::vector<std::string> sent;  // the statements apply sends, sorted
  std::vector<std::string> gone;  // texts test --verbose says of what goes with the drop
};

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.name; }

std::vector<EffectCase> EffectCases() {
  const std::string db = "  database = \"Old\"\n";
  return {
      {"OffBoardingALogin",
       Res("login", "leaver", "") + Res("server_role_member", "leaver-bulk", "  login = \"leaver\"\n  role = \"bulkadmin\"\n") +
           Res("server_role_member", "leaver-ops", "  login = \"leaver\"\n  role = \"ops\"\n") +
           Res("server_permission", "leaver-vss", "  login = \"leaver\"\n  permission = \"VIEW SERVER STATE\"\n") +
           Res("linked_login", "leaver-remote", "  server = \"REMOTE1\"\n  login = \"leaver\"\n"),
       {"DROP LOGIN [leaver];"},
       {"server_role_member::leaver-bulk", "server_permission::leaver-vss", "linked_login::leaver-remote",
        "login::leaver"}},
      {"ADroppedDatabasesResources",
       Res("database", "Old", "") + Res("database_role_member", "m", db + "  user = \"olduser\"\n  role = \"oldrole\"\n") +
           Res("database_permission", "p", db + "  user = \"olduser\"\n  permission = \"SHOWPLAN\"\n") +
           Res("schema_permission", "sp", db + "  schema = \"olds\"\n  user = \"olduser\"\n  permission = \"SELECT\"\n") +
           Res("schema", "s", db + "  schema = \"olds\"\n") + Res("database_role", "r", db + "  role = \"oldrole\"\n") +
           Res("database_user", "u", db + "  user = \"olduser\"\n") + Res("query_store", "qs", db),
       {"DROP DATABASE [Old];"},
       {"database_role_member::m", "database_permission::p", "schema_permission::sp", "schema::s",
        "database_role::r", "database_user::u", "query_store::qs", "database::Old"}},
      // What would alter an object a drop takes finds nothing to change.
      {"AlteredInADroppedDatabase",
       Res("database", "Old", "") +
           Present("database_user", "u", db + "  user = \"olduser\"\n  default_schema = \"olds\"\n  ensure = \"alter\"\n") +
           Present("database_role", "r", db + "  role = \"oldrole\"\n  owner = \"olduser\"\n  ensure = \"alter\"\n"),
       {"DROP DATABASE [Old];"},
       {"database_user::u", "database_role::r"}},
      {"ADroppedUsersMembershipsAndPermissions",
       Res("database_user", "u", db + "  user = \"olduser\"\n") +
           Res("database_role_member", "m", db + "  user = \"olduser\"\n  role = \"oldrole\"\n") +
           Res("database_permission", "p", db + "  user = \"olduser\"\n  permission = \"SHOWPLAN\"\n"),
       {"DROP USER [olduser];"},
       {"database_role_member::m", "database_permission::p"}},
      {"ADeletedJobsStepsAndSchedules",
       Res("agent_job", "nightly", "") + Res("agent_job_step", "n-2", "  job = \"nightly\"\n  step_id = 2\n") +
           Res("agent_job_step", "n-1", "  job = \"nightly\"\n  step_id = 1\n") +
           Res("agent_job_schedule", "n-s", "  job = \"nightly\"\n  schedule = \"every 15m\"\n"),
       {"sp_delete_job @delete_unused_schedule=1, @job_name=N'nightly';"},
       {"agent_job_step::n-2", "agent_job_step::n-1", "agent_job_schedule::n-s", "agent_job::nightly"}},
      // The removal of step 1 moves step 2 (report) to 1: the step 2 after
      // it is new, and the next run finds step 1 is report, not load.
      {"ARemovedStepMovesTheStepsAfterIt",
       Res("agent_job_step", "n-1", "  job = \"nightly\"\n  step_id = 1\n  step = \"load\"\n") +
           Present("agent_job_step", "n-2",
                   "  job = \"nightly\"\n  step_id = 2\n  step = \"wrapup\"\n  command = \"SELECT 3\"\n"),
       {"EXEC sp_add_jobstep @job_name=N'nightly', @step_id=2, @step_name=N'wrapup', @command=N'SELECT 3'",
        "sp_delete_jobstep @job_name=N'nightly', @step_id=1;"},
       {}},
      // A REVOKE takes back the grant of the principal it acts as: another
      // grantor's is named with AS, or the next run finds it held again.
      {"APermissionOfTwoGrantors",
       Res("database_permission", "vd", db + "  user = \"olduser\"\n  permission = \"VIEW DEFINITION\"\n"),
       {"REVOKE VIEW DEFINITION FROM [olduser]; REVOKE VIEW DEFINITION FROM [olduser] AS [granter2];"},
       {}},
      // A new owner of a schema drops the permissions on it: the grant after
      // the change is sent again.
      {"ASchemaGivenAnotherOwner",
       Present("schema", "s", db + "  schema = \"olds\"\n  owner = \"granter2\"\n") +
           Present("schema_permission", "sp",
                   db + "  schema = \"olds\"\n  user = \"olduser\"\n  permission = \"SELECT\"\n"),
       {"ALTER AUTHORIZATION ON SCHEMA::[olds] TO [granter2];", "GRANT SELECT ON SCHEMA::[olds] TO [olduser];"},
       {}},
      // sp_update_schedule would change the schedule of every job it is
      // attached to: the job shares it with another, and gets its own.
      {"AScheduleTwoJobsShare",
       Present("agent_job_schedule", "n-s",
               "  job = \"nightly\"\n  schedule = \"every 15m\"\n  frequency = \"daily\"\n  interval = \"30m\"\n"),
       {"EXEC sp_add_jobschedule @job_name=N'nightly', @name=N'every 15m', @active_start_date=19900101, "
        "@freq_type=4, @freq_interval=1, @freq_subday_type=4, @freq_subday_interval=30",
        "sp_detach_schedule @job_name=N'nightly', @schedule_id=1, @delete_unused_schedule=1;"},
       {}},
      {"AServerPermissionOfTwoGrantors",
       Res("server_permission", "k-vss", "  login = \"keeper\"\n  permission = \"VIEW SERVER STATE\"\n"),
       {"REVOKE VIEW SERVER STATE FROM [keeper]; REVOKE VIEW SERVER STATE FROM [keeper] AS [SIMDOM\\dba];"},
       {}},
      // Removed from the last, each step is the one its resource names.
      {"StepsRemovedFromTheLast",
       Res("agent_job_step", "n-2", "  job = \"nightly\"\n  step_id = 2\n") +
           Res("agent_job_step", "n-1", "  job = \"nightly\"\n  step_id = 1\n"),
       {"sp_delete_jobstep @job_name=N'nightly', @step_id=1;", "sp_delete_jobstep @job_name=N'nightly', @step_id=2;"},
       {}},
  };
}

class EffectsTest : public TableTest, public ::testing::WithParamInterface<EffectCase> {
 protected:
  void Prepare() override {
    Config("targets.hcl", Target("sim"));
    server_->WithState([](sim::State& s) {
      sim::Json& doc = s.doc();
      doc["logins"].push_back({{"name", "leaver"},
                               {"type", "sql"},
                               {"password", "Leaver#2024"},
                               {"roles", {"bulkadmin", "ops"}},
                               {"permissions", {{{"permission", "VIEW SERVER STATE"}, {"state", "G"}}}}});
      doc["logins"].push_back({{"name", "keeper"},
                               {"type", "sql"},
                               {"password", "Keeper#2024"},
                               {"permissions",
                                {{{"permission", "VIEW SERVER STATE"}, {"state", "G"}, {"grantor", "sa"}},
                                 {{"permission", "VIEW SERVER STATE"}, {"state", "G"}, {"grantor", "SIMDOM\\dba"}}}}});
      doc["server_roles"] = {{{"name", "ops"}, {"owner", "sa"}}};
      doc["linked_servers"] = {{{"name", "REMOTE1"},
                                {"provider", "MSOLEDBSQL"},
                                {"logins", {{{"local_login", "leaver"}, {"use_self", true}}}}}};
      doc["logins"].push_back({{"name", "olduser"}, {"type", "sql"}, {"password", "Olduser#2024"}});
      doc["databases"].push_back(
          {{"name", "Old"},
           {"state", "ONLINE"},
           {"read_only", false},
           {"owner", "sa"},
           {"users", {{{"name", "dbo"}, {"default_schema", "dbo"}},
                      {{"name", "olduser"}, {"login", "olduser"}},
                      {{"name", "granter2"}, {"sid", "0x5C01"}}}},
           {"roles", {{{"name", "oldrole"}, {"owner", "dbo"}, {"members", {"olduser"}}}}},
           {"schemas", {{{"name", "dbo"}, {"schema_id", 1}, {"owner", "dbo"}}, {{"name", "olds"}, {"schema_id", 5}, {"owner", "dbo"}}}},
           {"permissions",
            {{{"permission", "SHOWPLAN"}, {"grantee", "olduser"}, {"state", "G"}, {"grantor", "dbo"}},
             {{"permission", "VIEW DEFINITION"}, {"grantee", "olduser"}, {"state", "G"}, {"grantor", "dbo"}},
             {{"permission", "VIEW DEFINITION"}, {"grantee", "olduser"}, {"state", "G"}, {"grantor", "granter2"}},
             {{"class", "SCHEMA"}, {"schema", "olds"}, {"permission", "SELECT"}, {"grantee", "olduser"}, {"state", "G"}, {"grantor", "dbo"}}}},
           {"query_store", {{"desired_state", 2}, {"desired_state_desc", "READ_WRITE"}, {"max_storage_size_mb", 1024}}}});
      doc["agent"]["jobs"] = {{{"job_id", "6F9619FF-8B86-D011-B42D-00C04FC96401"},
                               {"name", "nightly"},
                               {"servers", {"(local)"}},
                               {"enabled", 1},
                               {"owner", "sa"},
                               {"notify_level_email", 0},
                               {"steps",
                                {{{"step_id", 1}, {"step_name", "load"}, {"subsystem", "TSQL"}, {"command", "SELECT 1"}},
                                 {{"step_id", 2}, {"step_name", "report"}, {"subsystem", "TSQL"}, {"command", "SELECT 2"}}}},
                               {"schedules", {1}}},
                              {{"job_id", "6F9619FF-8B86-D011-B42D-00C04FC96402"},
                               {"name", "other"},
                               {"servers", {"(local)"}},
                               {"enabled", 1},
                               {"owner", "sa"},
                               {"notify_level_email", 0},
                               {"schedules", {1}}}};
      doc["agent"]["schedules"] = {{{"schedule_id", 1},
                                    {"name", "every 15m"},
                                    {"owner", "sa"},
                                    {"freq_type", 4},
                                    {"freq_interval", 1},
                                    {"freq_subday_type", 4},
                                    {"freq_subday_interval", 15},
                                    {"freq_recurrence_factor", 0},
                                    {"active_start_date", 20200720},
                                    {"active_end_date", 99991231},
                                    {"active_start_time", 0},
                                    {"active_end_time", 235959}}};
    });
  }
};

TEST_P(EffectsTest, TestShowsWhatApplySends) {
  const EffectCase& c = GetParam();
  Config("nodes/SIMHOST.hcl", c.config);
  Outcome test = Run({"test", "--verbose"});
  ASSERT_EQ(test.status, 0) << test.out;
  EXPECT_EQ(SQLStatements(test.out), c.sent) << test.out;
  for (const std::string& g : c.gone) EXPECT_NE(test.out.find(g), std::string::npos) << g << "\n" << test.out;
  Outcome apply = Run({"apply", "--confirm", "--verbose"});
  ASSERT_EQ(apply.status, 0) << apply.out;
  EXPECT_EQ(SQLStatements(apply.out), c.sent) << apply.out;
  // The simulator journals each statement of a batch on its own.
  auto pieces = [](const std::vector<std::string>& batches) {
    std::vector<std::string> out;
    for (const std::string& b : batches)
      for (const std::string& s : sim::SplitStatements(b)) out.push_back(std::string(base::TrimSpace(s)));
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(pieces(ChangeStatementsOf(*server_)), pieces(c.sent));
  Outcome again = Run({"test", "--verbose"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(SQLStatements(again.out), std::vector<std::string>{}) << again.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, EffectsTest, ::testing::ValuesIn(EffectCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tessaro::e2e::effects

namespace tessaro::e2e::effects {
namespace {

// Steps the run leaves where its next run would change them again are
// refused before anything is sent: a removal that moves a step an earlier
// resource sets, and an absent step without a name whose id a step holds
// when the run ends.
TEST_F(EffectsTest, StepsTheRunCannotSettleAreRefused) {
  const std::string report = Present(
      "agent_job_step", "n-2", "  job = \"nightly\"\n  step_id = 2\n  step = \"report\"\n  command = \"SELECT 2\"\n");
  struct Refused {
    std::string config, want;
  };
  for (const Refused& c : {
           Refused{report + Res("agent_job_step", "n-1", "  job = \"nightly\"\n  step_id = 1\n  step = \"load\"\n"),
                   "agent_job_step::n-1 (nodes/SIMHOST.hcl:10): removing step 1 of job 'nightly' moves step 2, "
                   "which agent_job_step::n-2 (nodes/SIMHOST.hcl:4) sets before it, to step 1: the next run would "
                   "find another step at 2; number the steps as the removal leaves them"},
           Refused{Res("agent_job_step", "n-1", "  job = \"nightly\"\n  step_id = 1\n"),
                   "agent_job_step::n-1 (nodes/SIMHOST.hcl:4): job 'nightly' still has a step 1 when the run ends "
                   "(the steps after a removed one move down one id): the next run would remove it too; name the "
                   "step it removes with step, or remove the steps after it first"},
       }) {
    Config("nodes/SIMHOST.hcl", kEarlierChange + c.config);
    ExpectRefusedBeforeAnyChange({c.want});
  }
}

// A permission on a schema granted before the schema's owner changes is
// dropped by the change: the next run would grant it again.
TEST_F(EffectsTest, APermissionTheOwnerChangeAfterItDropsIsRefused) {
  Config("nodes/SIMHOST.hcl",
         kEarlierChange +
             Present("schema_permission", "sp",
                     "  database = \"Old\"\n  schema = \"olds\"\n  user = \"olduser\"\n  permission = \"SELECT\"\n") +
             Present("schema", "s", "  database = \"Old\"\n  schema = \"olds\"\n  owner = \"granter2\"\n"));
  ExpectRefusedBeforeAnyChange(
      {"schema_permission::sp (nodes/SIMHOST.hcl:4): the owner of schema 'olds' changes after it, by schema::s "
       "(nodes/SIMHOST.hcl:10), and the change drops every permission on the schema: the next run would grant it "
       "again; make this resource follow it with depends_on = [\"/database_schema/db/old/schema/olds\"]"});
}

}  // namespace
}  // namespace tessaro::e2e::effects

namespace tessaro::e2e::effects {
namespace {

// The job that shared the schedule keeps it as it was.
TEST_F(EffectsTest, AJobGivenItsOwnScheduleLeavesTheSharedOneAlone) {
  Config("nodes/SIMHOST.hcl", Present("agent_job_schedule", "n-s",
                                      "  job = \"nightly\"\n  schedule = \"every 15m\"\n  frequency = \"daily\"\n"
                                      "  interval = \"30m\"\n"));
  Outcome apply = Run({"apply", "--confirm"});
  ASSERT_EQ(apply.status, 0) << apply.out;
  server_->WithState([](sim::State& s) {
    const sim::Json& agent = s.doc()["agent"];
    for (const auto& sc : agent["schedules"]) {
      if (sc["schedule_id"] == 1) {
        EXPECT_EQ(sc["freq_subday_interval"], 15) << sc.dump();
      }
    }
    for (const auto& j : agent["jobs"]) {
      bool shares = j["schedules"] == sim::Json::array({1});
      EXPECT_EQ(shares, j["name"] == "other") << j.dump();
    }
  });
}

}  // namespace
}  // namespace tessaro::e2e::effects
