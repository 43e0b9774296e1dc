// What every server refuses whatever its state holds, decided by the
// configuration alone, each placed after a valid change of an earlier
// resource: test and apply --confirm alike refuse the target naming the
// file and line, and the journal holds no change. The valid twins apply,
// and a second test finds nothing left to change.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "e2e/refusal_table.h"

namespace tessaro::e2e {
namespace {

using ServerCase = PlacedFault;
// The node file's name as the diagnostics print it; LineOf and the block expectations below build
// "file:line" prefixes from it, e.g. "<node>:1" for a fault reported at the header of the first
// resource.
const std::string& kNode = kRefusalNode;

// The start of a diagnostic about line n of the node file.
std::string LineOf(int n) { return base::Sprintf("%s:%d,", kNode, n); }

// "0x" followed by 32 hex digits is two digits per byte, so 16 bytes: exactly the binary(16)
// length a sid must have, unlike the eight-byte sid of SIDNotSixteenBytes.
const std::string kSixteenBytes = "0x" + std::string(32, 'A');

// Every SQL login here carries the same credential line first, so body lines (two-space indented,
// each ending in a newline) follow it inside the resource.
std::string sqlLogin(const std::string& id, const std::string& body) {
  return Res("login", id, "  tessaro_credential = \"ok-cred\"\n" + body);
}

// Each case holds a name, the faulty resource text, the texts the output must hold, and in some
// cases a fourth element: a resource the fault depends on, such as login twin1 whose sid the
// conflict names or the job the schedules point at.
std::vector<ServerCase> ServerCases() {
  // The job that every agent_job_schedule case names through job = "ok_job"; the schedule cases
  // add it as their fourth element so the fault lies in the schedule's dates or interval, not in a
  // missing job.
  const std::string job = Res("agent_job", "ok_job", "");
  // All schedule cases share the id "bad", the job reference and a daily frequency, so only the
  // appended body decides the fault.
  auto schedule = [](const std::string& body) {
    return Res("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"daily\"\n" + body);
  };
  // Unlike objectPermission, this fixes no database, so each caller writes database = "Sales"
  // itself in its body.
  auto dbPermission = [](const std::string& body) { return Res("database_permission", "p", body); };
  // Fixes database = "Sales" ahead of the body, so the schema, object, user and permission lines
  // come after it.
  auto objectPermission = [](const std::string& body) {
    return Res("object_permission", "p", "  database = \"Sales\"\n" + body);
  };
  // ensure = "absent" is appended after the body, making it the resource's last attribute whatever
  // the body holds; an empty body yields a resource with that single line.
  auto drop = [](const std::string& type, const std::string& id, const std::string& body) {
    return Res(type, id, body + "  ensure = \"absent\"\n");
  };
  // The one message shared by grants to dbo, sa and INFORMATION_SCHEMA; a fixed server role such
  // as SysAdmin draws a different text and is located by line rather than by resource.
  const std::string special =
      "Cannot grant, deny, or revoke permissions to sa, dbo, entity owner, information_schema, sys, or yourself.";
  // The accepted range is 0 to 2147483647; cases append the offending value, e.g. -1 falls below
  // and 3000000000 lies above it.
  const std::string invalidInt = "must be 0 to 2147483647, got ";
  return {
      // Logins.
      {"SIDNotSixteenBytes", sqlLogin("sid8", "  sid = \"0x0102030405060708\"\n"),
       {PlaceOf("login", "sid8"), "Supplied parameter sid should be binary(16)."}},
      {"TwoNewLoginsOneSID", sqlLogin("twin2", "  sid = \"" + kSixteenBytes + "\"\n"),
       {PlaceOf("login", "twin2"), "login 'twin1' (login::twin1 (defaults.hcl:4)) is created first with the same sid",
        "Supplied parameter sid is in use."},
       sqlLogin("twin1", "  sid = \"" + kSixteenBytes + "\"\n")},
      // Hexadecimal digits in other letters are the same bytes.
      {"TwoNewLoginsOneSIDInOtherLetters", sqlLogin("twin2", "  sid = \"" + base::Lower(kSixteenBytes) + "\"\n"),
       {PlaceOf("login", "twin2"), "login 'twin1' (login::twin1 (defaults.hcl:4)) is created first with the same sid",
        "Supplied parameter sid is in use."},
       sqlLogin("twin1", "  sid = \"" + kSixteenBytes + "\"\n")},
      {"ExpirationWithoutPolicy", sqlLogin("pol", "  check_policy = false\n  check_expiration = true\n"),
       {PlaceOf("login", "pol"), "The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF."}},
      {"PolicyOnAWindowsLogin", Res("login", "DOM\\\\bob", "  check_policy = true\n"),
       {PlaceOf("login", "DOM\\bob"), "check_policy and check_expiration apply to SQL logins only"}},
      // Grants.
      {"GrantToDbo", dbPermission("  database = \"Sales\"\n  user = \"dbo\"\n  permission = \"SELECT\"\n"),
       {PlaceOf("database_permission", "p"), special}},
      {"GrantToSa", Res("server_permission", "p", "  login = \"sa\"\n  permission = \"VIEW SERVER STATE\"\n"),
       {PlaceOf("server_permission", "p"), special}},
      {"GrantToAFixedServerRole",
       Res("server_permission", "p", "  login = \"SysAdmin\"\n  permission = \"VIEW SERVER STATE\"\n"),
       {LineOf(2), "Cannot grant, deny or revoke permissions to or from special roles."}},
      {"GrantToInformationSchema",
       dbPermission("  database = \"Sales\"\n  user = \"INFORMATION_SCHEMA\"\n  permission = \"SELECT\"\n"),
       {PlaceOf("database_permission", "p"), special}},
      {"PermissionNoClassHas",
       dbPermission("  database = \"Sales\"\n  user = \"app_reader\"\n  permission = \"VIEW EVERYTHING\"\n"),
       {PlaceOf("database_permission", "p"), "'VIEW EVERYTHING' is not among the server's database permissions"}},
      {"PermissionMisspelt",
       objectPermission("  schema = \"dbo\"\n  object = \"usp_run\"\n  user = \"app_reader\"\n  permission = "
                        "\"SELEKT\"\n"),
       {PlaceOf("object_permission", "p"), "'SELEKT' is not among the server's object permissions"}},
      {"PermissionOfAnotherClass",
       Res("server_permission", "p", "  login = \"app_reader\"\n  permission = \"SELECT\"\n"),
       {PlaceOf("server_permission", "p"), "Granted or revoked privilege SELECT is not compatible with object."}},
      {"PermissionBlankSchema", objectPermission("  schema = \" \"\n  object = \"usp_run\"\n  user = \"app_reader\"\n  permission = \"EXECUTE\"\n"),
       {PlaceOf("object_permission", "p"), "'schema' cannot be empty"}},
      {"PermissionEmptyObject", objectPermission("  schema = \"dbo\"\n  object = \"\"\n  user = \"app_reader\"\n  permission = \"EXECUTE\"\n"),
       {PlaceOf("object_permission", "p"), "'object' cannot be empty"}},
      {"PermissionEmptyUser",
       Res("schema_permission", "p",
             "  database = \"Sales\"\n  schema = \"dbo\"\n  user = \"\"\n  permission = \"SELECT\"\n"),
       {PlaceOf("schema_permission", "p"), "'user' cannot be empty"}},
      // What the server keeps.
      {"DropSa", drop("login", "sa", ""), {PlaceOf("login", "sa"), "Cannot use the special principal 'sa'."}},
      {"DropDbo", drop("database_user", "dbo", "  database = \"Sales\"\n  user = \"dbo\"\n"),
       {PlaceOf("database_user", "dbo"), "Cannot drop the user 'dbo'."}},
      {"DropGuest", drop("database_user", "guest", "  database = \"Sales\"\n  user = \"guest\"\n"),
       {PlaceOf("database_user", "guest"), "Cannot drop the user 'guest'."}},
      {"DropFixedRole", drop("database_role", "r", "  database = \"Sales\"\n  role = \"db_datareader\"\n"),
       {PlaceOf("database_role", "r"), "Cannot drop the role 'db_datareader'."}},
      {"DropPublic", drop("database_role", "r", "  database = \"Sales\"\n  role = \"public\"\n"),
       {PlaceOf("database_role", "r"), "Cannot drop the role 'public'."}},
      {"DropSchemaSys", drop("schema", "s", "  database = \"Sales\"\n  schema = \"sys\"\n"),
       {PlaceOf("schema", "s"), "Cannot drop the schema 'sys'."}},
      {"DropMaster", drop("database", "master", ""),
       {PlaceOf("database", "master"), "Cannot drop the database 'master' because it is a system database."}},
      // Linked servers.
      {"LinkedServerNamedAsTheInstance", Res("linked_server", "simhost\\\\sim1", "  provider = \"MSOLEDBSQL\"\n"),
       {PlaceOf("linked_server", "simhost\\sim1"), "The server 'simhost\\sim1' already exists."}},
      {"LinkedServerTimeoutNegative", Res("linked_server", "R", "  connect_timeout = -1\n"),
       {PlaceOf("linked_server", "R"), "'connect_timeout' " + invalidInt + "-1"}},
      {"LinkedServerTimeoutPastInt", Res("linked_server", "R", "  query_timeout = 3000000000\n"),
       {PlaceOf("linked_server", "R"), "'query_timeout' " + invalidInt + "3000000000"}},
      // The Agent.
      {"ScheduleBefore1990", schedule("  start_date = \"1989-12-31\"\n"),
       {PlaceOf("agent_job_schedule", "bad"),
        "The specified '@active_start_date' is invalid (valid values are: 19900101..99991231)."},
       job},
      {"ScheduleEndsBeforeItStarts", schedule("  start_date = \"2024-06-01\"\n  end_date = \"2024-05-31\"\n"),
       {PlaceOf("agent_job_schedule", "bad"), "@active_end_date cannot be before @active_start_date."},
       job},
      {"JobBlockScheduleBefore1990",
       "job \"jb\" {\n  schedule \"s\" {\n    frequency = \"daily\"\n    start_date = \"1989-01-01\"\n  }\n}\n",
       {"job::jb (" + kNode + ":1): schedule 's': The specified '@active_start_date' is invalid"}},
      {"IntervalZero", schedule("  interval = \"0m\"\n"),
       {PlaceOf("agent_job_schedule", "bad"), "@freq_subday_interval must be at least 1."},
       job},
      {"AlertWithoutEvent", Res("agent_alert", "a", "  enabled = true\n"),
       {PlaceOf("agent_alert", "a"), "Supply either a non-zero message ID, non-zero severity"}},
      {"AlertBothZero", Res("agent_alert", "a", "  message_id = 0\n  severity = 0\n"),
       {PlaceOf("agent_alert", "a"), "Supply either a non-zero message ID, non-zero severity"}},
      {"AlertMessageNegative", Res("agent_alert", "a", "  message_id = -5\n"),
       {PlaceOf("agent_alert", "a"), "'message_id' " + invalidInt + "-5"}},
      {"AlertMessagePastInt", Res("agent_alert", "a", "  message_id = 3000000000\n"),
       {PlaceOf("agent_alert", "a"), "'message_id' " + invalidInt + "3000000000"}},
      {"AlertDelayNegative", Res("agent_alert", "a", "  severity = 17\n  delay_between_responses = \"-5m\"\n"),
       {PlaceOf("agent_alert", "a"),
        "The specified '@delay_between_responses' is invalid (valid values are: 0..2147483647)."}},
      {"AlertDelayPastInt", Res("agent_alert", "a", "  severity = 17\n  delay_between_responses = \"1000000h\"\n"),
       {PlaceOf("agent_alert", "a"),
        "The specified '@delay_between_responses' is invalid (valid values are: 0..2147483647)."}},
      {"AlertOperatorsAMap", Res("agent_alert", "a", "  severity = 17\n  email_operators = { one = \"DBA\" }\n"),
       {PlaceOf("agent_alert", "a"), "a list is required, got object"}},
      {"OperatorNameWithPercent", Res("agent_operator", "ops%", "  email = \"ops@example.com\"\n"),
       {PlaceOf("agent_operator", "ops%"), "holds '%', which the Agent refuses in job and operator names"}},
      {"JobBlockNameWithPercent", "job \"100%\" {\n  enabled = true\n}\n",
       {"job::100% (" + kNode + ":1): ", "holds '%', which the Agent refuses in job and operator names"}},
      // The file itself.
      {"ForVersionsNamesNoRelease", Res("login", "v", "  tessaro_credential = \"ok-cred\"\n  for_versions = [\"2O22\"]\n"),
       {LineOf(3), "'2O22' names no release"}},
      {"TypeNothingHandles", Res("server_role", "r", "  name = \"r\"\n"),
       {"server_role::r (" + kNode + ":1): ", "invalid resource type: server_role"}},
      {"NulInALabel", Res("login", std::string("a\0b", 3), "  tessaro_credential = \"ok-cred\"\n"),
       {"resource (" + kNode + ":1): ", "label 2 holds a NUL character"}},
  };
}

// The simulator as the one target, with the credential the logins take.
class ServerRulesTest : public RefusalTableTest {
 protected:
  // Both parameterized suites below derive from this class, so every refusal case and every twin
  // run against the same target prepared here.
  void Prepare() override { RefusalTarget(Connect::AsSa); }
};

// Combines the shared fixture with a ServerCase parameter; GetParam returns one entry of
// ServerCases.
class ServerRefusalTest : public ServerRulesTest, public ::testing::WithParamInterface<ServerCase> {};

// The assertions live in ExpectRefusedWithNothingSent: the case's texts must appear in the output,
// and no change may reach the journal.
TEST_P(ServerRefusalTest, NothingIsSentAfterAnEarlierValidChange) { ExpectRefusedWithNothingSent(GetParam()); }

// Each generated test is named after info.param.name, so names must stay unique and contain only
// letters, digits and underscores, as GoogleTest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(WhatEveryServerRefuses, ServerRefusalTest, ::testing::ValuesIn(ServerCases()),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return info.param.name; });

// The valid twins: each applies, and a second test shows nothing to change.
std::vector<ValidTwin> Twins() {
  // Each twin is the accepted counterpart of a refusal: a 16-byte sid, policy off with no
  // expiration, a grant to an ordinary user whose login and user are created in the same text, a
  // grant to public, known releases, an alert with a severity, a linked server not named as the
  // instance with connect_timeout at the range's lower bound 0, and the drop of a non-fixed role.
  return {
      {"SIDOfSixteenBytes", sqlLogin("sid16", "  sid = \"" + kSixteenBytes + "\"\n")},
      {"PolicyOffWithoutExpiration", sqlLogin("pol", "  check_policy = false\n")},
      {"GrantToAnOrdinaryUser",
       sqlLogin("ok_u", "") + Res("database_user", "ok_u", "  database = \"Sales\"\n  user = \"ok_u\"\n") +
           Res("database_permission", "p", "  database = \"Sales\"\n  user = \"ok_u\"\n  permission = \"SELECT\"\n")},
      {"GrantToPublic", Res("server_permission", "p", "  login = \"public\"\n  permission = \"VIEW ANY DATABASE\"\n")},
      {"ForVersionsOfAKnownRelease",
       Res("login", "v", "  tessaro_credential = \"ok-cred\"\n  for_versions = [\"2022\", \"2019\"]\n")},
      {"AlertOfASeverity", Res("agent_alert", "a", "  severity = 17\n  delay_between_responses = \"5m\"\n")},
      {"LinkedServerOfAnotherName", Res("linked_server", "REMOTE9", "  provider = \"MSOLEDBSQL\"\n  data_source = \"h9\"\n  connect_timeout = 0\n")},
      {"DropAnOrdinaryRole", Res("database_role", "r", "  database = \"Sales\"\n  role = \"reporting\"\n  ensure = \"absent\"\n")},
  };
}

// Same fixture as the refusal suite, parameterized by ValidTwin instead of ServerCase.
class ServerRefusalTwinTest : public ServerRulesTest, public ::testing::WithParamInterface<ValidTwin> {};

// ExpectAppliesAndThenNothing applies the twin and then checks that a second test run reports
// nothing left to change.
TEST_P(ServerRefusalTwinTest, AppliesAndASecondTestShowsNothing) { ExpectAppliesAndThenNothing(GetParam()); }

// Named from info.param.name like the refusal suite, so twin names must also be unique among
// themselves.
INSTANTIATE_TEST_SUITE_P(ValidTwins, ServerRefusalTwinTest, ::testing::ValuesIn(Twins()),
                         [](const ::testing::TestParamInfo<ValidTwin>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaro::e2e
