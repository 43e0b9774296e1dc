// What each statement requires of the server, one case a precondition:
// an owner or a database that is not there (or only later, or dropped
// before), a drop the catalog blocks, a name another kind of principal
// holds, a bound the server keeps. Each placed after a valid change of an
// earlier resource: test and apply --confirm alike refuse the target
// naming the resource's file and line, in the server's words, and the
// journal holds no change. The valid twins apply, and a second test finds
// nothing to change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "e2e/refusal_table.h"

namespace tessaro::e2e::preconditions {
namespace {

// Builds a schema resource in the database Sales whose schema name is the id itself, followed by
// the body lines. The body must already be indented by two spaces and end in a newline, as every
// caller's literal is. For example, schema("s1", "  owner = \"ann\"\n") gives the database, schema
// and owner lines in that order.
std::string schema(const std::string& id, const std::string& body) {
  return Res("schema", id, "  database = \"Sales\"\n  schema = \"" + id + "\"\n" + body);
}

// Every login built here names the credential ok-cred. APasswordLongerThanTheServerTakes goes
// through Res directly instead, so that it can name long-cred, the vault entry that Prepare
// stores.
std::string login(const std::string& id, const std::string& body) {
  return Res("login", id, "  tessaro_credential = \"ok-cred\"\n" + body);
}

// Used alone when the id names the resource, or appended after the identifying lines, as in
// DropAUserThatOwnsASchema and DropARoleWithMembers.
const std::string kAbsent = "  ensure = \"absent\"\n";

// The SID of the login sid_holder.
const std::string kHeldSID = "0x" + std::string(30, '0') + "AB";

// A resource of the database Scratch, which the setup drops before it:
// the statement runs in a database that is gone.
PlacedFault inScratch(const std::string& name, const std::string& type, const std::string& id,
                      const std::string& body) {
  // Prepare creates Scratch as an online database, so without the fourth value, which drops
  // Scratch, the statement would meet a live database. The expected message is the server's own
  // wording for a database that is missing.
  return {name, Res(type, id, "  database = \"Scratch\"\n" + body),
          {PlaceOf(type, id), "Database 'Scratch' does not exist. Make sure that the name is entered correctly."},
          Res("database", "Scratch", kAbsent)};
}

std::vector<PlacedFault> PreconditionCases() {
  return {
      // What must exist.
      {"SchemaOwnerMissing", schema("s1", "  owner = \"nobody\"\n"),
       {PlaceOf("schema", "s1"),
        "Cannot find the user 'nobody', because it does not exist or you do not have permission."}},
      {"SchemaOwnerCreatedOnlyLater",
       schema("s1", "  owner = \"later\"\n") + Res("database_role", "later", "  database = \"Sales\"\n  role = \"later\"\n"),
       {PlaceOf("schema", "s1"), "it names database principal 'later', which only database_role::later"}},
      {"SchemaInADatabaseTheRunDropsBefore", Res("schema", "s1", "  database = \"Scratch\"\n  schema = \"s1\"\n"),
       {PlaceOf("schema", "s1"), "it names database 'Scratch', which database::Scratch", "drops before it"},
       Res("database", "Scratch", kAbsent)},
      {"DatabaseOwnerMissing", Res("database", "Sales", "  owner = \"nobody\"\n"),
       {PlaceOf("database", "Sales"),
        "Cannot find the principal 'nobody', because it does not exist or you do not have permission."}},
      {"DatabaseOwnerAServerRole", Res("database", "Sales", "  owner = \"auditors\"\n"),
       {PlaceOf("database", "Sales"), "An entity of type database cannot be owned by a role, a group, an approle"}},
      {"DatabaseOwnerAWindowsGroup", Res("database", "Sales", "  owner = \"SIMDOM\\\\ops\"\n"),
       {PlaceOf("database", "Sales"), "An entity of type database cannot be owned by a role, a group, an approle"}},
      {"JobBlockOwnerMissing", "job \"jb\" {\n  owner = \"nobody\"\n}\n",
       {"job::jb (" + kRefusalNode + ":1): ", "The specified @owner_login_name ('nobody') does not exist."}},
      {"JobBlockStepInAMissingDatabase",
       "job \"jb\" {\n  step \"one\" {\n    database = \"Nowhere\"\n    command = \"SELECT 1\"\n  }\n}\n",
       {"job::jb (" + kRefusalNode + ":1): ", "The specified @database_name ('Nowhere') does not exist."}},
      {"QueryStoreOfAMissingDatabase", Res("query_store", "Nowhere", "  size_mb = 100\n"),
       {PlaceOf("query_store", "Nowhere"), "User does not have permission to alter database 'Nowhere', the database "
                                           "does not exist, or the database is not in a state that allows access "
                                           "checks."}},
      {"UserInAMissingDatabase", Res("database_user", "u", "  database = \"Nowhere\"\n  user = \"app_reader\"\n"),
       {PlaceOf("database_user", "u"), "Database 'Nowhere' does not exist. Make sure that the name is entered "
                                       "correctly."}},
      {"ExpirationOnALoginWhosePolicyIsOff", Res("login", "no_policy", "  check_expiration = true\n"),
       {PlaceOf("login", "no_policy"), "The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF."}},
      {"DefaultDatabaseMissing", Res("login", "app_reader", "  default_database = \"Nowhere\"\n"),
       {PlaceOf("login", "app_reader"), "The database 'Nowhere' does not exist. Supply a valid database name."}},
      // What goes with a drop before it.
      inScratch("AUserInADatabaseTheRunDropsBefore", "database_user", "u", "  user = \"job_owner\"\n"),
      inScratch("ARoleInADatabaseTheRunDropsBefore", "database_role", "r", "  role = \"r\"\n"),
      inScratch("APermissionInADatabaseTheRunDropsBefore", "database_permission", "p",
                "  user = \"guest\"\n  permission = \"SHOWPLAN\"\n"),
      inScratch("AMembershipInADatabaseTheRunDropsBefore", "database_role_member", "m",
                "  role = \"db_datareader\"\n  user = \"guest\"\n"),
      inScratch("ASchemaPermissionInADatabaseTheRunDropsBefore", "schema_permission", "p",
                "  schema = \"dbo\"\n  user = \"guest\"\n  permission = \"SELECT\"\n"),
      {"ALinkedLoginOfALoginTheRunDropsBefore",
       Res("linked_login", "l", "  server = \"REMOTE1\"\n  login = \"no_policy\"\n"),
       {PlaceOf("linked_login", "l"), "'no_policy' is not a valid login or you do not have permission."},
       Res("login", "no_policy", kAbsent)},
      {"AQueryStoreOfADatabaseTheRunDropsBefore", Res("query_store", "Scratch", "  size_mb = 100\n"),
       {PlaceOf("query_store", "Scratch"), "User does not have permission to alter database 'Scratch', the database "
                                           "does not exist, or the database is not in a state that allows access "
                                           "checks."},
       Res("database", "Scratch", kAbsent)},
      {"AStepOfAJobTheRunDeletesBefore",
       Res("agent_job_step", "s3", "  job = \"two_steps\"\n  step_id = 3\n  step = \"archive\"\n"),
       {PlaceOf("agent_job_step", "s3"), "The specified @job_name ('two_steps') does not exist."},
       Res("agent_job", "two_steps", kAbsent)},
      {"AScheduleOfAJobTheRunDeletesBefore",
       Res("agent_job_schedule", "n", "  job = \"two_steps\"\n  schedule = \"daily\"\n  frequency = \"daily\"\n"),
       {PlaceOf("agent_job_schedule", "n"), "The specified @job_name ('two_steps') does not exist."},
       Res("agent_job", "two_steps", kAbsent)},
      {"AMembershipOfALoginTheRunDropsBefore",
       Res("server_role_member", "m", "  login = \"no_policy\"\n  role = \"bulkadmin\"\n"),
       {PlaceOf("server_role_member", "m"), "'no_policy' is not a valid login or you do not have permission."},
       Res("login", "no_policy", kAbsent)},
      {"AServerPermissionOfALoginTheRunDropsBefore",
       Res("server_permission", "p", "  login = \"no_policy\"\n  permission = \"VIEW SERVER STATE\"\n"),
       {PlaceOf("server_permission", "p"), "There is no such server principal"},
       Res("login", "no_policy", kAbsent)},
      // What blocks a drop.
      {"DropASchemaThatHoldsObjects", schema("staging", kAbsent),
       {PlaceOf("schema", "staging"), "Cannot drop schema 'staging' because it is being referenced by object "
                                      "'loads'."}},
      {"DropALoginThatOwnsADatabase", Res("login", "db_owner_login", kAbsent),
       {PlaceOf("login", "db_owner_login"), "Login 'db_owner_login' owns one or more database(s). Change the owner "
                                            "of the database(s) before dropping the login."}},
      {"DropALoginThatOwnsAJob", Res("login", "job_owner", kAbsent),
       {PlaceOf("login", "job_owner"), "This login is the owner of 1 job(s). You must delete or reassign these jobs "
                                       "before the login can be dropped."}},
      {"DropAUserThatOwnsASchema", Res("database_user", "ann", "  database = \"Sales\"\n  user = \"ann\"\n" + kAbsent),
       {PlaceOf("database_user", "ann"), "The database principal owns a schema in the database, and cannot be "
                                         "dropped."}},
      {"DropARoleWithMembers", Res("database_role", "readers", "  database = \"Sales\"\n  role = \"readers\"\n" + kAbsent),
       {PlaceOf("database_role", "readers"), "The role has members. It must be empty before it can be dropped."}},
      {"AStepNameTheJobHas",
       Res("agent_job_step", "s3", "  job = \"two_steps\"\n  step_id = 3\n  step = \"report\"\n"),
       {PlaceOf("agent_job_step", "s3"), "The specified @step_name ('report') already exists."}},
      // Special principals and name spaces.
      {"DboAsARoleMember",
       Res("database_role_member", "m", "  database = \"Sales\"\n  role = \"readers\"\n  user = \"dbo\"\n"),
       {PlaceOf("database_role_member", "m"), "Cannot use the special principal 'dbo'."}},
      {"PublicAsARoleMember",
       Res("database_role_member", "m", "  database = \"Sales\"\n  role = \"readers\"\n  user = \"public\"\n"),
       {PlaceOf("database_role_member", "m"), "the fixed role 'public' cannot be made a member of a role."}},
      {"AFixedRoleAsARoleMember",
       Res("database_role_member", "m", "  database = \"Sales\"\n  role = \"readers\"\n  user = \"db_owner\"\n"),
       {PlaceOf("database_role_member", "m"), "the fixed role 'db_owner' cannot be made a member of a role."}},
      {"AUserForTheLoginThatOwnsTheDatabase",
       Res("database_user", "u", "  database = \"Owned\"\n  user = \"db_owner_login\"\n"),
       {PlaceOf("database_user", "u"), "The login already has an account under a different user name."}},
      {"AnOwnerWhoIsAUserOfTheDatabase", Res("database", "Sales", "  owner = \"job_owner\"\n"),
       {PlaceOf("database", "Sales"), "The proposed new database owner is already a user or aliased in the "
                                      "database."}},
      {"ARoleOfAUsersName", Res("database_role", "ann", "  database = \"Sales\"\n  role = \"ann\"\n"),
       {PlaceOf("database_role", "ann"), "User, group, or role 'ann' already exists in the current database."}},
      {"ASIDAnotherLoginHolds", login("newcomer", "  sid = \"" + kHeldSID + "\"\n"),
       {PlaceOf("login", "newcomer"), "login 'sid_holder' on the server holds the sid: apply would fail with Supplied "
                                      "parameter sid is in use."}},
      {"TheOwnerOfMaster", Res("database", "master", "  owner = \"db_owner_login\"\n"),
       {PlaceOf("database", "master"), "Cannot change the owner of the master, model, tempdb or distribution "
                                       "database."}},
      {"ALoginOfAServerRolesName", login("auditors", ""),
       {PlaceOf("login", "auditors"), "The server principal 'auditors' already exists."}},
      {"AGrantToTheSchemasNewOwner",
       Res("schema_permission", "p",
           "  database = \"Sales\"\n  schema = \"reports\"\n  user = \"mapped\"\n  permission = \"SELECT\"\n"),
       {PlaceOf("schema_permission", "p"), "Cannot grant, deny, or revoke permissions to sa, dbo, entity owner"},
       schema("reports", "  owner = \"mapped\"\n  ensure = \"alter\"\n")},
      {"AGrantToTheOwnerOfASchemaTheRunKeeps",
       Res("schema_permission", "p",
           "  database = \"Sales\"\n  schema = \"reports\"\n  user = \"ann\"\n  permission = \"SELECT\"\n"),
       {PlaceOf("schema_permission", "p"), "Cannot grant, deny, or revoke permissions to sa, dbo, entity owner"},
       schema("reports", "")},
      {"AGrantToTheSchemasOwner",
       Res("schema_permission", "p",
           "  database = \"Sales\"\n  schema = \"reports\"\n  user = \"ann\"\n  permission = \"SELECT\"\n"),
       {PlaceOf("schema_permission", "p"), "Cannot grant, deny, or revoke permissions to sa, dbo, entity owner"}},
      // Bounds.
      {"APasswordLongerThanTheServerTakes", Res("login", "newcomer", "  tessaro_credential = \"long-cred\"\n"),
       {PlaceOf("login", "newcomer"), "The password is longer than the 128 characters a login's password may have."}},
      {"ADatabaseNameWithoutRoomForItsLog", Res("database", std::string(124, 'd'), ""),
       {PlaceOf("database", std::string(124, 'd')), "is longer than the 123 characters that leave room for its log "
                                                    "file's name."}},
      {"MinServerMemoryAboveMax", Res("configuration", "min server memory (MB)", "  value = 2048\n"),
       {PlaceOf("configuration", "min server memory (MB)"),
        "Minimum server memory value (2048) must be less than or equal to the maximum value (1024)."},
       Res("configuration", "max server memory (MB)", "  value = 1024\n")},
      {"ADefaultSchemaForACertificateUser",
       Res("database_user", "signer", "  database = \"Sales\"\n  user = \"signer\"\n  default_schema = \"staging\"\n"),
       {PlaceOf("database_user", "signer"), "The DEFAULT_SCHEMA clause cannot be used with a principal mapped to a "
                                            "certificate or an asymmetric key."}},
  };
}

// The simulator as the one target, connected as the sysadmin login
// deployer. Sales holds the schema staging with the table loads, the
// schema reports owned by the user ann, the role readers with ann as its
// member, the certificate user signer and the user mapped of the login
// job_owner; the login db_owner_login owns
// the database Owned, job_owner the job nightly; auditors is a server
// role, SIMDOM\ops a Windows group's login, sid_holder holds kHeldSID;
// the job two_steps has the steps load and report; Scratch is a database
// to drop.
class PreconditionRulesTest : public RefusalTableTest {
 protected:
  // Runs before each case and twin. It seeds the simulator first, then sets the refusal target,
  // then stores the vault entry. Every fault in PreconditionCases leans on one of the facts seeded
  // here.
  void Prepare() override {
    // All edits go through the simulator document s.doc(). Lists extended with push_back keep
    // whatever entries the state already held.
    server_->WithState([](sim::State& s) {
      sim::Json& logins = s.doc()["logins"];
      // db_owner_login owns Owned (see below). That blocks DropALoginThatOwnsADatabase and makes
      // AUserForTheLoginThatOwnsTheDatabase collide. The twin DropALoginAfterItsDatabase drops
      // Owned first and then the login.
      logins.push_back({{"name", "db_owner_login"}, {"type", "sql"}, {"password", "0wner!xx1"}});
      // job_owner owns the job nightly and is mapped in Sales through the user mapped. This gives
      // DropALoginThatOwnsAJob and AnOwnerWhoIsAUserOfTheDatabase their refusals, while
      // AUserForALoginWithoutOne succeeds in Owned, where job_owner has no user.
      logins.push_back({{"name", "job_owner"}, {"type", "sql"}, {"password", "J0bowner!x"}});
      // A group login with no password; DatabaseOwnerAWindowsGroup names it as a database owner.
      logins.push_back({{"name", "SIMDOM\\ops"}, {"type", "group"}});
      // With policy_checked false, ExpirationOnALoginWhosePolicyIsOff is refused, while the twin
      // ExpirationWithThePolicyOn turns check_policy on in the same resource. The cases that drop
      // a login before it all drop this one.
      logins.push_back({{"name", "no_policy"}, {"type", "sql"}, {"password", "N0policy!x"}, {"policy_checked", false}});
      // ASIDAnotherLoginHolds reuses kHeldSID for newcomer. The twin ANewSID differs only in its
      // last byte, CD instead of AB.
      logins.push_back({{"name", "sid_holder"}, {"type", "sql"}, {"password", "S1dholder!x"}, {"sid", kHeldSID}});
      // Assignment rather than push_back, so this one-element list replaces any server roles the
      // state held before. auditors is what DatabaseOwnerAServerRole and ALoginOfAServerRolesName
      // collide with.
      s.doc()["server_roles"] = sim::Json::array({{{"name", "auditors"}}});
      sim::Json& dbs = s.doc()["databases"];
      // The owner link here is what the catalog checks when db_owner_login is dropped or given a
      // user in Owned.
      dbs.push_back({{"name", "Owned"}, {"state", "ONLINE"}, {"read_only", false}, {"owner", "db_owner_login"}});
      // Owned by sa and holding nothing, so dropping it as the earlier change succeeds and leaves
      // only the later statement to be refused.
      dbs.push_back({{"name", "Scratch"}, {"state", "ONLINE"}, {"read_only", false}, {"owner", "sa"}});
      // Sales must already be in the seeded state. If it is missing, this loop changes nothing and
      // every Sales fixture below is absent.
      for (auto& db : dbs)
        if (db["name"] == "Sales") {
          // Set to sa so that a case naming another owner is a real change the server must check.
          db["owner"] = "sa";
          // The users list is replaced, not extended. ann owns reports and belongs to readers,
          // signer is a certificate user for ADefaultSchemaForACertificateUser, and mapped ties
          // job_owner to Sales.
          db["users"] = sim::Json::array({{{"name", "dbo"}},
                                          {{"name", "guest"}, {"connect", nullptr}},
                                          {{"name", "ann"}},
                                          {{"name", "signer"}, {"type", "certificate"}},
                                          {{"name", "mapped"}, {"login", "job_owner"}}});
          // Because ann is a member, DropARoleWithMembers is refused. The twin
          // DropAMembersRoleAfterItsMembership removes the membership before the role. The same
          // user name ann makes ARoleOfAUsersName collide.
          db["roles"] = sim::Json::array({{{"name", "readers"}, {"owner", "dbo"}, {"members", {"ann"}}}});
          // schema_id runs from 1 to 6 with one id per schema. staging holds the table loads, and
          // reports is owned by ann, which drives the grant cases. The twin DropAnEmptySchema
          // drops reports, which holds no object, and keeps staging.
          db["schemas"] = sim::Json::array({{{"name", "dbo"}, {"schema_id", 1}, {"owner", "dbo"}},
                                            {{"name", "guest"}, {"schema_id", 2}, {"owner", "guest"}},
                                            {{"name", "INFORMATION_SCHEMA"}, {"schema_id", 3}, {"owner", "dbo"}},
                                            {{"name", "sys"}, {"schema_id", 4}, {"owner", "dbo"}},
                                            {{"name", "staging"}, {"schema_id", 5}, {"owner", "dbo"}},
                                            {{"name", "reports"}, {"schema_id", 6}, {"owner", "ann"}}});
          // The table points at its schema by the name staging, and it is the object named in the
          // refusal of DropASchemaThatHoldsObjects.
          db["objects"].push_back({{"name", "loads"}, {"schema", "staging"}, {"type", "U"}, {"object_id", 2002}});
        }
      sim::Json& agent = s.doc()["agent"];
      // Builds one agent job with fixed settings and an empty schedule list; the callers supply
      // only id, name and owner.
      auto job = [](const char* id, const char* name, const char* owner) {
        return sim::Json{{"job_id", id},         {"name", name},          {"enabled", 1},
                         {"description", nullptr}, {"owner", owner},      {"notify_level_email", 0},
                         {"operator", nullptr},   {"schedules", sim::Json::array()}};
      };
      // The job that blocks dropping job_owner. The twin AStepOfAJobTheRunKeeps deletes it and
      // still adds a step to two_steps.
      agent["jobs"].push_back(job("6F9619FF-8B86-D011-B42D-00C04FC96421", "nightly", "job_owner"));
      // The job targeted by the step and schedule cases. When an earlier change deletes it, they
      // are refused with the server's message for a job name that does not exist.
      agent["jobs"].push_back(job("6F9619FF-8B86-D011-B42D-00C04FC96422", "two_steps", "sa"));
      // Builds a T-SQL step that runs SELECT 1 in master. Only step_id and step_name vary.
      auto jobStep = [](int id, const char* name) {
        return sim::Json{{"step_id", id},         {"step_name", name},          {"subsystem", "TSQL"},
                         {"command", "SELECT 1"}, {"database_name", "master"}, {"proxy", nullptr},
                         {"flags", 0},            {"on_success_action", 3},    {"on_fail_action", 2},
                         {"retry_attempts", 0},   {"retry_interval", 0}};
      };
      // back() is two_steps because it was pushed last. With steps 1 and 2 named load and report,
      // AStepNameTheJobHas fails on step 3 named report, while ANewStepName uses archive.
      agent["jobs"].back()["steps"] = {jobStep(1, "load"), jobStep(2, "report")};
    });
    // Set after the state is seeded, so the connection as deployer sees the prepared catalog.
    RefusalTarget(Connect::AsDeployer);
    // The password is "Aa1!" plus 125 characters, 129 in all, one more than the 128 named in the
    // refusal that APasswordLongerThanTheServerTakes expects.
    Vault("long-cred", "", "Aa1!" + std::string(125, 'x'));
  }
};

// Joins the shared fixture to a PlacedFault parameter. gtest builds a fresh fixture for each
// parameter, so no case sees another's changes.
class PreconditionRefusalTest : public PreconditionRulesTest, public ::testing::WithParamInterface<PlacedFault> {};

// The checks themselves live in ExpectRefusedWithNothingSent. This test only hands it the case.
TEST_P(PreconditionRefusalTest, NothingIsSentAfterAnEarlierValidChange) { ExpectRefusedWithNothingSent(GetParam()); }

// The generator turns each case name into the test name, so two equal names or a name with a space
// make gtest reject the instantiation.
INSTANTIATE_TEST_SUITE_P(WhatEachStatementRequires, PreconditionRefusalTest, ::testing::ValuesIn(PreconditionCases()),
                         [](const ::testing::TestParamInfo<PlacedFault>& info) { return info.param.name; });

// Each twin is the valid counterpart of a refused case and runs on the same fixture.
// ADatabaseNameWithRoomForItsLog uses 123 characters where the fault has 124, and
// MinServerMemoryBelowMax sets 512 under a max of 1024 where the fault sets 2048. Order within the
// joined text matters: SchemaOwnerCreatedBefore puts the role ahead of the schema, the reverse of
// SchemaOwnerCreatedOnlyLater.
std::vector<ValidTwin> PreconditionTwins() {
  return {
      {"SchemaOwnedByAUserOfTheDatabase", schema("s1", "  owner = \"ann\"\n")},
      {"SchemaOwnerCreatedBefore",
       Res("database_role", "later", "  database = \"Sales\"\n  role = \"later\"\n") + schema("s1", "  owner = \"later\"\n")},
      {"DatabaseOwnedByALogin", Res("database", "Sales", "  owner = \"db_owner_login\"\n")},
      {"DropAnEmptySchema", schema("reports", kAbsent) + schema("staging", "")},
      {"DropAMembersRoleAfterItsMembership",
       Res("database_role_member", "m", "  database = \"Sales\"\n  role = \"readers\"\n  user = \"ann\"\n" + kAbsent) +
           Res("database_role", "readers", "  database = \"Sales\"\n  role = \"readers\"\n" + kAbsent)},
      {"DropALoginAfterItsDatabase", Res("database", "Owned", kAbsent) + Res("login", "db_owner_login", kAbsent)},
      {"ADatabaseNameWithRoomForItsLog", Res("database", std::string(123, 'd'), "")},
      {"ExpirationWithThePolicyOn",
       Res("login", "no_policy", "  check_policy = true\n  check_expiration = true\n")},
      {"AUserForALoginWithoutOne", Res("database_user", "u", "  database = \"Owned\"\n  user = \"job_owner\"\n")},
      {"AGrantToAnotherUserOfTheSchema",
       Res("schema_permission", "p",
           "  database = \"Sales\"\n  schema = \"reports\"\n  user = \"mapped\"\n  permission = \"SELECT\"\n")},
      {"AGrantToTheSchemasFormerOwner",
       schema("reports", "  owner = \"mapped\"\n  ensure = \"alter\"\n") +
           Res("schema_permission", "p",
               "  database = \"Sales\"\n  schema = \"reports\"\n  user = \"ann\"\n  permission = \"SELECT\"\n")},
      {"AUserInAnotherDatabaseThanTheDroppedOne",
       Res("database", "Scratch", kAbsent) + Res("database", "Scratch2", "") +
           Res("database_user", "u", "  database = \"Scratch2\"\n  user = \"job_owner\"\n")},
      {"AStepOfAJobTheRunKeeps",
       Res("agent_job", "nightly", kAbsent) +
           Res("agent_job_step", "s3", "  job = \"two_steps\"\n  step_id = 3\n  step = \"archive\"\n")},
      {"AMembershipOfAnotherLoginThanTheDroppedOne",
       Res("login", "no_policy", kAbsent) +
           Res("server_role_member", "m", "  login = \"sid_holder\"\n  role = \"bulkadmin\"\n") +
           Res("server_permission", "p", "  login = \"sid_holder\"\n  permission = \"VIEW SERVER STATE\"\n")},
      {"DropAUserAfterItsSchemaIsGivenAway",
       schema("reports", "  owner = \"mapped\"\n  ensure = \"alter\"\n") +
           Res("database_user", "ann", "  database = \"Sales\"\n  user = \"ann\"\n" + kAbsent)},
      {"ANewStepName",
       Res("agent_job_step", "s3", "  job = \"two_steps\"\n  step_id = 3\n  step = \"archive\"\n")},
      {"ANewSID", login("newcomer", "  sid = \"0x" + std::string(30, '0') + "CD\"\n")},
      {"MinServerMemoryBelowMax", Res("configuration", "min server memory (MB)", "  value = 512\n") +
                                      Res("configuration", "max server memory (MB)", "  value = 1024\n")},
  };
}

// Same fixture as the refusal cases, so each twin meets exactly the state its refused counterpart
// met.
class PreconditionTwinTest : public PreconditionRulesTest, public ::testing::WithParamInterface<ValidTwin> {};

// ExpectAppliesAndThenNothing applies the twin and then expects a second test to find no change.
TEST_P(PreconditionTwinTest, AppliesAndASecondTestShowsNothing) { ExpectAppliesAndThenNothing(GetParam()); }

// Named like the refusal suite, so twin names must also be unique gtest identifiers.
INSTANTIATE_TEST_SUITE_P(ValidTwins, PreconditionTwinTest, ::testing::ValuesIn(PreconditionTwins()),
                         [](const ::testing::TestParamInfo<ValidTwin>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaro::e2e::preconditions
