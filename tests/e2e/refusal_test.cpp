// Configurations that no server could ever accept are refused before the
// first statement reaches the target: in the test pass and in an apply
// with --confirm (no test pass before it) alike, naming the file and line,
// with nothing changed on the server. The valid twin of each applies.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "base/format.h"
#include "e2e/e2e_fixture.h"

namespace tessaro::e2e {
namespace {

// One configuration that can never be right and its valid twin. The bad
// block stands first in the node file of the simulator's computer; setup
// (resources the twin needs, valid in both) is in defaults.hcl, processed
// before it.
struct RefusalCase {
  // It must also be unique within its table and a valid gtest name, since the naming lambda
  // returns it unchanged.
  std::string name;               // names the case in the test list
  std::string bad;                // the refused resource or block
  // Each text is looked for anywhere in the output. A case may give a single text, as
  // LoginBlockType does with RefusedLine(3) alone.
  std::vector<std::string> want;  // texts the output of both runs holds
  // Replaces bad in the node file after both refused runs. Its apply with --confirm must end with
  // status 0, which ties the refusal to the changed value rather than to setup.
  std::string good;               // the same with valid values
  // Goes into defaults.hcl ahead of kRefusalVariables and stays there for the twin. loginOK,
  // remote or job supply what a twin names, and earlier gives the processing and Agent reading
  // cases a valid change that comes first.
  std::string setup = {};
};

// Cases print as their names in test failures.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Used as test_query inside an HCL quoted string. It holds brackets and single quotes but no
// double quote, so it can sit between the escaped quotes without escaping of its own.
const std::string kTableQuery =
    "SELECT DB_NAME() AS [database_name], COUNT(*) AS [tables] FROM sys.objects WHERE [type] = 'U'";

std::string RefusalResource(const std::string& type, const std::string& id, const std::string& body) {
  return base::Sprintf("resource \"%s\" \"%s\" {\n%s}\n", type, id, body);
}

// The single node file that every case writes. RefusedAt, RefusedLine and the composite cases'
// literal places all name it.
const std::string kRefusedFile = "nodes/SIMHOST.hcl";

// The place of the refused resource as every message about it starts.
std::string RefusedAt(const std::string& type, const std::string& id) {
  // For type login and id bad this gives login::bad (nodes/SIMHOST.hcl:1): followed by a space.
  // That is the prefix of every message about the resource.
  return base::Sprintf("%s::%s (%s:1): ", type, id, kRefusedFile);
}

// The start of a diagnostic about line n of the refused file.
std::string RefusedLine(int n) { return base::Sprintf("%s:%d,", kRefusedFile, n); }

// One character over the 128 that LinkedServerTooLong's message names. The twin's substr(1) has
// exactly 128, so a value at the limit itself must apply.
const std::string kLong129(129, 'p');
// 89 m's plus the 12 characters of @example.com make 101, one over OperatorTooLong's limit of 100.
// The twin drops one m and so has exactly 100.
const std::string kLong101 = std::string(89, 'm') + "@example.com";
// 513 characters, one over the 512 of AlertTooLong and JobBlockTooLong. Their twins use substr(1),
// exactly 512.
const std::string kLong513(513, 'n');

std::vector<RefusalCase> RefusalCases() {
  // A login and a Sales user, both named ok_u, for the twins whose user is ok_u. The login stands
  // before the user in the same setup text.
  const std::string loginOK = RefusalResource("login", "ok_u", "  tessaro_credential = \"ok-cred\"\n") +
                              RefusalResource("database_user", "ok_u", "  database = \"Sales\"\n  user = \"ok_u\"\n");
  // Linked server REMOTE1, which the linked login twins name as their server.
  const std::string remote =
      RefusalResource("linked_server", "REMOTE1", "  provider = \"MSOLEDBSQL\"\n  data_source = \"h1\"\n");
  // An agent job ok_job with an empty body: the job that the step and schedule cases of this table
  // name.
  const std::string job = RefusalResource("agent_job", "ok_job", "");
  // A valid value for a server setting. It gives the three processing cases a change that precedes
  // their fault in defaults.hcl.
  const std::string earlier = RefusalResource("configuration", "cost threshold for parallelism", "  value = 45\n");
  std::vector<RefusalCase> c = {
      // Server objects.
      {"ConfigurationType",
       RefusalResource("configuration", "cost threshold for parallelism", "  value = \"50\"\n"),
       {RefusedAt("configuration", "cost threshold for parallelism"), "a whole number is required, got string"},
       RefusalResource("configuration", "cost threshold for parallelism", "  value = 50\n")},
      {"ConfigurationEnsure",
       RefusalResource("configuration", "cost threshold for parallelism", "  ensure = \"absent\"\n  value = 50\n"),
       {RefusedAt("configuration", "cost threshold for parallelism"), "absent isn't supported for sys.configurations"},
       RefusalResource("configuration", "cost threshold for parallelism", "  ensure = \"alter\"\n  value = 50\n")},
      {"ConfigurationExpression",
       RefusalResource("configuration", "cost threshold for parallelism", "  value = var.nope\n"),
       {RefusedAt("configuration", "cost threshold for parallelism"), "Variables not allowed"},
       RefusalResource("configuration", "cost threshold for parallelism", "  value = 40\n")},
      {"LoginType",
       RefusalResource("login", "bad", "  tessaro_credential = \"ok-cred\"\n  check_policy = \"yes\"\n"),
       {RefusedAt("login", "bad"), "a bool is required, got string"},
       RefusalResource("login", "bad", "  tessaro_credential = \"ok-cred\"\n  check_policy = true\n")},
      {"LoginExpression",
       RefusalResource("login", "bad", "  tessaro_credential = \"ok-cred\"\n  name = var.nope\n"),
       {RefusedLine(3), "Unknown variable"},
       RefusalResource("login", "bad", "  tessaro_credential = \"ok-cred\"\n  name = \"ok_var\"\n")},
      {"ServerRoleMemberType",
       RefusalResource("server_role_member", "bad", "  login = 5\n  role = \"dbcreator\"\n"),
       {RefusedLine(2), "a string is required, got number"},
       RefusalResource("server_role_member", "bad", "  login = \"app_reader\"\n  role = \"dbcreator\"\n")},
      {"ServerRoleMemberExpression",
       RefusalResource("server_role_member", "bad", "  login = var.nope\n  role = \"dbcreator\"\n"),
       {RefusedLine(2), "Unknown variable"},
       RefusalResource("server_role_member", "bad", "  login = \"app_reader\"\n  role = \"dbcreator\"\n")},
      {"ServerPermissionType",
       RefusalResource("server_permission", "bad", "  login = \"app_reader\"\n  permission = true\n"),
       {RefusedLine(3), "a string is required, got bool"},
       RefusalResource("server_permission", "bad", "  login = \"app_reader\"\n  permission = \"VIEW SERVER STATE\"\n")},
      {"ServerPermissionExpression",
       RefusalResource("server_permission", "bad", "  login = \"app_reader\"\n  permission = var.nope\n"),
       {RefusedLine(3), "Unknown variable"},
       RefusalResource("server_permission", "bad", "  login = \"app_reader\"\n  permission = \"VIEW SERVER STATE\"\n")},
      {"LinkedServerType",
       RefusalResource("linked_server", "bad", "  provider = \"MSOLEDBSQL\"\n  rpc_out = \"yes\"\n"),
       {RefusedAt("linked_server", "bad"), "a bool is required, got string"},
       RefusalResource("linked_server", "bad", "  provider = \"MSOLEDBSQL\"\n  rpc_out = true\n")},
      {"LinkedServerExpression",
       RefusalResource("linked_server", "bad", "  provider = var.nope\n"),
       {RefusedAt("linked_server", "bad"), "Variables not allowed"},
       RefusalResource("linked_server", "bad", "  provider = \"SQLNCLI\"\n")},
      {"LinkedServerTooLong",
       RefusalResource("linked_server", "bad", "  provider = \"" + kLong129 + "\"\n"),
       {RefusedAt("linked_server", "bad"), "'provider' is longer than 128 characters, the most the server keeps"},
       RefusalResource("linked_server", "bad", "  provider = \"" + kLong129.substr(1) + "\"\n")},
      {"LinkedLoginType",
       RefusalResource("linked_login", "bad", "  server = \"REMOTE1\"\n  use_self = \"yes\"\n"),
       {RefusedAt("linked_login", "bad"), "a bool is required, got string"},
       RefusalResource("linked_login", "bad", "  server = \"REMOTE1\"\n  use_self = true\n"),
       remote},
      {"LinkedLoginExpression",
       RefusalResource("linked_login", "bad", "  server = var.nope\n  use_self = true\n"),
       {RefusedLine(2), "Unknown variable"},
       RefusalResource("linked_login", "bad", "  server = \"REMOTE1\"\n  use_self = true\n"),
       remote},
      // Databases and what lives in them.
      {"DatabaseType",
       RefusalResource("database", "bad", "  owner = [\"sa\"]\n"),
       {RefusedAt("database", "bad"), "a string is required"},
       RefusalResource("database", "bad", "  owner = \"sa\"\n")},
      {"DatabaseOutsideSet",
       RefusalResource("database", "bad", "  recovery_model = \"FAST\"\n"),
       {RefusedAt("database", "bad"), "database 'bad' recovery_model must be SIMPLE, FULL or BULK_LOGGED"},
       RefusalResource("database", "bad", "  recovery_model = \"full\"\n")},
      {"DatabaseExpression",
       RefusalResource("database", "bad", "  recovery_model = var.nope\n"),
       {RefusedAt("database", "bad"), "Unknown variable"},
       RefusalResource("database", "bad", "  recovery_model = v_model\n")},
      {"QueryStoreType",
       RefusalResource("query_store", "Sales", "  size_mb = \"100\"\n"),
       {RefusedAt("query_store", "Sales"), "a whole number is required, got string"},
       RefusalResource("query_store", "Sales", "  size_mb = 100\n")},
      {"QueryStoreExpression",
       RefusalResource("query_store", "bad", "  database = var.nope\n  size_mb = 100\n"),
       {RefusedLine(2), "Unknown variable"},
       RefusalResource("query_store", "bad", "  database = \"Sales\"\n  size_mb = 100\n")},
      {"DatabaseUserType",
       RefusalResource("database_user", "bad", "  database = \"Sales\"\n  user = 5\n"),
       {RefusedAt("database_user", "bad"), "a string is required, got number"},
       RefusalResource("database_user", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n"),
       RefusalResource("login", "ok_u", "  tessaro_credential = \"ok-cred\"\n")},
      {"DatabaseUserExpression",
       RefusalResource("database_user", "bad",
                       "  database = \"Sales\"\n  user = \"ok_u\"\n  default_schema = var.nope\n"),
       {RefusedAt("database_user", "bad"), "Unknown variable"},
       RefusalResource("database_user", "bad",
                       "  database = \"Sales\"\n  user = \"ok_u\"\n  default_schema = \"dbo\"\n"),
       RefusalResource("login", "ok_u", "  tessaro_credential = \"ok-cred\"\n")},
      {"DatabaseRoleType",
       RefusalResource("database_role", "bad", "  database = \"Sales\"\n  role = \"r\"\n  owner = 5\n"),
       {RefusedAt("database_role", "bad"), "a string is required, got number"},
       RefusalResource("database_role", "bad", "  database = \"Sales\"\n  role = \"r\"\n  owner = \"dbo\"\n")},
      {"DatabaseRoleExpression",
       RefusalResource("database_role", "bad", "  database = \"Sales\"\n  role = var.nope\n"),
       {RefusedAt("database_role", "bad"), "Unknown variable"},
       RefusalResource("database_role", "bad", "  database = \"Sales\"\n  role = \"reporting\"\n")},
      {"SchemaType",
       RefusalResource("schema", "bad", "  database = \"Sales\"\n  schema = false\n"),
       {RefusedAt("schema", "bad"), "a string is required, got bool"},
       RefusalResource("schema", "bad", "  database = \"Sales\"\n  schema = \"staging\"\n")},
      {"SchemaExpression",
       RefusalResource("schema", "bad", "  database = var.nope\n  schema = \"staging\"\n"),
       {RefusedAt("schema", "bad"), "Unknown variable"},
       RefusalResource("schema", "bad", "  database = \"Sales\"\n  schema = \"staging\"\n")},
      {"RoleMemberType",
       RefusalResource("database_role_member", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  role = 5\n"),
       {RefusedAt("database_role_member", "bad"), "a string is required, got number"},
       RefusalResource("database_role_member", "bad",
                       "  database = \"Sales\"\n  user = \"ok_u\"\n  role = \"db_datareader\"\n"),
       loginOK},
      {"RoleMemberExpression",
       RefusalResource("database_role_member", "bad",
                       "  database = \"Sales\"\n  user = var.nope\n  role = \"db_datareader\"\n"),
       {RefusedAt("database_role_member", "bad"), "Unknown variable"},
       RefusalResource("database_role_member", "bad",
                       "  database = \"Sales\"\n  user = \"ok_u\"\n  role = \"db_datareader\"\n"),
       loginOK},
      {"DatabasePermissionType",
       RefusalResource("database_permission", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  permission = 5\n"),
       {RefusedAt("database_permission", "bad"), "a string is required, got number"},
       RefusalResource("database_permission", "bad",
                       "  database = \"Sales\"\n  user = \"ok_u\"\n  permission = \"SHOWPLAN\"\n"),
       loginOK},
      {"DatabasePermissionExpression",
       RefusalResource("database_permission", "bad",
                       "  database = \"Sales\"\n  user = \"ok_u\"\n  permission = var.nope\n"),
       {RefusedAt("database_permission", "bad"), "Unknown variable"},
       RefusalResource("database_permission", "bad",
                       "  database = \"Sales\"\n  user = \"ok_u\"\n  permission = \"SHOWPLAN\"\n"),
       loginOK},
      {"SchemaPermissionType",
       RefusalResource("schema_permission", "bad",
                       "  database = \"Sales\"\n  schema = [\"dbo\"]\n  user = \"ok_u\"\n  permission = \"SELECT\"\n"),
       {RefusedAt("schema_permission", "bad"), "a string is required"},
       RefusalResource("schema_permission", "bad",
                       "  database = \"Sales\"\n  schema = \"dbo\"\n  user = \"ok_u\"\n  permission = \"SELECT\"\n"),
       loginOK},
      {"SchemaPermissionExpression",
       RefusalResource("schema_permission", "bad",
                       "  database = \"Sales\"\n  schema = var.nope\n  user = \"ok_u\"\n  permission = \"SELECT\"\n"),
       {RefusedAt("schema_permission", "bad"), "Unknown variable"},
       RefusalResource("schema_permission", "bad",
                       "  database = \"Sales\"\n  schema = \"dbo\"\n  user = \"ok_u\"\n  permission = \"SELECT\"\n"),
       loginOK},
      {"ObjectPermissionType",
       RefusalResource(
           "object_permission", "bad",
           "  database = \"Sales\"\n  schema = \"dbo\"\n  object = 7\n  user = \"ok_u\"\n  permission = \"EXEC\"\n"),
       {RefusedAt("object_permission", "bad"), "a string is required, got number"},
       RefusalResource("object_permission", "bad",
                       "  database = \"Sales\"\n  schema = \"dbo\"\n  object = \"usp_run\"\n  user = \"ok_u\"\n"
                       "  permission = \"EXEC\"\n"),
       loginOK},
      {"ObjectPermissionExpression",
       RefusalResource("object_permission", "bad",
                       "  database = \"Sales\"\n  schema = \"dbo\"\n  object = var.nope\n  user = \"ok_u\"\n"
                       "  permission = \"EXEC\"\n"),
       {RefusedAt("object_permission", "bad"), "Unknown variable"},
       RefusalResource("object_permission", "bad",
                       "  database = \"Sales\"\n  schema = \"dbo\"\n  object = \"usp_run\"\n  user = \"ok_u\"\n"
                       "  permission = \"EXEC\"\n"),
       loginOK},
      {"SQLScriptType",
       RefusalResource("sql_script", "bad",
                       "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n  expected_rows = \"1\"\n"),
       {RefusedAt("sql_script", "bad"), "a whole number is required, got string"},
       RefusalResource("sql_script", "bad",
                       "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n  expected_rows = 1\n")},
      {"SQLScriptEnsure",
       RefusalResource("sql_script", "bad",
                       "  ensure = \"alter\"\n  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n"),
       {RefusedAt("sql_script", "bad"), "sql_script resources ensure must be 'present'"},
       RefusalResource("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n")},
      {"SQLScriptExpression",
       RefusalResource("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = var.nope\n"),
       {RefusedAt("sql_script", "bad"), "Unknown variable"},
       RefusalResource("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n")},
      // What processing would refuse, after a valid change of an earlier
      // resource: a script file that is missing or outside the scripts
      // folder, a credential that begins like a password hash but is not one.
      {"SQLScriptFileMissing",
       RefusalResource("sql_script", "bad", "  file = \"missing.sql\"\n  test_query = \"" + kTableQuery + "\"\n"),
       {RefusedAt("sql_script", "bad"), "file not found: ", "scripts/missing.sql"},
       RefusalResource("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n"), earlier},
      {"SQLScriptOutsideTheScriptsFolder",
       RefusalResource("sql_script", "bad", "  file = \"../targets.hcl\"\n  test_query = \"" + kTableQuery + "\"\n"),
       {RefusedAt("sql_script", "bad"), "script file outside the scripts folder: ../targets.hcl"},
       RefusalResource("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n"), earlier},
      {"LoginCredentialWithAMalformedHash", RefusalResource("login", "bad", "  tessaro_credential = \"bad-hash\"\n"),
       {RefusedAt("login", "bad"), "credential bad-hash: the password begins like a password hash but is not one"},
       RefusalResource("login", "bad", "  tessaro_credential = \"ok-cred\"\n"), earlier},
      // SQL Server Agent.
      {"AgentType",
       RefusalResource("agent", "history", "  max_history = \"5000\"\n"),
       {RefusedAt("agent", "history"), "a whole number is required, got string"},
       RefusalResource("agent", "history", "  max_history = 5000\n")},
      {"AgentExpression",
       RefusalResource("agent", "history", "  max_history = var.nope\n"),
       {RefusedAt("agent", "history"), "Variables not allowed"},
       RefusalResource("agent", "history", "  max_history = 4000\n")},
      {"AgentJobType",
       RefusalResource("agent_job", "bad", "  enabled = \"yes\"\n"),
       {RefusedAt("agent_job", "bad"), "a bool is required, got string"},
       RefusalResource("agent_job", "bad", "  enabled = true\n")},
      {"AgentJobOutsideSet",
       RefusalResource("agent_job", "bad", "  notify_on = \"Always\"\n"),
       {RefusedAt("agent_job", "bad"), "invalid notify level: always; want never, success, failure or completion"},
       RefusalResource("agent_job", "bad", "  notify_on = \"Failure\"\n")},
      {"AgentJobExpression",
       RefusalResource("agent_job", "bad", "  owner = var.nope\n"),
       {RefusedAt("agent_job", "bad"), "Variables not allowed"},
       RefusalResource("agent_job", "bad", "  owner = \"sa\"\n")},
      {"JobStepType",
       RefusalResource("agent_job_step", "bad",
                       "  job = \"ok_job\"\n  step_id = \"1\"\n  step = \"one\"\n  command = \"SELECT 1\"\n"),
       {RefusedLine(3), "a whole number is required, got string"},
       RefusalResource("agent_job_step", "bad",
                       "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"SELECT 1\"\n"),
       job},
      {"JobStepOutsideSet",
       RefusalResource("agent_job_step", "bad",
                       "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"SELECT 1\"\n"
                       "  on_success = \"explode\"\n"),
       {RefusedAt("agent_job_step", "bad"), "invalid on_success: 'explode'; want next, failure or success"},
       RefusalResource("agent_job_step", "bad",
                       "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"SELECT 1\"\n"
                       "  on_success = \"success\"\n"),
       job},
      {"JobStepSubsystemOutsideSet",
       RefusalResource(
           "agent_job_step", "bad",
           "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"ls\"\n  subsystem = \"Bash\"\n"),
       {RefusedAt("agent_job_step", "bad"), "invalid subsystem: 'Bash'; want TSQL, CmdExec, PowerShell"},
       RefusalResource(
           "agent_job_step", "bad",
           "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"dir\"\n  subsystem = \"cmdexec\"\n"),
       job},
      {"JobStepExpression",
       RefusalResource("agent_job_step", "bad",
                       "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = var.nope\n"),
       {RefusedAt("agent_job_step", "bad"), "Variables not allowed"},
       RefusalResource("agent_job_step", "bad",
                       "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"SELECT 1\"\n"),
       job},
      {"JobScheduleType",
       RefusalResource("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"weekly\"\n  days = \"mon\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "a list is required, got string"},
       RefusalResource("agent_job_schedule", "bad",
                       "  job = \"ok_job\"\n  frequency = \"weekly\"\n  days = [\"mon\"]\n"),
       job},
      {"JobScheduleOutsideSet",
       RefusalResource("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"monthly\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "unknown frequency: monthly; want once, daily, or weekly"},
       RefusalResource("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"daily\"\n"),
       job},
      {"JobScheduleExpression",
       RefusalResource("agent_job_schedule", "bad",
                       "  job = \"ok_job\"\n  frequency = \"daily\"\n  start_time = var.nope\n"),
       {RefusedAt("agent_job_schedule", "bad"), "Variables not allowed"},
       RefusalResource("agent_job_schedule", "bad",
                       "  job = \"ok_job\"\n  frequency = \"daily\"\n  start_time = \"02:00:00\"\n"),
       job},
      {"AlertType",
       RefusalResource("agent_alert", "bad", "  severity = 17\n  enabled = \"yes\"\n"),
       {RefusedAt("agent_alert", "bad"), "a bool is required, got string"},
       RefusalResource("agent_alert", "bad", "  severity = 17\n  enabled = true\n")},
      {"AlertExpression",
       RefusalResource("agent_alert", "bad", "  severity = var.nope\n"),
       {RefusedAt("agent_alert", "bad"), "Unknown variable"},
       RefusalResource("agent_alert", "bad", "  severity = v_severity\n")},
      {"AlertTooLong",
       RefusalResource("agent_alert", "bad", "  severity = 17\n  notification_message = \"" + kLong513 + "\"\n"),
       {RefusedAt("agent_alert", "bad"), "notification_message must be 512 characters or less"},
       RefusalResource("agent_alert", "bad",
                       "  severity = 17\n  notification_message = \"" + kLong513.substr(1) + "\"\n")},
      {"OperatorType",
       RefusalResource("agent_operator", "DBA", "  email = 5\n"),
       {RefusedAt("agent_operator", "DBA"), "a string is required, got number"},
       RefusalResource("agent_operator", "DBA", "  email = \"dba@example.com\"\n")},
      {"OperatorExpression",
       RefusalResource("agent_operator", "DBA", "  email = var.nope\n"),
       {RefusedAt("agent_operator", "DBA"), "Variables not allowed"},
       RefusalResource("agent_operator", "DBA", "  email = \"dba@example.com\"\n")},
      {"OperatorTooLong",
       RefusalResource("agent_operator", "DBA", "  email = \"" + kLong101 + "\"\n"),
       {RefusedAt("agent_operator", "DBA"), "'email' is longer than 100 characters, the most the server keeps"},
       RefusalResource("agent_operator", "DBA", "  email = \"" + kLong101.substr(1) + "\"\n")},
      // Composite blocks: the resources they make are checked like the
      // others; what they read themselves is refused when the file is read.
      {"LoginBlockType",
       "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  disabled = \"no\"\n}\n",
       {RefusedLine(3)},
       "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  disabled = false\n}\n"},
      {"LoginBlockExpression",
       "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  sid = var.nope\n}\n",
       {RefusedLine(3), "Unknown variable"},
       "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n}\n"},
      {"LoginBlockDatabaseType",
       "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  database \"Sales\" {\n    roles = \"db_datareader\"\n"
       "  }\n}\n",
       {RefusedLine(4)},
       "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  database \"Sales\" {\n    roles = "
       "[\"db_datareader\"]\n"
       "  }\n}\n"},
      {"UserDatabasesType",
       "user_databases {\n  include = [\"Sales\"]\n  resource \"schema\" \"ud\" {\n    schema = 5\n  }\n}\n",
       {"schema::schema-Sales-ud (" + kRefusedFile + ":3): ", "a string is required, got number"},
       "user_databases {\n  include = [\"Sales\"]\n  resource \"schema\" \"ud\" {\n    schema = \"ud\"\n  }\n}\n"},
      {"UserDatabasesWithoutADatabase",
       "user_databases {\n  include = [\"Nowhere\"]\n  resource \"schema\" \"ud\" {\n    schema = 5\n  }\n}\n",
       {"schema::ud (" + kRefusedFile + ":3): ", "a string is required, got number"},
       "user_databases {\n  include = [\"Nowhere\"]\n  resource \"schema\" \"ud\" {\n    schema = \"ud\"\n  }\n}\n"},
      {"UserDatabasesExpression",
       "user_databases {\n  include = var.nope\n}\n",
       {RefusedLine(2), "Unknown variable"},
       "user_databases {\n  include = [\"Sales\"]\n}\n"},
      {"SQLLoginsType",
       "sql_logins {\n  is_policy_checked = \"yes\"\n}\n",
       {RefusedLine(2)},
       "sql_logins {\n  is_policy_checked = true\n}\n"},
      {"JobBlockType",
       "job \"jb\" {\n  enabled = \"no\"\n}\n",
       {RefusedLine(2)},
       "job \"jb\" {\n  enabled = false\n}\n"},
      {"JobBlockOutsideSet",
       "job \"jb\" {\n  step \"one\" {\n    command = \"SELECT 1\"\n    on_success = \"explode\"\n  }\n}\n",
       {"job::jb (" + kRefusedFile +
        ":1): step 'one': invalid on_success: 'explode'; want next, failure or success"},
       "job \"jb\" {\n  step \"one\" {\n    command = \"SELECT 1\"\n    on_success = \"success\"\n  }\n}\n"},
      {"JobBlockExpression",
       "job \"jb\" {\n  owner = var.nope\n}\n",
       {RefusedLine(2), "Unknown variable"},
       "job \"jb\" {\n  owner = \"sa\"\n}\n"},
      {"JobBlockTooLong",
       "job \"jb\" {\n  description = \"" + kLong513 + "\"\n}\n",
       {"job::jb (" + kRefusedFile +
        ":1): 'description' is longer than 512 characters, the most the server keeps"},
       "job \"jb\" {\n  description = \"" + kLong513.substr(1) + "\"\n}\n"},
  };
  return c;
}

// The variables the valid twins use; var.nope (like any reference to var)
// is never defined. The twins are in a node file, read before the variables
// are known, so no twin names its resource by a variable.
const char kRefusalVariables[] =
    "variable \"v_model\" {\n  value = \"SIMPLE\"\n}\n"
    "variable \"v_severity\" {\n  value = 16\n}\n";

// Fixture shared by both tables of this file, EveryType and AgentReadings.
class RefusalTest : public TableTest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  // Prepares what the twins need: two vault credentials, Agent properties on the simulated server,
  // the target, and one script file.
  void Prepare() override {
    // ok-cred is the credential of every login twin and of loginOK.
    Vault("ok-cred", "", "Ok-Pa55word-1");
    // Stored under bad-hash for LoginCredentialWithAMalformedHash. That case's expected message
    // says this password begins like a password hash but is not one.
    Vault("bad-hash", "", "0x0200ABCDEF");
    // The Agent's properties (the demo's Sales already holds dbo.usp_run,
    // which an object permission is granted on).
    auto agent = sim::State::Load(sim::test::SourcePath("tests/sim/states/agent.json"));
    // On failure, the load's error message is printed with the assertion.
    ASSERT_TRUE(agent) << agent.error().Message();
    sim::Json properties = agent->doc()["agent"]["properties"];
    // Writes those properties into the running server's state, before any run of the test body
    // reads it.
    server_->WithState([&](sim::State& s) { s.doc()["agent"]["properties"] = properties; });
    Config("targets.hcl", Target("sim"));
    // Writes ok.sql under scripts so that every sql_script twin's file is found. missing.sql is
    // never written, and SQLScriptFileMissing expects the path scripts/missing.sql in its message.
    Config("scripts/ok.sql", "SELECT 1;\n");
  }
};

// For each case, both commands refuse with the expected texts and nothing reaches the server or
// the audit. Then the twin, put in place of the fault, applies.
TEST_P(RefusalTest, NothingIsSentAndTheValidTwinApplies) {
  const RefusalCase& c = GetParam();
  // setup comes first so that its resources, and any earlier change, precede the variables and the
  // node file.
  Config("defaults.hcl", c.setup + kRefusalVariables);
  Config(kRefusedFile, c.bad);
  // test runs first, then apply --confirm. The apply gets no test pass of its own here, so it must
  // refuse through its own check.
  for (std::vector<std::string> args : {std::vector<std::string>{"test"}, {"apply", "--confirm"}}) {
    Outcome o = Check(args);
    EXPECT_EQ(o.status, 1) << args[0] << ":\n" << o.out;
    // A miss reports the run, the missing text and the whole output.
    for (const auto& w : c.want) EXPECT_NE(o.out.find(w), std::string::npos) << args[0] << ": " << w << "\n" << o.out;
    ExpectEachPlaceOnce(o);
  }
  // Checked once after both runs: the server must have received no change statement at all.
  EXPECT_EQ(ChangeStatementsOf(*server_), std::vector<std::string>{});
  // The audit text must not contain a "cmd": key at all.
  EXPECT_EQ(AuditText().find("\"cmd\":"), std::string::npos) << AuditText();

  // defaults.hcl is left as it was, so the twin still finds setup and the variables.
  Config(kRefusedFile, c.good);
  // Only an apply is run for the twin, and only its status 0 is checked.
  Outcome twin = Run({"apply", "--confirm"});
  EXPECT_EQ(twin.status, 0) << twin.out;
}

// One test per case of RefusalCases, each named by its case under the EveryType prefix.
INSTANTIATE_TEST_SUITE_P(EveryType, RefusalTest, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The faults of the Agent resources that their readings find, each after a
// valid change of an earlier resource (a setting in defaults.hcl) that an
// apply without the check would have sent first.
std::vector<RefusalCase> AgentReadingCases() {
  // Same setting and value as in RefusalCases: a change that would be sent before the fault.
  const std::string earlier = RefusalResource("configuration", "cost threshold for parallelism", "  value = 45\n");
  // earlier plus the job ok_job, so schedule and step cases have both the earlier change and the
  // job they name.
  const std::string job = earlier + RefusalResource("agent_job", "ok_job", "");
  auto schedule = [](const std::string& body) {
    return RefusalResource("agent_job_schedule", "bad", "  job = \"ok_job\"\n" + body);
  };
  auto step = [](const std::string& body) {
    return RefusalResource("agent_job_step", "bad", "  job = \"ok_job\"\n  step = \"one\"\n" + body);
  };
  // Alert cases need no setup beyond earlier.
  auto alert = [](const std::string& body) { return RefusalResource("agent_alert", "bad", body); };
  auto jobBlock = [](const std::string& body) { return "job \"jb\" {\n" + body + "}\n"; };
  std::string emoji;
  // 300 copies make 1200 bytes, 300 code points and 600 UTF-16 units. 600 exceeds the limit of 512
  // while 300 does not, so MessageOf300Emoji is refused only if the length is counted in UTF-16
  // units. The twin's 256 copies make exactly 512 units.
  for (int i = 0; i < 300; ++i) emoji += "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units each
  // Each twin sits just inside the bound its fault crosses. An interval of 5s is refused and 10s
  // applies. max_history 3000000000 is refused and 2147483647, the largest 32-bit int, applies.
  // max_job_history 200 over max_history 100 is refused, but equal values of 200 apply. LongS and
  // DotlessI expect the non-ASCII letters to be refused while the uppercase ASCII twins apply.
  std::vector<RefusalCase> c = {
      {"UnknownAttribute", RefusalResource("agent_job", "bad", "  notfy_on = \"failure\"\n"),
       {RefusedAt("agent_job", "bad"), "invalid field(s): 'notfy_on'"},
       RefusalResource("agent_job", "bad", "  notify_on = \"failure\"\n"), earlier},
      {"OperatorWithoutEmail", RefusalResource("agent_operator", "DBA", ""),
       {RefusedAt("agent_operator", "DBA"), "'email' is missing or empty"},
       RefusalResource("agent_operator", "DBA", "  email = \"dba@example.com\"\n"), earlier},
      {"StartTime", schedule("  frequency = \"daily\"\n  start_time = \"25:00:00\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "invalid start time"},
       schedule("  frequency = \"daily\"\n  start_time = \"23:00:00\"\n"), job},
      {"EndTime", schedule("  frequency = \"daily\"\n  end_time = \"noon\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "invalid end time"},
       schedule("  frequency = \"daily\"\n  end_time = \"12:00:00\"\n"), job},
      {"EndDate", schedule("  frequency = \"daily\"\n  end_date = \"2024-13-45\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "invalid end date"},
       schedule("  frequency = \"daily\"\n  end_date = \"2024-12-31\"\n"), job},
      {"JobBlockDate", jobBlock("  schedule \"s\" {\n    frequency = \"daily\"\n    start_date = \"2024-02-30\"\n  }\n"),
       {"job::jb (" + kRefusedFile + ":1): schedule 's': invalid start date: "},
       jobBlock("  schedule \"s\" {\n    frequency = \"daily\"\n    start_date = \"2024-02-29\"\n  }\n"), earlier},
      {"Days", schedule("  frequency = \"weekly\"\n  days = [\"Funday\"]\n"),
       {RefusedAt("agent_job_schedule", "bad"), "invalid day: 'Funday'"},
       schedule("  frequency = \"weekly\"\n  days = [\"Friday\"]\n"), job},
      {"WeeklyWithoutDays", schedule("  frequency = \"weekly\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "weekly jobs must set the 'days' attribute"},
       schedule("  frequency = \"weekly\"\n  days = [\"mo\"]\n"), job},
      {"IntervalBelowTenSeconds", schedule("  frequency = \"daily\"\n  interval = \"5s\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "minimum subday interval is 10 seconds"},
       schedule("  frequency = \"daily\"\n  interval = \"10s\"\n"), job},
      {"IntervalUnit", schedule("  frequency = \"daily\"\n  interval = \"15x\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "invalid interval"},
       schedule("  frequency = \"daily\"\n  interval = \"15m\"\n"), job},
      {"Jitter", schedule("  frequency = \"daily\"\n  start_time = \"02:00:00\"\n  jitter = \"soon\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "invalid jitter"},
       schedule("  frequency = \"daily\"\n  start_time = \"02:00:00\"\n  jitter = \"1h\"\n"), job},
      {"JitterWithoutStartTime", schedule("  frequency = \"daily\"\n  jitter = \"1h\"\n"),
       {RefusedAt("agent_job_schedule", "bad"), "jitter needs start_time"},
       schedule("  frequency = \"daily\"\n  start_time = \"01:00:00\"\n  jitter = \"1h\"\n"), job},
      {"ResponseDelay", alert("  severity = 17\n  delay_between_responses = \"soon\"\n"),
       {RefusedAt("agent_alert", "bad")}, alert("  severity = 17\n  delay_between_responses = \"5m\"\n"), earlier},
      {"MessageAndSeverity", alert("  message_id = 50001\n  severity = 17\n"),
       {RefusedAt("agent_alert", "bad"), "alerts can't set message_id AND severity: bad"},
       alert("  message_id = 50001\n"), earlier},
      {"MessageOf300Emoji", alert("  severity = 17\n  notification_message = \"" + emoji + "\"\n"),
       {RefusedAt("agent_alert", "bad"), "notification_message must be 512 characters or less"},
       alert("  severity = 17\n  notification_message = \"" + emoji.substr(0, 256 * 4) + "\"\n"), earlier},
      {"MaxHistoryZero", RefusalResource("agent", "history", "  max_history = 0\n"),
       {RefusedAt("agent", "history"), "max_history must be -1 for unlimited or 1..2,147,483,647: 0"},
       RefusalResource("agent", "history", "  max_history = -1\n"), earlier},
      {"MaxHistoryAboveInt", RefusalResource("agent", "history", "  max_history = 3000000000\n"),
       {RefusedAt("agent", "history"), "max_history must be -1 for unlimited or 1..2,147,483,647: 3000000000"},
       RefusalResource("agent", "history", "  max_history = 2147483647\n"), earlier},
      {"MaxJobHistoryAboveMaxHistory",
       RefusalResource("agent", "history", "  max_history = 100\n  max_job_history = 200\n"),
       {RefusedAt("agent", "history"), "max_job_history must be 1..max_history (100): 200"},
       RefusalResource("agent", "history", "  max_history = 200\n  max_job_history = 200\n"), earlier},
      {"StepZero", step("  step_id = 0\n"), {RefusedAt("agent_job_step", "bad"), "step_id must be 1 or more: 0"},
       step("  step_id = 1\n"), job},
      {"RetryAttempts", step("  step_id = 1\n  retry_attempts = -1\n"),
       {RefusedAt("agent_job_step", "bad"), "The specified '@retry_attempts' is invalid (valid values are: 0..9999)."},
       step("  step_id = 1\n  retry_attempts = 3\n"), job},
      // Keyword sets fold ASCII letters only: U+017F (long s) and the
      // dotless i are not s and i.
      {"LongS", RefusalResource("agent_job", "bad", "  notify_on = \"\xC5\xBFuccess\"\n"),
       {RefusedAt("agent_job", "bad"), "invalid notify level: "},
       RefusalResource("agent_job", "bad", "  notify_on = \"SUCCESS\"\n"), earlier},
      {"DotlessI", RefusalResource("agent_job", "bad", "  notify_on = \"fa\xC4\xB1lure\"\n"),
       {RefusedAt("agent_job", "bad"), "invalid notify level: "},
       RefusalResource("agent_job", "bad", "  notify_on = \"FAILURE\"\n"), earlier},
      {"DotlessIInJobBlock", jobBlock("  notify_on = \"complet\xC4\xB1on\"\n"),
       {"job::jb (" + kRefusedFile + ":1): invalid notify level: "},
       jobBlock("  notify_on = \"Completion\"\n"), earlier},
  };
  return c;
}

// Runs RefusalTest on the Agent table as well. Names need only be unique within AgentReadings.
INSTANTIATE_TEST_SUITE_P(AgentReadings, RefusalTest, ::testing::ValuesIn(AgentReadingCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// The faults of one target, in several resources, come out together, each
// with its place; the target's error counts them. A valid resource before
// them is not applied either.
TEST_F(E2ETest, EveryFaultOfATargetIsReportedAndNothingIsSent) {
  // Stores ok-cred, the credential that login typo names.
  Vault("ok-cred", "", "Ok-Pa55word-1");
  Config("targets.hcl", Target("sim"));
  Config("defaults.hcl",
         "resource \"configuration\" \"cost threshold for parallelism\" {\n  value = 50\n}\n"
         "resource \"login\" \"typo\" {\n  tessaro_credential = \"ok-cred\"\n  check_policy = \"yes\"\n"
         "  disabled = \"no\"\n  default_database = true\n}\n"
         "resource \"database_user\" \"ghost\" {\n  database = \"Sales\"\n  user = \"ghost\"\n}\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"test"}, {"apply", "--confirm"}}) {
    // The same expectations hold for test and for apply --confirm.
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << o.out;
    // The three login lines are one text, so they must appear consecutively, in this order, with
    // CRLF endings. A column range starts at the attribute's first character and ends one past its
    // last: check_policy = "yes" is 20 characters from column 3, hence 3-23. The summary counts 2
    // resources and 4 faults: three in typo and one in ghost.
    for (const char* want :
         {"ERROR [sim] login::typo (defaults.hcl:4): defaults.hcl:6,3-23: a bool is required, got string\r\n"
          "ERROR [sim] login::typo (defaults.hcl:4): defaults.hcl:7,3-18: a bool is required, got string\r\n"
          "ERROR [sim] login::typo (defaults.hcl:4): defaults.hcl:8,3-26: a string is required, got bool\r\n",
          "ERROR [sim] database_user::ghost (defaults.hcl:10): user 'ghost' of database 'Sales' needs a login of its "
          "name, which is neither on the server nor created by this configuration: apply would fail with 'ghost' is "
          "not a valid login or you do not have permission.\r\n",
          "ERROR [sim] 2 resources (4 faults) can never be applied as written; nothing was sent\r\n"})
      EXPECT_NE(o.out.find(want), std::string::npos) << args[0] << ": " << want << "\n" << o.out;
    // The valid setting before the faults must not be named in the output at all.
    EXPECT_EQ(o.out.find("cost threshold"), std::string::npos) << o.out;
  }
  // After both runs, no change statement reached the server and the audit text is empty.
  EXPECT_EQ(ChangeStatementsOf(*server_), std::vector<std::string>{});
  EXPECT_EQ(AuditText(), "");
}

}  // namespace
}  // namespace tessaro::e2e
