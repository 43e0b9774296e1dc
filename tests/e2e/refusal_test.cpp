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

// The statements of the journal that change what the server stores.
std::vector<std::string> ChangeStatementsOf(sim::Server& server) {
  std::vector<std::string> out;
  for (const auto& e : server.journal().Entries())
    if (sim::test::IsChangeStatement(e)) out.push_back(e.text);
  return out;
}

// One configuration that can never be right and its valid twin. The bad
// block stands first in the node file of the simulator's computer; setup
// (resources the twin needs, valid in both) is in defaults.hcl, processed
// before it.
struct RefusalCase {
  std::string name;   // names the case in the test list
  std::string bad;    // the refused resource or block
  std::vector<std::string> want;  // texts the output of both runs holds
  std::string good;   // the same with valid values
  std::string setup = {};
};

// Cases print as their names in test failures.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const std::string kTableQuery =
    "SELECT DB_NAME() AS [database_name], COUNT(*) AS [tables] FROM sys.objects WHERE [type] = 'U'";

std::string Res(const std::string& type, const std::string& id, const std::string& body) {
  return base::Sprintf("resource \"%s\" \"%s\" {\n%s}\n", type, id, body);
}

const std::string kRefusedFile = "nodes/SIMHOST.hcl";

// The place of the refused resource as every message about it starts.
std::string At(const std::string& type, const std::string& id) {
  return base::Sprintf("%s::%s (%s:1): ", type, id, kRefusedFile);
}

// The start of a diagnostic about line n of the refused file.
std::string Ln(int n) { return base::Sprintf("%s:%d,", kRefusedFile, n); }

const std::string kLong129(129, 'p');
const std::string kLong101 = std::string(89, 'm') + "@example.com";
const std::string kLong513(513, 'n');

