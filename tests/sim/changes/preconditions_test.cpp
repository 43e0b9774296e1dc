// What each statement requires of the instance, as the server's reference
// lists it: name spaces, what blocks a drop, special principals, bounds and
// the owners a securable may have. Each refused statement changes nothing;
// its valid twin is taken. And what the statements take with them.

#include <gtest/gtest.h>

#include "sim/changes/changes.h"

namespace tessaro::sim::test {
namespace {

using Preconditions = RefusalTable;

// The shared tail of the refusal for an owner of the wrong kind. Cases put the entity type in
// front of it where they match on the full text.
const std::string kNotOwner =
    "cannot be owned by a role, a group, an approle, or by principals mapped to certificates or asymmetric keys.";

TEST_F(Preconditions, Logins) {
  // A job owned by locked_out is added first, so dropping locked_out is refused for owning 1 job.
  sim_->WithState([](State& s) {
    s.Section("agent")["jobs"].push_back(Json{{"name", "nightly"}, {"owner", "locked_out"}, {"steps", Json::array()}});
  });
  // 129 characters is one over the 128-character limit in the message. substr(1) below gives
  // exactly 128, which is taken.
  const std::string password(129, 'p');
  // Each entry holds the statement, the database to run it in, the expected number and a fragment
  // of the message.
  RefuseAll({
      // Logins and server roles share one name space.
      {"CREATE LOGIN [SysAdmin] WITH PASSWORD=N'Pw#12345' ;", "master", 15025,
       "The server principal 'SysAdmin' already exists."},
      {"CREATE LOGIN [ops_role] WITH PASSWORD=N'Pw#12345' ;", "master", 15025, "'ops_role' already exists."},
      {"CREATE LOGIN [public] WITH PASSWORD=N'Pw#12345' ;", "master", 15025, "already exists"},
      {"CREATE LOGIN [SIMDOM\\x] WITH PASSWORD=N'Pw#12345' ;", "master", 50000, "contains invalid characters"},
      {"CREATE LOGIN [long] WITH PASSWORD=N'" + password + "' ;", "master", 15156, "128 characters"},
      {"ALTER LOGIN [SIMDOM\\Readers] DISABLE;", "master", 15151, "Cannot alter the login 'SIMDOM\\Readers'"},
      {"ALTER LOGIN [SIMDOM\\Readers] ENABLE;", "master", 15151, "Cannot alter the login"},
      // What keeps a login.
      {"DROP LOGIN [locked_out];", "master", 15170,
       "This login is the owner of 1 job(s). You must delete or reassign these jobs before the login can be dropped."},
      {"DROP LOGIN [app_reader];", "master", 15174, "Login 'app_reader' owns one or more database(s)."},
      {"DROP LOGIN [##MS_PolicyTsqlExecutionLogin##];", "master", 15405, "Cannot use the special principal"},
  });
  // Entries with number 0 and an empty message are expected to succeed. SIMDOM\dba may be disabled
  // even though SIMDOM\Readers may not be altered.
  TakeAll({
      {"CREATE LOGIN [long] WITH PASSWORD=N'" + password.substr(1) + "' ;", "master", 0, ""},
      {"ALTER LOGIN [SIMDOM\\dba] DISABLE;", "master", 0, ""},
      {"DROP LOGIN [cert_login];", "master", 0, ""},
  });
}

TEST_F(Preconditions, DatabaseOwnersAndNames) {
  // 124 characters is one over the 123 in the message. substr(1) gives 123, which is taken.
  const std::string name(124, 'd');
  RefuseAll({
      {"ALTER AUTHORIZATION ON DATABASE::[master] TO [locked_out];", "master", 15109,
       "Cannot change the owner of the master, model, tempdb or distribution database."},
      {"ALTER AUTHORIZATION ON DATABASE::[MODEL] TO [locked_out];", "master", 15109, "Cannot change the owner"},
      {"ALTER AUTHORIZATION ON DATABASE::[tempdb] TO [sa];", "master", 15109, "Cannot change the owner"},
      {"ALTER AUTHORIZATION ON DATABASE::[msdb] TO [sa];", "master", 15109, "Cannot change the owner"},
      {"ALTER AUTHORIZATION ON DATABASE::[NoLog] TO [ops_role];", "master", 15353, "An entity of type database " + kNotOwner},
      {"ALTER AUTHORIZATION ON DATABASE::[NoLog] TO [dbcreator];", "master", 15353, kNotOwner},
      {"ALTER AUTHORIZATION ON DATABASE::[NoLog] TO [SIMDOM\\Readers];", "master", 15353, kNotOwner},
      {"ALTER AUTHORIZATION ON DATABASE::[NoLog] TO [cert_login];", "master", 15353, kNotOwner},
      {"CREATE DATABASE [" + name + "];", "master", 50000, "longer than the 123 characters"},
      {"DROP DATABASE [Sales];", "master", 3709,
       "Cannot drop the database while the database snapshot 'Sales_snap' refers to it."},
      {"ALTER DATABASE [master] SET RECOVERY FULL;", "master", 5058, "Option 'RECOVERY' cannot be set in database"},
  });
  TakeAll({
      {"ALTER AUTHORIZATION ON DATABASE::[NoLog] TO [SIMDOM\\dba];", "master", 0, ""},
      {"CREATE DATABASE [" + name.substr(1) + "];", "master", 0, ""},
      {"DROP DATABASE [Sales_snap];", "master", 0, ""},
      {"DROP DATABASE [Sales];", "master", 0, ""},
  });
}

TEST_F(Preconditions, ServerRolesAndPermissions) {
  RefuseAll({
      {"ALTER SERVER ROLE [ops_role] ADD MEMBER [ops_role];", "master", 15413, "Cannot make a role a member of itself."},
      {"EXEC sp_addsrvrolemember @loginame='app_reader', @rolename='dbcreator';", "master", 50000,
       "is already a member of the server role 'dbcreator'"},
      {"EXEC sp_dropsrvrolemember @loginame='locked_out', @rolename='dbcreator';", "master", 50000,
       "is not a member"},
      {"ALTER SERVER ROLE [ops_role] DROP MEMBER [locked_out];", "master", 50000, "is not a member"},
      {"GRANT VIEW SERVER STATE TO [##MS_ServerStateReader##];", "master", 4617,
       "Cannot grant, deny or revoke permissions to or from special roles."},
      {"GRANT VIEW SERVER STATE TO [granter];", "master", 4625,
       "There is no such server principal 'granter' or you do not have permission."},
      {"REVOKE VIEW SERVER STATE FROM [locked_out];", "master", 50000, "which 'locked_out' does not hold"},
  });
  TakeAll({
      {"ALTER SERVER ROLE [ops_role] ADD MEMBER [locked_out];", "master", 0, ""},
      {"REVOKE VIEW SERVER STATE FROM [app_reader] CASCADE;", "master", 0, ""},
  });
}

TEST_F(Preconditions, DatabasePrincipals) {
  // inner, owned by no_schema and placed in reporting, sets up both the owned-role refusal for
  // no_schema and the membership cycle below.
  ASSERT_FALSE(Run("CREATE ROLE [inner] AUTHORIZATION [no_schema];", "Sales"));
  ASSERT_FALSE(Run("EXEC sp_addrolemember @rolename='reporting', @membername='inner';", "Sales"));
  RefuseAll({
      // Users and roles share one name space with sys and INFORMATION_SCHEMA.
      {"CREATE USER [sys];", "Sales", 15023, "User, group, or role 'sys' already exists in the current database."},
      {"CREATE ROLE [App_Reader] AUTHORIZATION [dbo];", "Sales", 15023, "already exists"},
      {"CREATE USER [cert_login] WITH DEFAULT_SCHEMA = [dbo];", "Sales", 15259, "DEFAULT_SCHEMA clause cannot be used"},
      // What keeps a user or a role.
      {"DROP USER [no_schema];", "Sales", 15421, "The database principal owns a database role and cannot be dropped."},
      {"DROP USER [granter];", "Sales", 15284, "has granted or denied permissions to objects in the database"},
      // Role members.
      {"EXEC sp_addrolemember @rolename='app_reader', @membername='granter';", "Sales", 15409,
       "'app_reader' is not a role."},
      {"EXEC sp_addrolemember @rolename='public', @membername='granter';", "Sales", 15081,
       "Membership of the public role cannot be changed."},
      {"EXEC sp_addrolemember @rolename='reporting', @membername='db_datareader';", "Sales", 50000,
       "fixed role 'db_datareader' cannot be made a member of a role."},
      {"EXEC sp_addrolemember @rolename='reporting', @membername='reporting';", "Sales", 15413,
       "Cannot make a role a member of itself."},
      {"EXEC sp_addrolemember @rolename='inner', @membername='reporting';", "Sales", 15413, "member of itself"},
      // Owners of schemas and roles.
      {"ALTER AUTHORIZATION ON SCHEMA::[dbo] TO [app_reader];", "Sales", 15151, "Cannot alter the schema 'dbo'"},
      {"ALTER AUTHORIZATION ON SCHEMA::[db_owner] TO [app_reader];", "Sales", 15151, "Cannot alter the schema"},
      {"ALTER AUTHORIZATION ON SCHEMA::[reports] TO [SIMDOM\\Readers];", "Sales", 15353,
       "An entity of type schema " + kNotOwner},
      {"ALTER AUTHORIZATION ON ROLE::[inner] TO [SIMDOM\\Readers];", "Sales", 15353, "An entity of type role"},
      // Grants to special roles.
      {"GRANT SELECT TO [db_datareader];", "Sales", 4617, "to or from special roles."},
      {"GRANT CONNECT TO [reporting];", "Sales", 4627,
       "Cannot grant, deny, or revoke the connect database permission to roles and application roles."},
      {"GRANT CREATE DATABASE TO [granter];", "Sales", 4619,
       "CREATE DATABASE permission can only be granted in the master database."},
      {"REVOKE CONNECT FROM [guest];", "master", 15182, "Cannot disable access to the guest user in master or tempdb."},
  });
  TakeAll({
      {"EXEC sp_addrolemember @rolename='inner', @membername='granter';", "Sales", 0, ""},
      {"GRANT CONNECT TO [no_schema];", "Sales", 0, ""},
      {"DROP USER [denied];", "Sales", 0, ""},
  });
}

class AgentPreconditions : public RefusalTable {
 protected:
  // Each test starts from agent.json instead of the default catalog.
  void SetUp() override { Start(LoadState("agent.json")); }
};

TEST_F(AgentPreconditions, StepsAlertsAndNotifications) {
  // Disabling alpha sets up the not-enabled operator case. Attaching undescribed to a server makes
  // its alert fail for having no steps rather than for having no server, unlike bare.
  ASSERT_FALSE(Run("EXEC msdb.dbo.sp_update_operator @name = N'alpha', @enabled = 0;", "msdb"));
  ASSERT_FALSE(Run("EXEC sp_add_jobserver @job_name=N'undescribed', @server_name = N'(local)'", "msdb"));
  // The shared start of each step statement; each case appends a subsystem and maybe a proxy.
  // Without EXEC, the procedure name must open the batch.
  const std::string step = "dbo.sp_add_jobstep @job_name='bare', @step_name='s', @step_id=1, ";
  RefuseAll({
      {step + "@subsystem=N'Telepathy'", "msdb", 14234, "The specified '@subsystem' is invalid"},
      {step + "@subsystem=N'TSQL', @proxy_name=N'runner'", "msdb", 14517,
       "A proxy account is not allowed for a Transact-SQL subsystem."},
      {"EXEC msdb.dbo.sp_add_alert @name=N'again', @severity=17, @database_name=N'Sales', "
       "@event_description_keyword=N'deadlock'",
       "msdb", 14501,
       "An alert ('Severity 17') has already been defined on this condition."},
      {"EXEC msdb.dbo.sp_add_alert @name=N'runs', @severity=18, @job_name=N'bare'", "msdb", 14527,
       "Job 'bare' cannot be used by an alert. It should first be associated with a server"},
      {"EXEC msdb.dbo.sp_add_alert @name=N'runs', @severity=18, @job_name=N'undescribed'", "msdb", 14528,
       "Job 'undescribed' has no steps defined."},
      {"EXEC msdb.dbo.sp_add_notification @alert_name=N'Severity 17', @operator_name=N'zeta', "
       "@notification_method=1;",
       "msdb", 14261, "The specified @operator_name ('zeta') already exists."},
      {"EXEC msdb.dbo.sp_add_notification @alert_name=N'bare', @operator_name=N'alpha', @notification_method=1;",
       "msdb", 14601, "Operator 'alpha' is not enabled"},
      {"EXEC msdb.dbo.sp_add_notification @alert_name=N'bare', @operator_name=N'night pager', "
       "@notification_method=1;",
       "msdb", 14602, "does not have an e-mail address"},
  });
  TakeAll({
      {step + "@subsystem=N'CmdExec', @proxy_name=N'runner'", "msdb", 0, ""},
      {"EXEC msdb.dbo.sp_add_alert @name=N'again', @severity=17, @database_name=N'Archive'", "msdb", 0, ""},
      {"EXEC msdb.dbo.sp_add_alert @name=N'runs', @severity=18, @job_name=N'nightly'", "msdb", 0, ""},
      {"EXEC msdb.dbo.sp_add_notification @alert_name=N'bare', @operator_name=N'zeta', @notification_method=1;",
       "msdb", 0, ""},
  });
}

// Step 0 deletes every step of the job; a deleted step's followers move
// down one id.
TEST_F(AgentPreconditions, DeletedStepsRenumberTheRest) {
  // Returns a job's step ids and names in stored order, read straight from the state.
  auto steps = [&](const char* job) {
    return sim_->WithState([&](State& s) {
      std::vector<std::pair<int64_t, std::string>> out;
      for (const auto& j : s.Section("agent")["jobs"])
        if (j["name"] == job)
          for (const auto& st : j["steps"]) out.emplace_back(st["step_id"].get<int64_t>(), st["step_name"].get<std::string>());
      return out;
    });
  };
  // Three steps added without ids receive 1, 2 and 3 in order, which the check after the delete
  // relies on.
  for (const char* name : {"a", "b", "c"})
    ASSERT_FALSE(Run(std::string("dbo.sp_add_jobstep @job_name='bare', @step_name='") + name + "'", "msdb"));
  // Deleting step 1 moves b and c down to ids 1 and 2.
  ASSERT_FALSE(Run("sp_delete_jobstep @job_name='bare', @step_id=1;", "msdb"));
  using Steps = std::vector<std::pair<int64_t, std::string>>;
  EXPECT_EQ(steps("bare"), (Steps{{1, "b"}, {2, "c"}}));
  ASSERT_FALSE(Run("sp_delete_jobstep @job_name='bare', @step_id=0;", "msdb"));
  EXPECT_EQ(steps("bare"), Steps{});
}

// A changed schedule changes for every job that shares it.
TEST_F(AgentPreconditions, AnUpdatedScheduleChangesEveryJobSharingIt) {
  // The second job is given schedule 1 directly in the state. The equality check then needs the
  // first job to hold the same list.
  sim_->WithState([](State& s) { s.Section("agent")["jobs"][1]["schedules"] = Json::array({1}); });
  ASSERT_FALSE(Run("sp_update_schedule @schedule_id=1, @freq_subday_interval=30", "msdb"));
  sim_->WithState([](State& s) {
    Json& agent = s.Section("agent");
    ASSERT_EQ(agent["jobs"][0]["schedules"], agent["jobs"][1]["schedules"]);
    // The interval is kept on the schedule record, and jobs refer to it only by id, so one update
    // reaches both.
    for (const auto& sc : agent["schedules"]) {
      if (sc["schedule_id"] == 1) {
        EXPECT_EQ(sc["freq_subday_interval"], 30);
      }
    }
  });
}

// A dropped login takes its server role memberships, its server
// permissions and its linked-server mappings with it.
TEST_F(Preconditions, ADroppedLoginTakesWhatNamesIt) {
  // The login is dropped and then re-created under the same name. Removing the old membership,
  // permission or mapping is refused, so none of them survived the drop.
  ASSERT_FALSE(Run("CREATE LOGIN [leaver] WITH PASSWORD=N'Pw#12345' ;"));
  ASSERT_FALSE(Run("ALTER SERVER ROLE [ops_role] ADD MEMBER [leaver];"));
  ASSERT_FALSE(Run("GRANT VIEW SERVER STATE TO [leaver];"));
  ASSERT_FALSE(Run("EXEC sp_addlinkedsrvlogin @rmtsrvname=N'REPORTS', @locallogin=N'leaver', @useself='true';"));
  ASSERT_FALSE(Run("DROP LOGIN [leaver];"));
  ASSERT_FALSE(Run("CREATE LOGIN [leaver] WITH PASSWORD=N'Pw#12345' ;"));
  Refused("ALTER SERVER ROLE [ops_role] DROP MEMBER [leaver];", 50000);
  Refused("REVOKE VIEW SERVER STATE FROM [leaver];", 50000);
  Refused("EXEC sp_droplinkedsrvlogin @rmtsrvname=N'REPORTS', @locallogin=N'leaver';", 50000);
  Refused("EXEC sp_addlinkedsrvlogin @rmtsrvname=N'REPORTS', @locallogin=N'leaver', @useself='false', "
          "@rmtuser=N'r', @rmtpassword=N'" + std::string(129, 'p') + "';",
          50000);
}

// A schema's new owner drops every permission on the schema and on its
// objects that have no owner of their own; those on the database stay.
TEST_F(Preconditions, AnOwnerChangeDropsThePermissionsOnTheSchema) {
  // Counts the Sales permissions of one class on schema sales. An entry without a class counts as
  // DATABASE, and one without a schema counts as dbo.
  auto count = [&](const char* cls) {
    return sim_->WithState([&](State& s) {
      int n = 0;
      for (const auto& p : (*s.FindDatabase("Sales"))["permissions"])
        if (p.value("class", "DATABASE") == cls && p.value("schema", "dbo") == "sales") ++n;
      return n;
    });
  };
  // The catalog must hold schema and object grants on sales, or the checks after the change would
  // prove nothing.
  ASSERT_GT(count("SCHEMA"), 0);
  ASSERT_GT(count("OBJECT"), 0);
  // The database-level count is taken before the change so it can be compared afterwards.
  int database = count("DATABASE");
  ASSERT_FALSE(Run("ALTER AUTHORIZATION ON SCHEMA::[sales] TO [granter];", "Sales"));
  EXPECT_EQ(count("SCHEMA"), 0);
  EXPECT_EQ(count("OBJECT"), 0);
  EXPECT_EQ(count("DATABASE"), database);
}

}  // namespace
}  // namespace tessaro::sim::test
