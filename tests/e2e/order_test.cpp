// References that only a later resource of the run satisfies, or that an
// earlier one drops, each placed after a valid change of an earlier
// resource: apply would fail at the resource on every run. Test and apply
// --confirm alike refuse the target naming both places and what fixes the
// order, and the journal holds no change. The valid twins (the same
// reference with depends_on, or in file order) apply, and a second test
// finds nothing left to change.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "e2e/e2e_fixture.h"

namespace tessaro::e2e::order {
namespace {

// The node file every case writes; At gives a block's place in it by line, counted from 1 in the
// text the case builds.
const std::string kNode = "nodes/SIMHOST.hcl";
// Written to defaults.hcl for every case by Prepare, so each run holds this valid change besides
// the node file's resources, and a refused run must send not even it.
const std::string kEarlierChange = "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n";

std::string Res(const std::string& type, const std::string& id, const std::string& body) {
  return base::Sprintf("resource \"%s\" \"%s\" {\n%s}\n", type, id, body);
}

// A resource that follows urn.
std::string After(const std::string& urn) { return "  depends_on = [\"" + urn + "\"]\n"; }

// The place of a block of the node file that starts at line n.
std::string At(const std::string& name, int line) { return base::Sprintf("%s (%s:%d)", name, kNode, line); }

// One case: the faulty node file with the texts its refusal must show, and the valid twin that
// must apply. The later fields default to empty, so most cases give only the first four.
struct OrderCase {
  std::string name;
  std::string bad;                // the node file
  // Each text must appear in the output of test and of apply --confirm alike, e.g. the faulty
  // block's place and the depends_on that fixes it.
  std::vector<std::string> want;  // texts the output of both runs holds
  std::string good;               // its valid twin
  // Set in the server's state before the case runs; empty keeps the server's own.
  std::string collation = {};     // the instance's, when not the default
  // Tag files both runs have, and the target's tags for the fault and its twin.
  std::vector<std::pair<std::string, std::string>> tagFiles = {};
  // HCL lists put in the target as its tags; in the tag case only their order differs between
  // fault and twin. Empty leaves the target Prepare wrote.
  std::string badTags = {}, goodTags = {};
  // What the server holds besides the default state, for both runs.
  std::function<void(sim::State&)> seed = {};
};

// gtest prints a case through this overload, by its name only.
void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// The helpers below take an extra text put at the end of the body: empty in the fault, After(...)
// in the twin, so the two files often differ only by one depends_on line.
std::vector<OrderCase> OrderCases() {
  // Its credential ok-cred is the one Prepare passes to Vault.
  const std::string login = Res("login", "ghost", "  tessaro_credential = \"ok-cred\"\n");
  auto user = [](const std::string& extra) {
    return Res("database_user", "ghost", "  database = \"Sales\"\n  user = \"ghost\"\n" + extra);
  };
  // Two lines, as it has no body.
  const std::string job = Res("agent_job", "nightly", "");
  auto step = [](const std::string& extra) {
    return Res("agent_job_step", "n-1", "  job = \"nightly\"\n  step_id = 1\n  step = \"one\"\n" + extra);
  };
  // Step id of the job nightly, named step<id>.
  auto stepOf = [](int id) {
    return Res("agent_job_step", base::Sprintf("n-%d", id),
               base::Sprintf("  job = \"nightly\"\n  step_id = %d\n  step = \"step%d\"\n", id, id));
  };
  // Three lines; the operator the alerts and the job block name.
  const std::string op = Res("agent_operator", "DBA", "  email = \"dba@example.com\"\n");
  auto alert = [](const std::string& extra) {
    return Res("agent_alert", "a", "  severity = 17\n  email_operators = [\"DBA\"]\n" + extra);
  };
  const std::string jobBlock = "job \"jb\" {\n  operator = \"DBA\"\n}\n";
  const std::string remote = Res("linked_server", "REMOTE1", "  provider = \"MSOLEDBSQL\"\n");
  auto linkedLogin = [](const std::string& extra) {
    return Res("linked_login", "l", "  server = \"REMOTE1\"\n  use_self = true\n" + extra);
  };
  const std::string loginBlock =
      "login \"bob\" {\n  tessaro_credential = \"ok-cred\"\n  database \"Sales\" {\n    roles = [\"reporting\"]\n  "
      "}\n}\n";
  // Four lines; role + loginBlock is the twin, the role first.
  const std::string role = Res("database_role", "reporting", "  database = \"Sales\"\n  role = \"reporting\"\n");
  auto jobNamed = [](const std::string& name) { return "job \"" + name + "\" {\n  enabled = true\n}\n"; };
  auto sqlLogin = [](const std::string& name, const std::string& disabled) {
    return Res("login", name, "  tessaro_credential = \"ok-cred\"\n  disabled = " + disabled + "\n");
  };
  auto blockStep = [](const std::string& name) {
    return "  step \"" + name + "\" {\n    command = \"SELECT 1\"\n  }\n";
  };
  auto blockSchedule = [](const std::string& name) {
    return "  schedule \"" + name + "\" {\n    frequency = \"daily\"\n  }\n";
  };
  const std::string dropped = "which agent_operator::DBA (" + kNode + ":1) drops before it";
  // Four lines without extra; the login and the role are put in as given, so a misspelt or
  // other-case role reaches the check as written.
  auto serverMember = [](const std::string& login, const std::string& role, const std::string& extra) {
    return Res("server_role_member", "m", "  login = \"" + login + "\"\n  role = \"" + role + "\"\n" + extra);
  };
  // Four lines without extra; the role's id and name are the same.
  auto salesRole = [](const std::string& name, const std::string& extra) {
    return Res("database_role", name, "  database = \"Sales\"\n  role = \"" + name + "\"\n" + extra);
  };
  auto roleMember = [](const std::string& role, const std::string& user, const std::string& extra) {
    return Res("database_role_member", "rm",
               "  database = \"Sales\"\n  role = \"" + role + "\"\n  user = \"" + user + "\"\n" + extra);
  };
  // Four lines; the grantee is put in as given, a login, a server role or a name found nowhere.
  auto serverPermission = [](const std::string& login) {
    return Res("server_permission", "p", "  login = \"" + login + "\"\n  permission = \"VIEW SERVER STATE\"\n");
  };
  auto dbPermission = [](const std::string& user, const std::string& extra) {
    return Res("database_permission", "p",
               "  database = \"Sales\"\n  user = \"" + user + "\"\n  permission = \"SHOWPLAN\"\n" + extra);
  };
  auto schemaPermission = [](const std::string& extra) {
    return Res("schema_permission", "p",
               "  database = \"Sales\"\n  schema = \"rpt\"\n  user = \"public\"\n  permission = \"SELECT\"\n" +
                   extra);
  };
  auto grantTo = [](const std::string& id, const std::string& user) {
    return Res("database_permission", id,
               "  database = \"Sales\"\n  user = \"" + user + "\"\n  permission = \"SHOWPLAN\"\n");
  };
  auto memberOf = [](const std::string& id, const std::string& user) {
    return Res("database_role_member", id,
               "  database = \"Sales\"\n  role = \"db_datareader\"\n  user = \"" + user + "\"\n");
  };
  // Three lines; the schema rpt the schema permission names.
  const std::string salesSchema = Res("schema", "rpt", "  database = \"Sales\"\n  schema = \"rpt\"\n");
  // Seven lines; an EXECUTE grant to public on an object of dbo named by object.
  auto objectPermission = [](const std::string& object) {
    return Res("object_permission", "p",
               "  database = \"Sales\"\n  schema = \"dbo\"\n  object = \"" + object +
                   "\"\n  user = \"public\"\n  permission = \"EXECUTE\"\n");
  };
  auto ownedJob = [](const std::string& owner) { return Res("agent_job", "nightly", "  owner = \"" + owner + "\"\n"); };
  const std::string fresh = Res("database", "Fresh", "");
  // A script whose test query gives its expected rows: it does not run, so
  // it creates nothing.
  const std::string idleScript = Res("sql_script", "noop",
                                     "  file = \"noop.sql\"\n  test_query = \"SELECT DB_NAME() AS [database_name], COUNT(*) AS "
                                     "[tables] FROM sys.objects WHERE [type] = 'U'\"\n  expected_rows = 1\n");
  return {
      {"UserBeforeItsLogin", user("") + login,
       {At("database_user::ghost", 1), "which only " + At("login::ghost", 5) + " creates, after it",
        "'ghost' is not a valid login", "depends_on = [\"/login/ghost\"]"},
       user(After("/login/ghost")) + login},
      {"StepBeforeItsJob", step("") + job,
       {At("agent_job_step::n-1", 1), "which only " + At("agent_job::nightly", 6) + " creates, after it",
        "depends_on = [\"/agent/job/nightly\"]"},
       step(After("/agent/job/nightly")) + job},
      {"AlertBeforeTheOperatorItEmails", alert("") + op,
       {At("agent_alert::a", 1), "which only " + At("agent_operator::DBA", 5) + " creates, after it",
        "The specified @operator_name ('DBA') does not exist.", "depends_on = [\"/agent/operator/dba\"]"},
       alert(After("/agent/operator/dba")) + op},
      {"JobBlockBeforeItsOperator", jobBlock + op,
       {At("job::jb", 1), "which only " + At("agent_operator::DBA", 4) + " creates, after it",
        "define it before this job block, which takes no depends_on"},
       op + jobBlock},
      {"LinkedLoginBeforeItsServer", linkedLogin("") + remote,
       {At("linked_login::l", 1), "which only " + At("linked_server::REMOTE1", 5) + " creates, after it",
        "does not exist. Use sp_helpserver", "depends_on = [\"/linked_server/remote1\"]"},
       linkedLogin(After("/linked_server/remote1")) + remote},
      {"LoginBlockRoleDefinedBelow", loginBlock + role,
       {"which only " + At("database_role::reporting", 7) + " creates, after it",
        "The role 'reporting' does not exist in the current database.",
        "define it before this login block, which takes no depends_on"},
       role + loginBlock},
      {"AlertOfAnOperatorDroppedBefore", Res("agent_operator", "DBA", "  ensure = \"absent\"\n") + alert(""),
       {At("agent_alert::a", 4), dropped},
       Res("agent_operator", "OLD", "  ensure = \"absent\"\n") + op + alert("")},
      {"JobOfAnOwnerOnTheServerDroppedBefore", Res("login", "app_reader", "  ensure = \"absent\"\n") + ownedJob("app_reader"),
       {At("agent_job::nightly", 4), "it names login 'app_reader', which " + At("login::app_reader", 1) + " drops before it",
        "The specified @owner_login_name ('app_reader') does not exist."},
       Res("login", "OLD", "  ensure = \"absent\"\n") + ownedJob("app_reader")},
      // A new job's steps count those before them in the run.
      {"StepTwoBeforeStepOneOfANewJob", job + stepOf(2) + stepOf(1),
       {At("agent_job_step::n-2", 3), "job 'nightly' has 0 steps when step 2 is added",
        "The specified '@step_id' is invalid (valid values are: 1..1)."},
       job + stepOf(1) + stepOf(2)},
      {"UserOfAnotherAccentOnAnAccentSensitiveServer",
       sqlLogin("josé", "false") + Res("database_user", "jose", "  database = \"Sales\"\n  user = \"jose\"\n"),
       {At("database_user::jose", 5), "neither on the server nor created", "'jose' is not a valid login"},
       sqlLogin("jose", "false") + Res("database_user", "jose", "  database = \"Sales\"\n  user = \"jose\"\n")},
      {"JobBlockWhoseOperatorALaterTagFileDefines", "",
       {"job::jb (tags/jobs.hcl:1)", "which only agent_operator::DBA (tags/ops.hcl:1) creates, after it",
        "define it before this job block, which takes no depends_on"},
       "", "", {{"tags/jobs.hcl", jobBlock}, {"tags/ops.hcl", op}}, "[\"jobs\", \"ops\"]", "[\"ops\", \"jobs\"]"},
      {"AlertAfterAScriptThatDoesNotRun", idleScript + alert(""),
       {At("agent_alert::a", 6),
        "which is neither on the server nor created by this configuration: apply would fail with The specified "
        "@operator_name ('DBA') does not exist."},
       idleScript + op + alert("")},
      // Names the server's collation makes one.
      {"JobBlocksStrasseAndStrasse", jobNamed("Straße") + jobNamed("Strasse"),
       {At("job::Strasse", 4), "job 'Strasse' is the job 'Straße' of " + At("job::Straße", 1),
        "the server's collation makes the two names one"},
       jobNamed("Straße") + jobNamed("Strand")},
      {"JobBlocksBeyondATrailingBlank", jobNamed("twin") + jobNamed("twin "),
       {At("job::twin ", 4), "job 'twin ' is the job 'twin' of " + At("job::twin", 1)},
       jobNamed("twin") + jobNamed("twins")},
      {"LoginsStrasseAndStrasse", sqlLogin("Straße", "true") + sqlLogin("Strasse", "false"),
       {At("login::Strasse", 5), "login 'Strasse' is the login 'Straße' of " + At("login::Straße", 1)},
       sqlLogin("josé", "true") + sqlLogin("jose", "false")},
      {"DatabasesOfOtherCaseOnACaseInsensitiveServer", Res("database", "Beta", "") + Res("database", "BETA", ""),
       {At("database::BETA", 3), "database 'BETA' is the database 'Beta' of " + At("database::Beta", 1)},
       Res("database", "Beta", "") + Res("database", "Gamma", "")},
      {"LoginsOfOtherAccentsOnAnAccentInsensitiveServer", sqlLogin("josé", "true") + sqlLogin("jose", "false"),
       {At("login::jose", 5), "login 'jose' is the login 'josé' of " + At("login::josé", 1)},
       sqlLogin("josé", "true") + sqlLogin("josh", "false"), "Latin1_General_100_CI_AI"},
      {"LoginsOfFullAndPlainWidthOnAServerBlindToWidth", sqlLogin("\uff21dmin", "true") + sqlLogin("Admin", "false"),
       {At("login::Admin", 5), "login 'Admin' is the login '\uff21dmin' of " + At("login::\uff21dmin", 1)},
       sqlLogin("\uff21dmin", "true") + sqlLogin("Admins", "false"), "Latin1_General_CI_AS"},
      {"LoginsOfHiraganaAndKatakanaOnAServerThatSeesWidth", sqlLogin("\u304b\u306a", "true") + sqlLogin("\u30ab\u30ca", "false"),
       {At("login::\u30ab\u30ca", 5), "login '\u30ab\u30ca' is the login '\u304b\u306a' of " + At("login::\u304b\u306a", 1)},
       sqlLogin("\uff21dmin", "true") + sqlLogin("Admin", "false"), "Latin1_General_100_CI_AS_WS"},
      {"LoginsOfHiraganaAndKatakanaOnAServerBlindToKana", sqlLogin("\u304b\u306a", "true") + sqlLogin("\u30ab\u30ca", "false"),
       {At("login::\u30ab\u30ca", 5), "login '\u30ab\u30ca' is the login '\u304b\u306a' of " + At("login::\u304b\u306a", 1)},
       sqlLogin("\u304b\u306a", "true") + sqlLogin("\u30ab\u30bf", "false")},
      {"LoginsOfHalfAndFullWidthKatakanaOnAServerThatSeesKana",
       sqlLogin("\uff76\uff85", "true") + sqlLogin("\u30ab\u30ca", "false"),
       {At("login::\u30ab\u30ca", 5), "login '\u30ab\u30ca' is the login '\uff76\uff85' of " + At("login::\uff76\uff85", 1)},
       sqlLogin("\u304b\u306a", "true") + sqlLogin("\u30ab\u30ca", "false"), "Japanese_XJIS_140_CI_AS_KS"},
      {"LoginsOfOtherAccentsOnACaseSensitiveAccentBlindServer", sqlLogin("Jos\u00e9", "true") + sqlLogin("Jose", "false"),
       {At("login::Jose", 5), "login 'Jose' is the login 'Jos\u00e9' of " + At("login::Jos\u00e9", 1)},
       sqlLogin("Jos\u00e9", "true") + sqlLogin("JOSE", "false"), "Latin1_General_100_CS_AI"},
      {"JobOfAnOwnerDroppedBeforeInAnotherSpelling",
       Res("login", "Stra\u00dfe", "  ensure = \"absent\"\n") + ownedJob("Strasse"),
       {At("agent_job::nightly", 4), "it names login 'Strasse', which " + At("login::Stra\u00dfe", 1) + " drops before it"},
       sqlLogin("Stra\u00dfe", "false") + ownedJob("Strasse")},
      {"StepsOfOneBlockBeyondATrailingBlank", "job \"jb\" {\n" + blockStep("load") + blockStep("load ") + "}\n",
       {At("job::jb", 1), "step 'load ' (" + kNode + ":5) is the step 'load' (" + kNode + ":2)"},
       "job \"jb\" {\n" + blockStep("load") + blockStep("loads") + "}\n"},
      {"SchedulesOfOneBlockBeyondATrailingBlank", "job \"jb\" {\n" + blockSchedule("nightly") + blockSchedule("nightly ") + "}\n",
       {At("job::jb", 1), "schedule 'nightly ' (" + kNode + ":5) is the schedule 'nightly' (" + kNode + ":2)"},
       "job \"jb\" {\n" + blockSchedule("nightly") + blockSchedule("weekly") + "}\n"},
      {"AJobOfABlockAndAStepResource", jobNamed("nightly") + step(After("/agent/job/nightly")),
       {At("agent_job_step::n-1", 4), "job 'nightly' is defined by " + At("job::nightly", 1) + ", a job block"},
       job + step(After("/agent/job/nightly"))},
      {"FixedServerRoleInOtherLettersOnACaseSensitiveServer", serverMember("app_reader", "SYSADMIN", ""),
       {At("server_role_member::m", 1), "it names server role 'SYSADMIN', which is neither on the server nor created",
        "Cannot alter the server role 'SYSADMIN', because it does not exist or you do not have permission."},
       serverMember("app_reader", "sysadmin", ""), "Latin1_General_CS_AS"},
      {"FixedDatabaseRoleInOtherLettersOnACaseSensitiveServer",
       salesRole("reporting", "") + roleMember("DB_Owner", "reporting", ""),
       {At("database_role_member::rm", 5), "it names database role 'DB_Owner', which is neither on the server",
        "The role 'DB_Owner' does not exist in the current database."},
       salesRole("reporting", "") + roleMember("db_owner", "reporting", ""), "Latin1_General_CS_AS"},
      {"PermissionsOfOtherCaseOnACaseInsensitiveServer",
       salesRole("reporting", "") + grantTo("p1", "reporting") + grantTo("p2", "REPORTING"),
       {At("database_permission::p2", 10),
        "key '/database/Sales/permission/grant/SHOWPLAN/REPORTING' is the key "
        "'/database/Sales/permission/grant/SHOWPLAN/reporting' of " + At("database_permission::p1", 5),
        "the server's collation makes the two one object, named twice"},
       salesRole("reporting", "") + grantTo("p1", "reporting") + grantTo("p2", "public")},
      {"MembershipsOfOtherCaseOnACaseInsensitiveServer",
       salesRole("reporting", "") + memberOf("m1", "reporting") + memberOf("m2", "Reporting"),
       {At("database_role_member::m2", 10), "is the key '/database/Sales/role/db_datareader/user/reporting' of " +
                                                At("database_role_member::m1", 5)},
       salesRole("reporting", "") + salesRole("auditing", "") + memberOf("m1", "reporting") +
           memberOf("m2", "auditing")},
      // Every other reference, once each.
      {"ServerRoleMisspelt", serverMember("app_reader", "sysadmn", ""),
       {At("server_role_member::m", 1), "it names server role 'sysadmn', which is neither on the server nor created",
        "Cannot alter the server role 'sysadmn', because it does not exist or you do not have permission."},
       serverMember("app_reader", "sysadmin", "")},
      {"ServerRoleNowhere", serverMember("app_reader", "no_such_role", ""),
       {At("server_role_member::m", 1), "Cannot alter the server role 'no_such_role', because it does not exist"},
       serverMember("app_reader", "auditors", ""), "", {}, "", "",
       [](sim::State& st) { st.doc()["server_roles"] = sim::Json::array({{{"name", "auditors"}}}); }},
      {"ServerRoleMemberBeforeItsLogin", serverMember("carol", "dbcreator", "") + sqlLogin("carol", "false"),
       {At("server_role_member::m", 1), "which only " + At("login::carol", 5) + " creates, after it",
        "'carol' is not a valid login or you do not have permission.", "depends_on = [\"/login/carol\"]"},
       serverMember("carol", "dbcreator", After("/login/carol")) + sqlLogin("carol", "false")},
      {"ServerRoleMemberOfAnotherAccentOnAnAccentSensitiveServer",
       sqlLogin("jos\u00e9", "false") + serverMember("jose", "dbcreator", ""),
       {At("server_role_member::m", 5), "it names login 'jose', which is neither on the server nor created",
        "'jose' is not a valid login"},
       sqlLogin("jose", "false") + serverMember("jose", "dbcreator", ""), "SQL_Latin1_General_CP1_CI_AS"},
      {"MembershipOfARoleNowhere", salesRole("reporting", "") + roleMember("no_such_role", "reporting", ""),
       {At("database_role_member::rm", 5), "it names database role 'no_such_role', which is neither on the server",
        "The role 'no_such_role' does not exist in the current database."},
       salesRole("reporting", "") + roleMember("db_datareader", "reporting", "")},
      {"MemberBeforeItsRole", roleMember("db_datareader", "reporting", "") + salesRole("reporting", ""),
       {At("database_role_member::rm", 1), "it names database principal 'reporting', which only " +
                                               At("database_role::reporting", 6) + " creates, after it",
        "User or role 'reporting' does not exist in this database.",
        "depends_on = [\"/database_role/db/sales/role/reporting\"]"},
       roleMember("db_datareader", "reporting", After("/database_role/db/sales/role/reporting")) +
           salesRole("reporting", "")},
      {"ServerPermissionOfAGranteeNowhere", serverPermission("nobody"),
       {At("server_permission::p", 1), "it names server principal 'nobody', which is neither on the server",
        "There is no such server principal 'nobody' or you do not have permission."},
       serverPermission("app_reader")},
      {"ServerPermissionOfAServerRoleMisspelt", serverPermission("auditor"),
       {At("server_permission::p", 1), "it names server principal 'auditor', which is neither on the server",
        "There is no such server principal 'auditor' or you do not have permission."},
       serverPermission("auditors"), "", {}, "", "",
       [](sim::State& st) { st.doc()["server_roles"] = sim::Json::array({{{"name", "auditors"}}}); }},
      {"DatabasePermissionBeforeItsGrantee", dbPermission("reporting", "") + salesRole("reporting", ""),
       {At("database_permission::p", 1), "which only " + At("database_role::reporting", 6) + " creates, after it",
        "Cannot find the user 'reporting', because it does not exist or you do not have permission."},
       dbPermission("reporting", After("/database_role/db/sales/role/reporting")) + salesRole("reporting", "")},
      {"SchemaPermissionBeforeItsSchema", schemaPermission("") + salesSchema,
       {At("schema_permission::p", 1), "it names schema 'rpt', which only " + At("schema::rpt", 7) + " creates",
        "Cannot find the schema 'rpt', because it does not exist", "depends_on = [\"/database_schema/db/sales/schema/rpt\"]"},
       schemaPermission(After("/database_schema/db/sales/schema/rpt")) + salesSchema},
      {"ObjectPermissionOfAnObjectNowhere", objectPermission("usp_gone"),
       {At("object_permission::p", 1), "it names object 'usp_gone', which is neither on the server",
        "Cannot find the object 'usp_gone', because it does not exist or you do not have permission."},
       objectPermission("usp_run")},
      {"RoleBeforeItsOwner", salesRole("r", "  owner = \"boss\"\n") + salesRole("boss", ""),
       {At("database_role::r", 1), "it names database principal 'boss', which only " + At("database_role::boss", 6) +
                                       " creates, after it",
        "Cannot find the user 'boss', because it does not exist"},
       salesRole("r", "  owner = \"boss\"\n" + After("/database_role/db/sales/role/boss")) + salesRole("boss", "")},
      {"JobOfAnOwnerDroppedBefore", Res("login", "carol", "  ensure = \"absent\"\n") + ownedJob("carol"),
       {At("agent_job::nightly", 4), "it names login 'carol', which " + At("login::carol", 1) + " drops before it",
        "The specified @owner_login_name ('carol') does not exist."},
       sqlLogin("carol", "false") + ownedJob("carol")},
      {"StepBeforeItsDatabase", job + step("  database = \"Fresh\"\n") + fresh,
       {At("agent_job_step::n-1", 3), "it names database 'Fresh', which only " + At("database::Fresh", 9) + " creates",
        "The specified @database_name ('Fresh') does not exist.", "depends_on = [\"/database/fresh\"]"},
       job + step("  database = \"Fresh\"\n" + After("/database/fresh")) + fresh},
      {"AlertBeforeItsJob", Res("agent_alert", "a", "  severity = 17\n  job_name = \"nightly\"\n") + job,
       {At("agent_alert::a", 1), "it names job 'nightly', which only " + At("agent_job::nightly", 5) + " creates",
        "The specified @job_name ('nightly') does not exist.", "depends_on = [\"/agent/job/nightly\"]"},
       // An alert runs only a job with steps.
       job + step("") + Res("agent_alert", "a", "  severity = 17\n  job_name = \"nightly\"\n")},
      {"LinkedLoginOfALocalLoginNowhere", remote + linkedLogin("  login = \"nobody\"\n"),
       {At("linked_login::l", 4), "it names login 'nobody', which is neither on the server",
        "'nobody' is not a valid login or you do not have permission."},
       remote + linkedLogin("  login = \"app_reader\"\n")},
  };
}

// The fixture every order case runs in: one target, the earlier change, and the files its
// resources refer to.
class OrderTest : public TableTest {
 protected:
  // Writes the files every case shares: the credential ok-cred the logins name, the target sim,
  // the earlier change, and scripts/noop.sql, the file each sql_script resource here names.
  void Prepare() override {
    Vault("ok-cred", "", "Ok-Pa55word-1");
    Config("targets.hcl", Target("sim"));
    Config("defaults.hcl", kEarlierChange);
    Config("scripts/noop.sql", "SELECT 1;\n");
  }
};

// A script that runs (its test query gives other rows than expected) may
// create the operator the alerts after it name: they are left to the
// server with a warning. The test query is sent once in the pass, by the
// check before sending; the handler takes its count.
TEST_F(OrderTest, AScriptThatRunsIsAskedOncePerPass) {
  // The script's test query; counting the sent texts that hold it shows how often it was asked.
  const std::string query = "SELECT 1 FROM sys.tables WHERE name = 'audit'";
  // Alerts of different severity, both emailing DBA, which no resource of the file creates.
  auto alert = [](const std::string& id, int severity) {
    return Res("agent_alert", id, base::Sprintf("  severity = %d\n  email_operators = [\"DBA\"]\n", severity));
  };
  // Unlike idleScript this script has no expected_rows, and the two alerts after it both depend on
  // what it may create.
  Config(kNode, Res("sql_script", "mk", "  file = \"noop.sql\"\n  test_query = \"" + query + "\"\n") +
                    alert("a", 17) + alert("b", 18));
  // Only test runs, so the count below covers one pass.
  Outcome o = Run({"test"});
  // The alert's missing operator is not refused but left to the script before it.
  EXPECT_NE(o.out.find("left to sql_script::mk (" + kNode + ":1), which runs before it and may create it"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("SQL Script: 'noop.sql' SHOULD RUN"), std::string::npos) << o.out;
  std::size_t asked = 0;
  // Each sent text holding the query adds 1 as a bool, so two alerts that both wait on the script
  // still give 1 when the query is asked once.
  for (const auto& text : Sent()) asked += text.find(query) != std::string::npos;
  EXPECT_EQ(asked, 1u);
}

// Runs each OrderCase with the shared files of OrderTest and the case's own server state.
class OrderRefusalTest : public OrderTest, public ::testing::WithParamInterface<OrderCase> {
 protected:
  // TableTest::SetUp runs first; after a fatal failure there the state is left alone. The
  // collation goes in before the seed, so a seed sees the case's collation.
  void SetUp() override {
    TableTest::SetUp();
    if (HasFatalFailure()) return;
    // An empty collation keeps the server's own.
    if (const std::string& collation = GetParam().collation; !collation.empty())
      server_->WithState([&](sim::State& st) { st.doc()["properties"]["collation"] = collation; });
    // The seed function goes to WithState as it is.
    if (GetParam().seed) server_->WithState(GetParam().seed);
  }
  // The case's tag files, and the target with tags (a list) when given.
  void Tagged(const OrderCase& c, const std::string& tags) {
    // Tag files are written first, for the fault and the twin alike.
    for (const auto& [file, text] : c.tagFiles) Config(file, text);
    // This replaces the targets.hcl Prepare wrote with one carrying the tags line; with empty tags
    // Prepare's target stays.
    if (!tags.empty()) Config("targets.hcl", Target("sim", 0, "  tags = " + tags + "\n"));
  }
};

// The fault must be refused with every text of want, the earlier change in defaults.hcl included
// in the run.
TEST_P(OrderRefusalTest, NothingIsSentAfterAnEarlierValidChange) {
  const OrderCase& c = GetParam();
  // In the tag case bad is empty, so the node file is empty and the fault comes only from the tags
  // listing jobs before ops.
  Tagged(c, c.badTags);
  Config(kNode, c.bad);
  // want holds the places and the fix both runs must print.
  ExpectRefusedBeforeAnyChange(c.want);
}

// The same target and files as the fault, with the twin in the node file.
TEST_P(OrderRefusalTest, TheTwinInOrderAppliesAndASecondTestShowsNothing) {
  const OrderCase& c = GetParam();
  // In the tag case the twin's tags list ops before jobs.
  Tagged(c, c.goodTags);
  Config(kNode, c.good);
  // The twin must apply, then leave nothing for a second test to change.
  ExpectAppliesAndSettles();
}

// Each instance is named after its case, e.g.
// ProcessingOrder/OrderRefusalTest.NothingIsSentAfterAnEarlierValidChange/StepBeforeItsJob; every
// case name keeps to letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(ProcessingOrder, OrderRefusalTest, ::testing::ValuesIn(OrderCases()),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaro::e2e::order