std::vector<RefusalCase> RefusalCases() {
  const std::string loginOK = Res("login", "ok_u", "  tessaro_credential = \"ok-cred\"\n") +
                              Res("database_user", "ok_u", "  database = \"Sales\"\n  user = \"ok_u\"\n");
  const std::string remote = Res("linked_server", "REMOTE1", "  provider = \"MSOLEDBSQL\"\n  data_source = \"h1\"\n");
  const std::string job = Res("agent_job", "ok_job", "");
  std::vector<RefusalCase> c = {
      // Server objects.
      {"ConfigurationType", Res("configuration", "cost threshold for parallelism", "  value = \"50\"\n"),
       {At("configuration", "cost threshold for parallelism"), "a whole number is required, got string"},
       Res("configuration", "cost threshold for parallelism", "  value = 50\n")},
      {"ConfigurationEnsure",
       Res("configuration", "cost threshold for parallelism", "  ensure = \"absent\"\n  value = 50\n"),
       {At("configuration", "cost threshold for parallelism"), "absent isn't supported for sys.configurations"},
       Res("configuration", "cost threshold for parallelism", "  ensure = \"alter\"\n  value = 50\n")},
      {"ConfigurationExpression", Res("configuration", "cost threshold for parallelism", "  value = var.nope\n"),
       {At("configuration", "cost threshold for parallelism"), "Variables not allowed"},
       Res("configuration", "cost threshold for parallelism", "  value = 40\n")},
      {"LoginType", Res("login", "bad", "  tessaro_credential = \"ok-cred\"\n  check_policy = \"yes\"\n"),
       {At("login", "bad"), "a bool is required, got string"},
       Res("login", "bad", "  tessaro_credential = \"ok-cred\"\n  check_policy = true\n")},
      {"LoginExpression", Res("login", "bad", "  tessaro_credential = \"ok-cred\"\n  name = var.nope\n"),
       {Ln(3), "Unknown variable"},
       Res("login", "bad", "  tessaro_credential = \"ok-cred\"\n  name = \"ok_var\"\n")},
      {"ServerRoleMemberType", Res("server_role_member", "bad", "  login = 5\n  role = \"dbcreator\"\n"),
       {Ln(2), "a string is required, got number"},
       Res("server_role_member", "bad", "  login = \"app_reader\"\n  role = \"dbcreator\"\n")},
      {"ServerRoleMemberExpression", Res("server_role_member", "bad", "  login = var.nope\n  role = \"dbcreator\"\n"),
       {Ln(2), "Unknown variable"},
       Res("server_role_member", "bad", "  login = \"app_reader\"\n  role = \"dbcreator\"\n")},
      {"ServerPermissionType", Res("server_permission", "bad", "  login = \"app_reader\"\n  permission = true\n"),
       {Ln(3), "a string is required, got bool"},
       Res("server_permission", "bad", "  login = \"app_reader\"\n  permission = \"VIEW SERVER STATE\"\n")},
      {"ServerPermissionExpression",
       Res("server_permission", "bad", "  login = \"app_reader\"\n  permission = var.nope\n"),
       {Ln(3), "Unknown variable"},
       Res("server_permission", "bad", "  login = \"app_reader\"\n  permission = \"VIEW SERVER STATE\"\n")},
      {"LinkedServerType", Res("linked_server", "bad", "  provider = \"MSOLEDBSQL\"\n  rpc_out = \"yes\"\n"),
       {At("linked_server", "bad"), "a bool is required, got string"},
       Res("linked_server", "bad", "  provider = \"MSOLEDBSQL\"\n  rpc_out = true\n")},
      {"LinkedServerExpression", Res("linked_server", "bad", "  provider = var.nope\n"),
       {At("linked_server", "bad"), "Variables not allowed"}, Res("linked_server", "bad", "  provider = \"SQLNCLI\"\n")},
      {"LinkedServerTooLong", Res("linked_server", "bad", "  provider = \"" + kLong129 + "\"\n"),
       {At("linked_server", "bad"), "'provider' is longer than 128 characters, the most the server keeps"},
       Res("linked_server", "bad", "  provider = \"" + kLong129.substr(1) + "\"\n")},
      {"LinkedLoginType", Res("linked_login", "bad", "  server = \"REMOTE1\"\n  use_self = \"yes\"\n"),
       {At("linked_login", "bad"), "a bool is required, got string"},
       Res("linked_login", "bad", "  server = \"REMOTE1\"\n  use_self = true\n"), remote},
      {"LinkedLoginExpression", Res("linked_login", "bad", "  server = var.nope\n  use_self = true\n"),
       {Ln(2), "Unknown variable"},
       Res("linked_login", "bad", "  server = \"REMOTE1\"\n  use_self = true\n"), remote},
      // Databases and what lives in them.
      {"DatabaseType", Res("database", "bad", "  owner = [\"sa\"]\n"), {At("database", "bad"), "a string is required"},
       Res("database", "bad", "  owner = \"sa\"\n")},
      {"DatabaseOutsideSet", Res("database", "bad", "  recovery_model = \"FAST\"\n"),
       {At("database", "bad"), "database 'bad' recovery_model must be SIMPLE, FULL or BULK_LOGGED"},
       Res("database", "bad", "  recovery_model = \"full\"\n")},
      {"DatabaseExpression", Res("database", "bad", "  recovery_model = var.nope\n"),
       {At("database", "bad"), "Unknown variable"}, Res("database", "bad", "  recovery_model = v_model\n")},
      {"QueryStoreType", Res("query_store", "Sales", "  size_mb = \"100\"\n"),
       {At("query_store", "Sales"), "a whole number is required, got string"},
       Res("query_store", "Sales", "  size_mb = 100\n")},
      {"QueryStoreExpression", Res("query_store", "bad", "  database = var.nope\n  size_mb = 100\n"),
       {Ln(2), "Unknown variable"},
       Res("query_store", "bad", "  database = \"Sales\"\n  size_mb = 100\n")},
      {"DatabaseUserType", Res("database_user", "bad", "  database = \"Sales\"\n  user = 5\n"),
       {At("database_user", "bad"), "a string is required, got number"},
       Res("database_user", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n"),
       Res("login", "ok_u", "  tessaro_credential = \"ok-cred\"\n")},
      {"DatabaseUserExpression",
       Res("database_user", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  default_schema = var.nope\n"),
       {At("database_user", "bad"), "Unknown variable"},
       Res("database_user", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  default_schema = \"dbo\"\n"),
       Res("login", "ok_u", "  tessaro_credential = \"ok-cred\"\n")},
      {"DatabaseRoleType", Res("database_role", "bad", "  database = \"Sales\"\n  role = \"r\"\n  owner = 5\n"),
       {At("database_role", "bad"), "a string is required, got number"},
       Res("database_role", "bad", "  database = \"Sales\"\n  role = \"r\"\n  owner = \"dbo\"\n")},
      {"DatabaseRoleExpression", Res("database_role", "bad", "  database = \"Sales\"\n  role = var.nope\n"),
       {At("database_role", "bad"), "Unknown variable"},
       Res("database_role", "bad", "  database = \"Sales\"\n  role = v_role\n")},
      {"SchemaType", Res("schema", "bad", "  database = \"Sales\"\n  schema = false\n"),
       {At("schema", "bad"), "a string is required, got bool"},
       Res("schema", "bad", "  database = \"Sales\"\n  schema = \"staging\"\n")},
      {"SchemaExpression", Res("schema", "bad", "  database = var.nope\n  schema = \"staging\"\n"),
       {At("schema", "bad"), "Unknown variable"}, Res("schema", "bad", "  database = v_db\n  schema = \"staging\"\n")},
      {"RoleMemberType",
       Res("database_role_member", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  role = 5\n"),
       {At("database_role_member", "bad"), "a string is required, got number"},
       Res("database_role_member", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  role = \"db_datareader\"\n"),
       loginOK},
      {"RoleMemberExpression",
       Res("database_role_member", "bad", "  database = \"Sales\"\n  user = var.nope\n  role = \"db_datareader\"\n"),
       {At("database_role_member", "bad"), "Unknown variable"},
       Res("database_role_member", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  role = \"db_datareader\"\n"),
       loginOK},
      {"DatabasePermissionType",
       Res("database_permission", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  permission = 5\n"),
       {At("database_permission", "bad"), "a string is required, got number"},
       Res("database_permission", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  permission = \"SHOWPLAN\"\n"),
       loginOK},
      {"DatabasePermissionExpression",
       Res("database_permission", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  permission = var.nope\n"),
       {At("database_permission", "bad"), "Unknown variable"},
       Res("database_permission", "bad", "  database = \"Sales\"\n  user = \"ok_u\"\n  permission = \"SHOWPLAN\"\n"),
       loginOK},
      {"SchemaPermissionType",
       Res("schema_permission", "bad",
           "  database = \"Sales\"\n  schema = [\"dbo\"]\n  user = \"ok_u\"\n  permission = \"SELECT\"\n"),
       {At("schema_permission", "bad"), "a string is required"},
       Res("schema_permission", "bad",
           "  database = \"Sales\"\n  schema = \"dbo\"\n  user = \"ok_u\"\n  permission = \"SELECT\"\n"),
       loginOK},
      {"SchemaPermissionExpression",
       Res("schema_permission", "bad",
           "  database = \"Sales\"\n  schema = var.nope\n  user = \"ok_u\"\n  permission = \"SELECT\"\n"),
       {At("schema_permission", "bad"), "Unknown variable"},
       Res("schema_permission", "bad",
           "  database = \"Sales\"\n  schema = \"dbo\"\n  user = \"ok_u\"\n  permission = \"SELECT\"\n"),
       loginOK},
      {"ObjectPermissionType",
       Res("object_permission", "bad",
           "  database = \"Sales\"\n  schema = \"dbo\"\n  object = 7\n  user = \"ok_u\"\n  permission = \"EXEC\"\n"),
       {At("object_permission", "bad"), "a string is required, got number"},
       Res("object_permission", "bad",
           "  database = \"Sales\"\n  schema = \"dbo\"\n  object = \"usp_run\"\n  user = \"ok_u\"\n"
           "  permission = \"EXEC\"\n"),
       loginOK},
      {"ObjectPermissionExpression",
       Res("object_permission", "bad",
           "  database = \"Sales\"\n  schema = \"dbo\"\n  object = var.nope\n  user = \"ok_u\"\n"
           "  permission = \"EXEC\"\n"),
       {At("object_permission", "bad"), "Unknown variable"},
       Res("object_permission", "bad",
           "  database = \"Sales\"\n  schema = \"dbo\"\n  object = \"usp_run\"\n  user = \"ok_u\"\n"
           "  permission = \"EXEC\"\n"),
       loginOK},
      {"SQLScriptType",
       Res("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n  expected_rows = \"1\"\n"),
       {At("sql_script", "bad"), "a whole number is required, got string"},
       Res("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n  expected_rows = 1\n")},
      {"SQLScriptEnsure",
       Res("sql_script", "bad", "  ensure = \"alter\"\n  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n"),
       {At("sql_script", "bad"), "sql_script resources ensure must be 'present'"},
       Res("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n")},
      {"SQLScriptExpression", Res("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = var.nope\n"),
       {At("sql_script", "bad"), "Unknown variable"},
       Res("sql_script", "bad", "  file = \"ok.sql\"\n  test_query = \"" + kTableQuery + "\"\n")},
      // SQL Server Agent.
      {"AgentType", Res("agent", "history", "  max_history = \"5000\"\n"),
       {At("agent", "history"), "a whole number is required, got string"},
       Res("agent", "history", "  max_history = 5000\n")},
      {"AgentExpression", Res("agent", "history", "  max_history = var.nope\n"),
       {At("agent", "history"), "Variables not allowed"}, Res("agent", "history", "  max_history = 4000\n")},
      {"AgentJobType", Res("agent_job", "bad", "  enabled = \"yes\"\n"),
       {At("agent_job", "bad"), "a bool is required, got string"}, Res("agent_job", "bad", "  enabled = true\n")},
      {"AgentJobOutsideSet", Res("agent_job", "bad", "  notify_on = \"Always\"\n"),
       {At("agent_job", "bad"), "invalid notify level: always; want never, success, failure or completion"},
       Res("agent_job", "bad", "  notify_on = \"Failure\"\n")},
      {"AgentJobExpression", Res("agent_job", "bad", "  owner = var.nope\n"),
       {At("agent_job", "bad"), "Variables not allowed"}, Res("agent_job", "bad", "  owner = \"sa\"\n")},
      {"JobStepType",
       Res("agent_job_step", "bad", "  job = \"ok_job\"\n  step_id = \"1\"\n  step = \"one\"\n  command = \"SELECT 1\"\n"),
       {Ln(3), "a whole number is required, got string"},
       Res("agent_job_step", "bad", "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"SELECT 1\"\n"),
       job},
      {"JobStepOutsideSet",
       Res("agent_job_step", "bad",
           "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"SELECT 1\"\n"
           "  on_success = \"explode\"\n"),
       {At("agent_job_step", "bad"), "invalid on_success: 'explode'; want next, failure or success"},
       Res("agent_job_step", "bad",
           "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"SELECT 1\"\n"
           "  on_success = \"success\"\n"),
       job},
      {"JobStepSubsystemOutsideSet",
       Res("agent_job_step", "bad",
           "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"ls\"\n  subsystem = \"Bash\"\n"),
       {At("agent_job_step", "bad"), "invalid subsystem: 'Bash'; want TSQL, CmdExec, PowerShell"},
       Res("agent_job_step", "bad",
           "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"dir\"\n  subsystem = \"cmdexec\"\n"),
       job},
      {"JobStepExpression",
       Res("agent_job_step", "bad", "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = var.nope\n"),
       {At("agent_job_step", "bad"), "Variables not allowed"},
       Res("agent_job_step", "bad", "  job = \"ok_job\"\n  step_id = 1\n  step = \"one\"\n  command = \"SELECT 1\"\n"),
       job},
      {"JobScheduleType", Res("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"weekly\"\n  days = \"mon\"\n"),
       {At("agent_job_schedule", "bad"), "a list is required, got string"},
       Res("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"weekly\"\n  days = [\"mon\"]\n"), job},
      {"JobScheduleOutsideSet", Res("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"monthly\"\n"),
       {At("agent_job_schedule", "bad"), "unknown frequency: monthly; want once, daily, or weekly"},
       Res("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"daily\"\n"), job},
      {"JobScheduleExpression",
       Res("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"daily\"\n  start_time = var.nope\n"),
       {At("agent_job_schedule", "bad"), "Variables not allowed"},
       Res("agent_job_schedule", "bad", "  job = \"ok_job\"\n  frequency = \"daily\"\n  start_time = \"02:00:00\"\n"),
       job},
      {"AlertType", Res("agent_alert", "bad", "  severity = 17\n  enabled = \"yes\"\n"),
       {At("agent_alert", "bad"), "a bool is required, got string"},
       Res("agent_alert", "bad", "  severity = 17\n  enabled = true\n")},
      {"AlertExpression", Res("agent_alert", "bad", "  severity = var.nope\n"),
       {At("agent_alert", "bad"), "Unknown variable"}, Res("agent_alert", "bad", "  severity = v_severity\n")},
      {"AlertTooLong", Res("agent_alert", "bad", "  severity = 17\n  notification_message = \"" + kLong513 + "\"\n"),
       {At("agent_alert", "bad"), "notification_message must be 512 characters or less"},
       Res("agent_alert", "bad", "  severity = 17\n  notification_message = \"" + kLong513.substr(1) + "\"\n")},
      {"OperatorType", Res("agent_operator", "DBA", "  email = 5\n"),
       {At("agent_operator", "DBA"), "a string is required, got number"},
       Res("agent_operator", "DBA", "  email = \"dba@example.com\"\n")},
      {"OperatorExpression", Res("agent_operator", "DBA", "  email = var.nope\n"),
       {At("agent_operator", "DBA"), "Variables not allowed"},
       Res("agent_operator", "DBA", "  email = \"dba@example.com\"\n")},
      {"OperatorTooLong", Res("agent_operator", "DBA", "  email = \"" + kLong101 + "\"\n"),
       {At("agent_operator", "DBA"), "'email' is longer than 100 characters, the most the server keeps"},
       Res("agent_operator", "DBA", "  email = \"" + kLong101.substr(1) + "\"\n")},
      // Composite blocks: the resources they make are checked like the
      // others; what they read themselves is refused when the file is read.
      {"LoginBlockType", "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  disabled = \"no\"\n}\n",
       {Ln(3)}, "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  disabled = false\n}\n"},
      {"LoginBlockExpression", "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  sid = var.nope\n}\n",
       {Ln(3), "Unknown variable"}, "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n}\n"},
      {"LoginBlockDatabaseType",
       "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  database \"Sales\" {\n    roles = \"db_datareader\"\n"
       "  }\n}\n",
       {Ln(4)},
       "login \"ok_lb\" {\n  tessaro_credential = \"ok-cred\"\n  database \"Sales\" {\n    roles = [\"db_datareader\"]\n"
       "  }\n}\n"},
      {"UserDatabasesType", "user_databases {\n  include = [\"Sales\"]\n  resource \"schema\" \"ud\" {\n    schema = 5\n  }\n}\n",
       {"schema::schema-Sales-ud (" + kRefusedFile + ":3): ", "a string is required, got number"},
       "user_databases {\n  include = [\"Sales\"]\n  resource \"schema\" \"ud\" {\n    schema = \"ud\"\n  }\n}\n"},
      {"UserDatabasesExpression", "user_databases {\n  include = var.nope\n}\n", {Ln(2), "Unknown variable"},
       "user_databases {\n  include = [\"Sales\"]\n}\n"},
      {"SQLLoginsType", "sql_logins {\n  is_policy_checked = \"yes\"\n}\n", {Ln(2)},
       "sql_logins {\n  is_policy_checked = true\n}\n"},
      {"JobBlockType", "job \"jb\" {\n  enabled = \"no\"\n}\n", {Ln(2)}, "job \"jb\" {\n  enabled = false\n}\n"},
      {"JobBlockOutsideSet", "job \"jb\" {\n  step \"one\" {\n    command = \"SELECT 1\"\n    on_success = \"explode\"\n  }\n}\n",
       {"meta::job_jb (" + kRefusedFile + ":1): step 'one': invalid on_success: 'explode'; want next, failure or success"},
       "job \"jb\" {\n  step \"one\" {\n    command = \"SELECT 1\"\n    on_success = \"success\"\n  }\n}\n"},
      {"JobBlockExpression", "job \"jb\" {\n  owner = var.nope\n}\n", {Ln(2), "Unknown variable"},
       "job \"jb\" {\n  owner = \"sa\"\n}\n"},
      {"JobBlockTooLong", "job \"jb\" {\n  description = \"" + kLong513 + "\"\n}\n",
       {"meta::job_jb (" + kRefusedFile + ":1): 'description' is longer than 512 characters, the most the server keeps"},
       "job \"jb\" {\n  description = \"" + kLong513.substr(1) + "\"\n}\n"},
  };
  return c;
}

// The variables the valid twins use; var.nope (like any reference to var)
// is never defined.
const char kRefusalVariables[] =
    "variable \"v_model\" {\n  value = \"SIMPLE\"\n}\n"
    "variable \"v_db\" {\n  value = \"Sales\"\n}\nvariable \"v_role\" {\n  value = \"reporting\"\n}\n"
    "variable \"v_severity\" {\n  value = 16\n}\n";

class RefusalTest : public E2ETest, public ::testing::WithParamInterface<RefusalCase> {
 protected:
  void SetUp() override {
    E2ETest::SetUp();
    Vault("ok-cred", "", "Ok-Pa55word-1");
    // The object an object permission is granted on, and the Agent's
    // properties.
    auto agent = sim::State::Load(sim::test::SourcePath("tests/sim/states/agent.json"));
    ASSERT_TRUE(agent) << agent.error().Message();
    sim::Json properties = agent->doc()["agent"]["properties"];
    server_->WithState([&](sim::State& s) {
      s.doc()["agent"]["properties"] = properties;
      for (auto& db : s.doc()["databases"])
        if (db["name"] == "Sales")
          db["objects"] = {{{"name", "usp_run"}, {"schema", "dbo"}, {"type", "P"}, {"object_id", 2001}}};
    });
    Config("targets.hcl", Target("sim"));
    Config("scripts/ok.sql", "SELECT 1;\n");
  }
};

TEST_P(RefusalTest, NothingIsSentAndTheValidTwinApplies) {
  const RefusalCase& c = GetParam();
  Config("defaults.hcl", c.setup + kRefusalVariables);
  Config(kRefusedFile, c.bad);
  for (std::vector<std::string> args : {std::vector<std::string>{"test"}, {"apply", "--confirm"}}) {
    Outcome o = Run(args);
    EXPECT_EQ(o.status, 1) << args[0] << ":\n" << o.out;
    for (const auto& w : c.want) EXPECT_NE(o.out.find(w), std::string::npos) << args[0] << ": " << w << "\n" << o.out;
  }
  EXPECT_EQ(ChangeStatementsOf(*server_), std::vector<std::string>{});
  EXPECT_EQ(AuditText().find("\"cmd\":"), std::string::npos) << AuditText();

  Config(kRefusedFile, c.good);
  Outcome twin = Run({"apply", "--confirm"});
  EXPECT_EQ(twin.status, 0) << twin.out;
}

INSTANTIATE_TEST_SUITE_P(EveryType, RefusalTest, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tessaro::e2e
