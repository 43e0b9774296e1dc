// What the server refuses by what its catalogs hold (a setting's range, the
// compatibility levels of its release, the Agent's history total, a job's
// steps and schedules, an object's type, the connected login), each placed
// after a valid change of an earlier resource: test and apply --confirm
// alike refuse the target naming the file and line, and the journal holds
// no change. The valid twins apply, and a second test finds nothing to change.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "e2e/refusal_table.h"

namespace tessaro::e2e::catalog {
namespace {

using CatalogCase = PlacedFault;

// The setting name is passed exactly as written, so a case can check how the server matches a name
// written in another letter case.
std::string setting(const std::string& id, const std::string& name, int value) {
  return Res("configuration", id, base::Sprintf("  name = \"%s\"\n  value = %d\n", name, value));
}

// A login and its user in Sales, that permissions are granted to.
const std::string kGrantee = Res("login", "ok_u", "  tessaro_credential = \"ok-cred\"\n") +
                             Res("database_user", "ok_u", "  database = \"Sales\"\n  user = \"ok_u\"\n");

// The grant goes to ok_u on dbo.object in Sales, so a case or twin that uses it also places
// kGrantee to create that login and user.
std::string objectPermission(const std::string& object, const std::string& permission) {
  return Res("object_permission", "p",
             base::Sprintf("  database = \"Sales\"\n  schema = \"dbo\"\n  object = \"%s\"\n  user = \"ok_u\"\n  "
                           "permission = \"%s\"\n",
                           object, permission));
}

// Prepare gives the job twice two schedules and the job once one, so this resource is refused for
// twice and accepted for once.
std::string schedule(const std::string& job) {
  return Res("agent_job_schedule", "s",
             base::Sprintf("  job = \"%s\"\n  schedule = \"daily\"\n  frequency = \"daily\"\n  start_date = "
                           "\"2024-01-01\"\n",
                           job));
}

// A step of the job two_steps, which has steps 1 and 2 on the server.
std::string step(int id) {
  // The resource id is s followed by the step number: step(5) gives agent_job_step s5 with step_id
  // 5, the place its refusal names.
  return Res("agent_job_step", base::Sprintf("s%d", id),
             base::Sprintf("  job = \"two_steps\"\n  step_id = %d\n  step = \"s%d\"\n", id, id));
}

// Each case holds its name, its configuration, the place and texts its refusal must show, and, for
// some, configuration placed before it. The step cases show that the allowed range counts steps
// placed earlier. two_steps has steps 1 and 2, so step 5 alone may be at most 3 and the message
// says 1..3. With step(3) placed first, the range becomes 1..4 and step 5 is still refused. The
// memory case shows that the 500 floor applies to the name in capitals, refusing 256.
std::vector<CatalogCase> CatalogCases() {
  return {
      {"SettingTheServerLacks", setting("c", "max server memries", 1),
       {PlaceOf("configuration", "c"), "invalid configuration: 'max server memries'"}},
      {"SettingAboveItsMaximum", setting("c", "clr enabled", 2),
       {PlaceOf("configuration", "c"), "value: 2 is above maximum: 1"}},
      {"SettingBelowItsMinimum", setting("c", "max server memory (MB)", 100),
       {PlaceOf("configuration", "c"), "value: 100 is below minimum: 128"}},
      {"MaxServerMemoryUnderTheFloorInAnotherCase", setting("c", "MAX SERVER MEMORY (MB)", 256),
       {PlaceOf("configuration", "c"), "tessaro prohibits 'max server memory (MB)' below 500; value: 256"}},
      {"SettingThatNeedsARestart", setting("c", "user connections", 100),
       {PlaceOf("configuration", "c"), "can't set options that require a service restart"}},
      {"CompatibilityLevelOfAnotherRelease", Res("database", "Sales", "  compatibility_level = 90\n"),
       {PlaceOf("database", "Sales"), "compatibility_level 90: Valid values of the database compatibility level are 100, 110, 120, 130, "
        "140, 150, or 160."}},
      {"JobHistoryAboveTheServersTotal", Res("agent", "agent", "  max_job_history = 5000\n"),
       {PlaceOf("agent", "agent"), "max_job_history must be 1..max_history (1,000): 5000"}},
      {"ScheduleOfAJobWithTwo", schedule("twice"),
       {PlaceOf("agent_job_schedule", "s"), "job 'twice' has more than one schedule",
        "expected 0 or 1 schedules; got: 2"}},
      {"ExecuteOnATable", objectPermission("orders", "execute"),
       {PlaceOf("object_permission", "p"), "Granted or revoked privilege EXECUTE is not compatible with object."},
       kGrantee},
      {"DropTheConnectedLogin", Res("login", "Deployer", "  ensure = \"absent\"\n"),
       {PlaceOf("login", "Deployer"), "Could not drop login 'deployer' as the user is currently logged in."}},
      {"StepPastTheJobsLastPlusOne", step(5),
       {PlaceOf("agent_job_step", "s5"), "The specified '@step_id' is invalid (valid values are: 1..3)."}},
      {"StepPastAnEarlierStepPlusOne", step(5),
       {PlaceOf("agent_job_step", "s5"), "The specified '@step_id' is invalid (valid values are: 1..4)."}, step(3)},
  };
}

// The simulator as the one target, connected as the sysadmin login
// deployer; Sales holds a table, the Agent keeps at most 1,000 history
// rows, the job twice has two schedules, once one, and two_steps two
// steps.
class CatalogRulesTest : public RefusalTableTest {
 protected:
  // Adds what every case and twin relies on to the simulator's state before connecting. TableTest
  // runs this once for a suite, and the suite's later cases start from the state it leaves.
  void Prepare() override {
    server_->WithState([](sim::State& s) {
      // victim is a login that the DropAnotherLogin twin can drop, because no run connects as it.
      s.doc()["logins"].push_back({{"name", "victim"}, {"type", "sql"}, {"password", "V1ctim!xx"}});
      for (auto& db : s.doc()["databases"])
        if (db["name"] == "Sales")
          db["objects"].push_back({{"name", "orders"}, {"schema", "dbo"}, {"type", "U"}, {"object_id", 2002}});
      sim::Json& agent = s.doc()["agent"];
      // Against this total of 1000, max_job_history 5000 is refused and 500 is accepted.
      agent["properties"] = {{"jobhistory_max_rows", 1000}, {"jobhistory_max_rows_per_job", 100}};
      auto job = [](const char* id, const char* name, std::vector<int> schedules) {
        return sim::Json{{"job_id", id},     {"name", name},   {"enabled", 1},
                         {"description", nullptr}, {"owner", "sa"}, {"notify_level_email", 0},
                         {"operator", nullptr},     {"schedules", schedules}};
      };
      // The schedules lists hold schedule_id values of the schedules set below: twice gets 1 and
      // 2, once gets 3.
      agent["jobs"].push_back(job("6F9619FF-8B86-D011-B42D-00C04FC96411", "twice", {1, 2}));
      agent["jobs"].push_back(job("6F9619FF-8B86-D011-B42D-00C04FC96412", "once", {3}));
      agent["jobs"].push_back(job("6F9619FF-8B86-D011-B42D-00C04FC96413", "two_steps", {}));
      auto jobStep = [](int id, const char* name) {
        return sim::Json{{"step_id", id},          {"step_name", name},    {"subsystem", "TSQL"},
                         {"command", "SELECT 1"},  {"database_name", "master"}, {"proxy", nullptr},
                         {"flags", 0},             {"on_success_action", 3}, {"on_fail_action", 2},
                         {"retry_attempts", 0},    {"retry_interval", 0}};
      };
      // back() is two_steps, the last job pushed, so it is the only job given steps, and 3 is its
      // next free step_id.
      agent["jobs"].back()["steps"] = {jobStep(1, "load"), jobStep(2, "report")};
      auto sched = [](int id, const char* name) {
        return sim::Json{{"schedule_id", id},       {"name", name},
                         {"owner", "sa"},           {"freq_type", 4},
                         {"freq_interval", 1},      {"freq_subday_type", 1},
                         {"freq_subday_interval", 0}, {"freq_recurrence_factor", 0},
                         {"active_start_date", 20240101}, {"active_end_date", 99991231},
                         {"active_start_time", 0},  {"active_end_time", 235959}};
      };
      agent["schedules"] = {sched(1, "a"), sched(2, "b"), sched(3, "daily")};
    });
    // Connecting as deployer rather than sa is what makes DropTheConnectedLogin's login the one in
    // use.
    RefusalTarget(Connect::AsDeployer);
  }
};

class CatalogRefusalTest : public CatalogRulesTest, public ::testing::WithParamInterface<CatalogCase> {};

TEST_P(CatalogRefusalTest, NothingIsSentAfterAnEarlierValidChange) { ExpectRefusedWithNothingSent(GetParam()); }

// Test names come from the case names, so gtest needs them to be unique identifiers. That is why
// the two step cases, which both place step(5), carry different names.
INSTANTIATE_TEST_SUITE_P(WhatTheCatalogsRefuse, CatalogRefusalTest, ::testing::ValuesIn(CatalogCases()),
                         [](const ::testing::TestParamInfo<CatalogCase>& info) { return info.param.name; });

// Each twin sits just inside the limit its refusal crosses: clr enabled at its maximum of 1,
// memory at the 500 floor, and steps 3, 4 and 5 placed together so that each is one past the one
// before.
std::vector<ValidTwin> CatalogTwins() {
  return {
      {"SettingWithinItsRange", setting("c", "clr enabled", 1)},
      {"MaxServerMemoryAtTheFloorInAnotherCase", setting("c", "MAX SERVER MEMORY (MB)", 500)},
      {"RestartSettingAsConfigured", setting("c", "user connections", 0)},
      {"CompatibilityLevelOfTheRelease", Res("database", "Sales", "  compatibility_level = 150\n")},
      {"JobHistoryWithinTheServersTotal", Res("agent", "agent", "  max_job_history = 500\n")},
      {"ScheduleOfAJobWithOne", schedule("once")},
      {"ExecuteOnAProcedure", kGrantee + objectPermission("usp_run", "EXECUTE")},
      {"DropAnotherLogin", Res("login", "victim", "  ensure = \"absent\"\n")},
      {"StepsUpToTheNextId", step(3) + step(4) + step(5)},
  };
}

class CatalogRefusalTwinTest : public CatalogRulesTest, public ::testing::WithParamInterface<ValidTwin> {};

// Applies each twin with apply --confirm, then runs test a second time, which must find nothing
// left to change.
TEST_P(CatalogRefusalTwinTest, AppliesAndASecondTestShowsNothing) { ExpectAppliesAndThenNothing(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ValidTwins, CatalogRefusalTwinTest, ::testing::ValuesIn(CatalogTwins()),
                         [](const ::testing::TestParamInfo<ValidTwin>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaro::e2e::catalog
