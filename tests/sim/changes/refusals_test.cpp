// What a server always refuses, whatever the instance holds: each statement
// of the tables gets the server's error and changes nothing, and its valid
// twin is taken.

#include <gtest/gtest.h>

#include "sim/changes/changes.h"
#include "sim/test/odbc_client.h"

namespace tessaro::sim::test {
namespace {

using Refusals = RefusalTable;

TEST_F(Refusals, LoginOptions) {
  // The two logins made first are what later rows lean on: first holds the SID that the in-use row
  // repeats, and loose has its password policy off.
  ASSERT_FALSE(Run("CREATE LOGIN [first] WITH PASSWORD=N'Pw#12345' , SID=0x000102030405060708090A0B0C0D0E0F;"));
  ASSERT_FALSE(Run("CREATE LOGIN [loose] WITH PASSWORD=N'Pw#12345' , CHECK_POLICY = OFF;"));
  // Each row gives the statement, its database, the expected error number and a text the message
  // must contain. The 17-byte SID is refused for its size. The same SID as first's, written in
  // lower-case hex, is refused as in use, so SIDs are compared by their bytes, not their spelling.
  RefuseAll({
      {"CREATE LOGIN [x] WITH PASSWORD=N'Pw#12345' , SID=0x000102030405060708090A0B0C0D0E0F00;", "master", 15419,
       "Supplied parameter sid should be binary(16)."},
      {"CREATE LOGIN [x] WITH PASSWORD=N'Pw#12345' , SID=0x000102030405060708090a0b0c0d0e0f;", "master", 15433,
       "Supplied parameter sid is in use."},
      {"CREATE LOGIN [x] WITH PASSWORD=N'Pw#12345' , CHECK_POLICY = OFF, CHECK_EXPIRATION = ON;", "master", 15122,
       "The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF."},
      {"ALTER LOGIN [loose] WITH CHECK_EXPIRATION = ON;", "master", 15122,
       "The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF."},
      {"ALTER LOGIN [app_reader] WITH CHECK_POLICY = OFF;", "master", 15122,
       "The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF."},
      {"CREATE LOGIN [x] WITH PASSWORD=N'Pw#12345' MUST_CHANGE;", "master", 15128, "MUST_CHANGE"},
      {"CREATE LOGIN [x] WITH PASSWORD=N'Pw#12345' MUST_CHANGE, CHECK_POLICY = OFF;", "master", 15128, "MUST_CHANGE"},
      {"ALTER LOGIN [SIMDOM\\dba] WITH CHECK_POLICY = ON;", "master", 50000, "SQL logins only"},
      {"ALTER LOGIN [SIMDOM\\dba] WITH CHECK_EXPIRATION = OFF;", "master", 50000, "SQL logins only"},
  });
  // TakeAll rows carry number 0 and an empty text, since no error is expected. MUST_CHANGE is
  // taken once CHECK_EXPIRATION is on in the same statement, and one ALTER can switch policy and
  // expiration on or off together, in either order.
  TakeAll({
      {"CREATE LOGIN [must] WITH PASSWORD=N'Pw#12345' MUST_CHANGE, CHECK_EXPIRATION = ON;", "master", 0, ""},
      {"ALTER LOGIN [loose] WITH CHECK_POLICY = ON, CHECK_EXPIRATION = ON;", "master", 0, ""},
      {"ALTER LOGIN [loose] WITH CHECK_EXPIRATION = OFF, CHECK_POLICY = OFF;", "master", 0, ""},
  });
}

TEST_F(Refusals, GrantsToSpecialPrincipalsAndUnknownPermissions) {
  // The same message covers every special principal, the owner of the securable included.
  const std::string special =
      "Cannot grant, deny, or revoke permissions to sa, dbo, entity owner, information_schema, sys, or yourself.";
  // The owner rows fail because app_reader owns the sales schema and so owns orders through it;
  // reporting owns neither and takes the same SELECT among the rows taken. A permission that does
  // not fit its securable gives 4606, and an unknown permission word gives 102, at server and
  // database level alike.
  RefuseAll({
      {"GRANT VIEW SERVER STATE TO [sa];", "master", 4624, special},
      {"REVOKE CONNECT SQL FROM [SA];", "master", 4624, special},
      {"GRANT SELECT TO [dbo];", "Sales", 4624, special},
      {"GRANT SELECT ON SCHEMA::[reports] TO [sys];", "Sales", 4624, special},
      {"REVOKE SELECT FROM [information_schema];", "Sales", 4624, special},
      {"GRANT SELECT ON SCHEMA::[sales] TO [app_reader];", "Sales", 4624, special},  // the schema's owner
      {"GRANT SELECT ON [sales].[orders] TO [app_reader];", "Sales", 4624, special},  // its schema's owner
      {"GRANT EXECUTE ON [sales].[orders] TO [reporting];", "Sales", 4606,
       "Granted or revoked privilege EXECUTE is not compatible with object."},
      {"GRANT EXECUTE ON [reports].[v_totals] TO [app_reader];", "Sales", 4606, "EXECUTE is not compatible"},
      {"GRANT SELECT ON [sales].[usp_load] TO [reporting];", "Sales", 4606, "SELECT is not compatible"},
      {"GRANT CREATE TABLE ON SCHEMA::[reports] TO [app_reader];", "Sales", 4606, "CREATE TABLE is not compatible"},
      {"GRANT CONNECT ON [sales].[orders] TO [reporting];", "Sales", 4606, "CONNECT is not compatible"},
      {"GRANT VIEW EVERYTHING TO [app_reader];", "Sales", 102, "Incorrect syntax near 'VIEW EVERYTHING'."},
      {"GRANT SELEKT TO [app_reader];", "Sales", 102, "Incorrect syntax near 'SELEKT'."},
      {"GRANT SELEKT ON SCHEMA::[reports] TO [app_reader];", "Sales", 102, "'SELEKT'"},
      {"REVOKE VIEW EVERYTHING FROM [app_reader];", "master", 102, "'VIEW EVERYTHING'"},
  });
  // Each accepted grant swaps in a valid grantee or securable: a Windows login, a non-owner, a
  // schema other than the grantee's own, and public.
  TakeAll({
      {"GRANT VIEW SERVER STATE TO [SIMDOM\\dba];", "master", 0, ""},
      {"GRANT SELECT ON [sales].[orders] TO [reporting];", "Sales", 0, ""},
      {"GRANT EXECUTE ON [sales].[usp_load] TO [reporting];", "Sales", 0, ""},
      {"GRANT SELECT ON SCHEMA::[reports] TO [app_reader];", "Sales", 0, ""},
      {"GRANT VIEW DEFINITION ON SCHEMA::[sales] TO [reporting];", "Sales", 0, ""},
      {"GRANT SELECT TO [public];", "Sales", 0, ""},
  });
}

// A user's own login may not grant to that user.
TEST_F(Refusals, GrantsToOneself) {
  // The grant runs on app_reader's own session, so the grantee is the caller itself rather than a
  // special principal.
  OdbcClient reader;
  ASSERT_TRUE(reader.Connect(sim_->port(), "app_reader", "Reader#2024").ok);
  auto st = reader.Query("GRANT CREATE VIEW TO [app_reader];");
  // The statement must fail, and its result must carry 4624 with the self-grant wording.
  EXPECT_FALSE(st.ok);
  EXPECT_TRUE(st.Has(4624, "or yourself.")) << st.All();
}

TEST_F(Refusals, DropsOfWhatEveryServerHas) {
  // Names are matched regardless of case, and the message gives the database's stored name, as
  // Model turns into model; DROP DATABASE [master] is sent from msdb.
  RefuseAll({
      {"DROP LOGIN [sa];", "master", 15405, "Cannot use the special principal 'sa'."},
      {"DROP USER [guest];", "Sales", 15150, "Cannot drop the user 'guest'."},
      {"DROP ROLE [public];", "Sales", 15150, "Cannot drop the role 'public'."},
      {"DROP ROLE [db_owner];", "master", 15150, "Cannot drop the role 'db_owner'."},
      {"DROP SCHEMA [sys];", "master", 15150, "Cannot drop the schema 'sys'."},
      {"DROP DATABASE [master];", "msdb", 3708, "Cannot drop the database 'master' because it is a system database."},
      {"DROP DATABASE [Model];", "master", 3708, "Cannot drop the database 'model'"},
      {"DROP DATABASE [tempdb];", "master", 3708, "system database"},
  });
}

// The connected login cannot be dropped, nor a database created, altered or
// dropped inside a user transaction.
TEST_F(Refusals, WhatTheConnectionItselfHolds) {
  // A fresh login, so that the drop below is sent by a session of the very login it names.
  ASSERT_FALSE(Run("CREATE LOGIN [self] WITH PASSWORD=N'Self#Pw12' ;"));
  OdbcClient self;
  ASSERT_TRUE(self.Connect(sim_->port(), "self", "Self#Pw12").ok);
  auto st = self.Query("DROP LOGIN [self];");
  // 15434 must come back on the session's own result.
  EXPECT_TRUE(st.Has(15434, "Could not drop login 'self' as the user is currently logged in.")) << st.All();

  OdbcClient admin;
  // A second session, as sa, holds one open user transaction for every statement in the loop.
  ASSERT_TRUE(admin.Connect(sim_->port(), "sa", "Simulat0r!").ok);
  ASSERT_TRUE(admin.Query("BEGIN TRANSACTION").ok);
  struct InTransaction {
    const char* sql;
    int number;
    const char* message;
  };
  // CREATE and ALTER DATABASE give 226 inside the transaction, while DROP DATABASE gives 574.
  for (const auto& c : std::initializer_list<InTransaction>{
           {"CREATE DATABASE [Fresh];", 226, "CREATE DATABASE statement not allowed within multi-statement transaction."},
           {"ALTER DATABASE [Sales] SET RECOVERY SIMPLE;", 226,
            "ALTER DATABASE statement not allowed within multi-statement transaction."},
           {"ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 130;", 226, "ALTER DATABASE statement"},
           {"ALTER DATABASE [Sales] SET QUERY_STORE = OFF;", 226, "ALTER DATABASE statement"},
           {"DROP DATABASE [NoLog];", 574, "DROP DATABASE statement cannot be used inside a user transaction."},
       }) {
    // Each refusal must leave the transaction open, since the COMMIT after the loop is asserted to
    // succeed.
    auto r = admin.Query(c.sql);
    EXPECT_TRUE(r.Has(c.number, c.message)) << c.sql << ": " << r.All();
  }
  ASSERT_TRUE(admin.Query("COMMIT").ok);
  // The same DROP DATABASE is taken once the transaction is committed, so its earlier refusal came
  // from the transaction alone.
  EXPECT_TRUE(admin.Query("DROP DATABASE [NoLog];").ok);
}

// On a case-sensitive server a fixed role's name in other letters names
// no role: the fixed roles' procedures and ALTER SERVER ROLE refuse it as
// they refuse any role the server lacks, and a database role likewise.
TEST_F(Refusals, FixedRoleNamesInOtherLettersOnACaseSensitiveServer) {
  // The collation is switched in the state document before any statement runs, whereas in the
  // principal tests SYSADMIN in capitals found sysadmin.
  sim_->WithState([](State& s) { s.doc()["properties"]["collation"] = "Latin1_General_CS_AS"; });
  // The server procedures give 15402 and ALTER SERVER ROLE 15151, the same numbers they give for a
  // role that does not exist at all. In the last row db_owner in its exact letters is found, and
  // REPORTING is refused as the member.
  RefuseAll({
      {"EXEC sp_addsrvrolemember @loginame = N'app_reader', @rolename = N'SYSADMIN';", "master", 15402,
       "'SYSADMIN' is not a fixed server role."},
      {"ALTER SERVER ROLE [SysAdmin] ADD MEMBER [app_reader];", "master", 15151,
       "Cannot alter the server role 'SysAdmin', because it does not exist or you do not have permission."},
      {"EXEC sp_dropsrvrolemember @loginame = N'app_reader', @rolename = N'DBCreator';", "master", 15402,
       "'DBCreator' is not a fixed server role."},
      {"EXEC sp_addrolemember @rolename = N'DB_Owner', @membername = N'reporting';", "Sales", 15014,
       "The role 'DB_Owner' does not exist in the current database."},
      {"EXEC sp_addrolemember @rolename = N'db_owner', @membername = N'REPORTING';", "Sales", 15410,
       "User or role 'REPORTING' does not exist in this database."},
  });
  // The other statements on principals find them by the collation too.
  RefuseAll({
      {"GRANT SHOWPLAN TO [REPORTING];", "Sales", 15151, "'REPORTING'"},
      {"ALTER USER [APP_READER] WITH DEFAULT_SCHEMA=[dbo];", "Sales", 15151, "'APP_READER'"},
      {"DROP ROLE [Reporting];", "Sales", 15151, "'Reporting'"},
      {"ALTER AUTHORIZATION ON ROLE::[reporting] TO [DBO];", "Sales", 15151, "'DBO'"},
  });
  // The same statements with names in their stored letters are taken under the case-sensitive
  // collation.
  TakeAll({
      {"GRANT SHOWPLAN TO [reporting];", "Sales", 0, ""},
      {"EXEC sp_addsrvrolemember @loginame = N'app_reader', @rolename = N'sysadmin';", "master", 0, ""},
      {"EXEC sp_dropsrvrolemember @loginame = N'app_reader', @rolename = N'dbcreator';", "master", 0, ""},
      {"EXEC sp_addrolemember @rolename = N'db_owner', @membername = N'reporting';", "Sales", 0, ""},
  });
}

TEST_F(Refusals, ServerObjectsAndSettings) {
  // The linked server's name is matched regardless of case as well. 3000000000 is past the int
  // maximum of 2147483647, so the option value fails conversion with 248, while -1 is a valid int
  // and is refused as an invalid option value.
  RefuseAll({
      {"EXEC sp_addlinkedserver @server='simhost\\sim1'", "master", 15028, "The server 'simhost\\sim1' already exists."},
      {"EXEC sp_addlinkedserver @server=N'SimHost\\Sim1', @srvproduct=N'SQL Server'", "master", 15028,
       "already exists"},
      {"EXEC sp_serveroption @server='REPORTS', @optname='query timeout', @optvalue='3000000000'", "master", 248,
       "The conversion of the nvarchar value '3000000000' overflowed an int column."},
      {"EXEC sp_serveroption @server='REPORTS', @optname='connect timeout', @optvalue='-1'", "master", 15600,
       "An invalid parameter or option was specified for procedure 'sys.sp_serveroption'."},
      {"EXEC sp_configure 'no such option', '1'", "master", 15123,
       "The configuration option 'no such option' does not exist, or it may be an advanced option."},
      {"EXEC sp_configure 'backup compression default', '-1'", "master", 15129,
       "'-1' is not a valid value for configuration option 'backup compression default'."},
  });
}

class AgentRefusals : public Refusals {
 protected:
  // Starts the simulator from agent.json instead of the fixture's usual state, so the jobs,
  // schedules and alerts that the rows name come from that state.
  void SetUp() override { Start(LoadState("agent.json")); }
};

TEST_F(AgentRefusals, ProcedureArguments) {
  // Each schedule row completes add with its own options, and each step row completes step; both
  // prefixes end in a comma and a space for that.
  const std::string add = "dbo.sp_add_jobschedule @job_name='bare', @name='s', ";
  const std::string step = "dbo.sp_add_jobstep @job_name='bare', @step_name='s', @step_id=1, ";
  // Values past the int range give 8114, while in-range values outside a parameter's valid range
  // give 14266, and broken frequency rules give 14278 with the reason. A @jobhistory_max_rows
  // given in the same call bounds the per-job limit: 500 narrows its range to 1..500, so 501
  // fails. A total of -1 alongside a per-job value of 10 refuses the per-job value.
  RefuseAll({
      // Schedules.
      {add + "@freq_type=4, @freq_interval=1, @active_start_date=19891231", "msdb", 14266,
       "The specified '@active_start_date' is invalid (valid values are: 19900101..99991231)."},
      {add + "@freq_type=4, @freq_interval=1, @active_start_date=20240101, @active_end_date=20231231", "msdb", 14288,
       "@active_end_date cannot be before @active_start_date."},
      {add + "@freq_type=4, @freq_interval=0", "msdb", 14278,
       "The schedule for this job is invalid (reason: @freq_interval must be at least 1 for a daily job.)."},
      {add + "@freq_type=8, @freq_interval=0, @freq_recurrence_factor=1", "msdb", 14278, "for a weekly job"},
      {add + "@freq_type=8, @freq_interval=34, @freq_recurrence_factor=0", "msdb", 14278,
       "@freq_recurrence_factor must be at least 1."},
      {add + "@freq_type=4, @freq_interval=1, @freq_subday_type=4, @freq_subday_interval=0", "msdb", 14278,
       "@freq_subday_interval must be at least 1."},
      {add + "@freq_type=4, @freq_interval=3000000000", "msdb", 8114, "Error converting data type numeric to int."},
      {"dbo.sp_update_schedule @schedule_id=1, @active_start_date=19000101", "msdb", 14266, "@active_start_date"},
      {"dbo.sp_update_schedule @schedule_id=1, @freq_interval=0", "msdb", 14278, "@freq_interval"},
      // Steps.
      {step + "@retry_attempts=-1", "msdb", 14266,
       "The specified '@retry_attempts' is invalid (valid values are: 0..9999)."},
      {step + "@retry_interval=-5", "msdb", 14266, "'@retry_interval'"},
      {step + "@retry_attempts=2147483648", "msdb", 8114, "Error converting data type numeric to int."},
      {"dbo.sp_update_jobstep @job_name='nightly', @step_id=1, @retry_attempts=-1", "msdb", 14266,
       "'@retry_attempts'"},
      // Alerts.
      {"EXEC msdb.dbo.sp_add_alert @name='A'", "msdb", 14500,
       "Supply either a non-zero message ID, non-zero severity, non-null performance condition, or non-null WMI "
       "namespace and query."},
      {"EXEC msdb.dbo.sp_add_alert @name='A', @message_id=0, @severity=0", "msdb", 14500, "Supply either"},
      {"EXEC msdb.dbo.sp_add_alert @name='A', @message_id=-5", "msdb", 14262,
       "The specified @message_id ('-5') does not exist."},
      {"EXEC msdb.dbo.sp_add_alert @name='A', @message_id=3000000000", "msdb", 8114, "numeric to int"},
      {"EXEC msdb.dbo.sp_add_alert @name='A', @severity=17, @delay_between_responses=-300", "msdb", 14266,
       "'@delay_between_responses'"},
      {"EXEC msdb.dbo.sp_add_alert @name='A', @severity=17, @delay_between_responses=3600000000", "msdb", 8114,
       "numeric to int"},
      {"EXEC msdb.dbo.sp_update_alert @name='Severity 17', @delay_between_responses=-1", "msdb", 14266,
       "'@delay_between_responses'"},
      // Names.
      {"EXEC msdb.dbo.sp_add_job @job_name=N'50% off'", "msdb", 50000, "'50% off'"},
      {"EXEC msdb.dbo.sp_add_operator @name=N'on%call'", "msdb", 50000, "'on%call'"},
      // The Agent's history limits (the instance keeps 1000 rows).
      {"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=0", "msdb", 14266,
       "The specified '@jobhistory_max_rows' is invalid"},
      {"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=-2", "msdb", 14266, "'@jobhistory_max_rows'"},
      {"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows_per_job=1001", "msdb", 14266,
       "The specified '@jobhistory_max_rows_per_job' is invalid (valid values are: 1..1000)."},
      {"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=500, @jobhistory_max_rows_per_job=501", "msdb", 14266,
       "(valid values are: 1..500)"},
      {"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows_per_job=0", "msdb", 14266,
       "'@jobhistory_max_rows_per_job'"},
      {"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=-1, @jobhistory_max_rows_per_job=10", "msdb", 14266,
       "'@jobhistory_max_rows_per_job'"},
      {"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=2147483648", "msdb", 8114, "numeric to int"},
  });
  // These sit at the edges: start date 19900101, 9999 retries with interval 0, and a delay of
  // 2147483647. freq_type 1 takes a freq_interval of 0, which types 4 and 8 refuse. A total
  // history limit of -1 is taken on its own, and both limits are taken at 2147483647.
  TakeAll({
      {add + "@freq_type=4, @freq_interval=1, @active_start_date=19900101", "msdb", 0, ""},
      {"dbo.sp_add_jobschedule @job_name='bare', @name='w', @freq_type=8, @freq_interval=34, "
       "@freq_recurrence_factor=1, @active_start_date=20240101, @active_end_date=20240301",
       "msdb", 0, ""},
      {"dbo.sp_add_jobschedule @job_name='bare', @name='o', @freq_type=1, @freq_interval=0", "msdb", 0, ""},
      {step + "@retry_attempts=9999, @retry_interval=0", "msdb", 0, ""},
      {"EXEC msdb.dbo.sp_add_alert @name='A', @message_id=50001, @delay_between_responses=2147483647", "msdb", 0, ""},
      {"EXEC msdb.dbo.sp_add_job @job_name=N'fifty percent'", "msdb", 0, ""},
      {"EXEC msdb.dbo.sp_update_alert @name='bare', @severity=16", "msdb", 0, ""},
      {"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=-1", "msdb", 0, ""},
      {"EXEC dbo.sp_set_sqlagent_properties @jobhistory_max_rows=2147483647, @jobhistory_max_rows_per_job=2147483647",
       "msdb", 0, ""},
  });
}

// What each edition and release refuses of what another takes: Azure SQL
// Database (5) has no server level; Azure SQL Database and a managed
// instance (8) keep 32-byte SIDs and no Windows logins; a managed
// instance's Agent takes no alerts; a release takes the permission names
// and compatibility levels of its own, and from 2022 (16) a linked server
// needs its provider named. Every statement of a row is refused on its
// edition and release; the twin of each (the same statement on SQL Server
// 2022, or on the release that takes it) is taken.
class EditionRefusals : public Changes {
 protected:
  // Empty so that no simulator runs until a row calls On; each row starts its own.
  void SetUp() override {}
  // A simulator of the catalog state as the edition and release.
  void On(int edition, const std::string& version) {
    // Each call loads catalog.json anew and sets the edition and version in the document before
    // Start sees it.
    State st = LoadState("catalog.json");
    st.doc()["properties"]["engine_edition"] = edition;
    st.doc()["properties"]["product_version"] = version;
    // A handle on Azure SQL Database names its database.
    Start(std::move(st), edition == 5 ? "Sales" : "");
  }
};

TEST_F(EditionRefusals, EachEditionAndReleaseRefusesWhatItLacks) {
  // Both SIDs are written in hex. longSID has 64 hex digits, 32 bytes, and shortSID has 32 digits,
  // 16 bytes. The 16-byte one is refused where binary(32) is expected, on 5 and 8, and the 32-byte
  // one on release 16, where binary(16) is.
  const std::string longSID = "0x01060000000000640000000000000000" + std::string(32, 'A');
  const std::string shortSID = "0x" + std::string(32, 'B');
  struct Row {
    int edition;
    std::string version;
    std::string sql;
    std::string database;
    int number;
    std::string message;
  };
  // One version string serves editions 5 and 8, so the edition alone tells them apart.
  const std::string cloud = "12.0.2000.8";
  // The instance's permissions and its linked servers are views Azure SQL
  // Database does not have.
  const std::string serverPermissions =
      "SELECT [sp].[principal_id], [sp].[name], [perms].[permission_name], [perms].[state], "
      "SUSER_NAME([perms].[grantor_principal_id]) AS [grantor] FROM [sys].[server_permissions] AS [perms] "
      "JOIN [sys].[server_principals] AS [sp] ON [sp].[principal_id] = [perms].[grantee_principal_id] "
      "WHERE [perms].[state] IN ('G', 'W')";
  const std::string linkedServers =
      "SELECT server_id, [name], product, provider, COALESCE(data_source, '') AS data_source, "
      "COALESCE([catalog], '') AS [catalog], is_linked, is_data_access_enabled, query_timeout, connect_timeout, "
      "is_remote_login_enabled, is_rpc_out_enabled, is_remote_proc_transaction_promotion_enabled, "
      "is_collation_compatible, uses_remote_collation, COALESCE(collation_name, '') AS collation_name, "
      "lazy_schema_validation FROM sys.servers WHERE server_id <> 0 AND [name] <> @@SERVERNAME";
  // Every database's other sessions, by a column SQL Server 2012 (11) brought.
  const std::string sessions = "SELECT DB_NAME(database_id) AS [name], COUNT(*) AS [sessions] FROM "
                               "sys.dm_exec_sessions WHERE session_id <> @@SPID GROUP BY database_id";
  // Edition 5 has no server level: its server views and procedures are missing objects (208 or
  // 2812), and ALTER SERVER ROLE finds no dbcreator (15151). 10.50 lacks the sessions view's
  // database_id. 15.x knows neither of the newer VIEW ... STATE permissions nor level 160, and
  // 16.x refuses level 170. 16.x and 17.x refuse sp_addlinkedserver without a provider, naming
  // SQLNCLI, which 15.x takes.
  const std::vector<Row> rows = {
      {3, "10.50.6000.34", sessions, "master", 207, "Invalid column name 'database_id'."},
      {5, cloud, serverPermissions, "master", 208, "Invalid object name 'sys.server_permissions'."},
      {5, cloud, linkedServers, "master", 208, "Invalid object name 'sys.servers'."},
      {5, cloud, "EXEC sp_configure 'backup compression default', '1'", "master", 2812, "sp_configure"},
      {5, cloud, "RECONFIGURE", "master", 40517, "'RECONFIGURE' is not supported"},
      {5, cloud, "GRANT VIEW SERVER STATE TO [app_reader]", "master", 40520, "Securable class 'server'"},
      {5, cloud, "REVOKE SELECT FROM [app_reader] AS [granter]", "Sales", 50000, "AS on Azure SQL Database"},
      {5, cloud, "EXEC sp_addlinkedserver @server=N'NEWLINK', @provider=N'MSOLEDBSQL', @datasrc=N'h'", "master", 2812,
       "sp_addlinkedserver"},
      {5, cloud, "EXEC sp_addlinkedsrvlogin @rmtsrvname=N'REPORTS', @locallogin=NULL, @useself='true'", "master", 2812,
       "sp_addlinkedsrvlogin"},
      {5, cloud, "EXEC sp_addsrvrolemember @loginame = N'app_reader', @rolename = N'dbcreator'", "master", 2812,
       "sp_addsrvrolemember"},
      {5, cloud, "ALTER SERVER ROLE [dbcreator] ADD MEMBER [app_reader]", "master", 15151, "dbcreator"},
      {5, cloud, "CREATE LOGIN [n16] WITH PASSWORD=N'Str0ng!pass', SID=" + shortSID + ";", "master", 15419,
       "binary(32)"},
      {8, cloud, "CREATE LOGIN [n16] WITH PASSWORD=N'Str0ng!pass', SID=" + shortSID + ";", "master", 15419,
       "binary(32)"},
      {3, "16.0.4135.4", "CREATE LOGIN [n32] WITH PASSWORD=N'Str0ng!pass', SID=" + longSID + ";", "master", 15419,
       "binary(16)"},
      {5, cloud, "CREATE LOGIN [SIMDOM\\new] FROM WINDOWS", "master", 40517, "'FROM WINDOWS'"},
      {5, cloud, "CREATE LOGIN [n2] WITH PASSWORD=N'Str0ng!pass';\nSELECT 1", "master", 40530,
       "The CREATE LOGIN statement must be the only statement in the batch."},
      {8, cloud, "CREATE LOGIN [SIMDOM\\new] FROM WINDOWS", "master", 40517, "'FROM WINDOWS'"},
      {8, cloud, "EXEC msdb.dbo.sp_add_alert @name=N'sev17', @severity=17", "msdb", 41914,
       "Alerts is not supported in SQL Database Managed Instance. Review the documentation for supported options."},
      {3, "15.0.4153.1", "GRANT VIEW SERVER SECURITY STATE TO [app_reader]", "master", 102, "Incorrect syntax"},
      {3, "15.0.4153.1", "GRANT VIEW DATABASE PERFORMANCE STATE TO [app_reader]", "Sales", 102, "Incorrect syntax"},
      {3, "15.0.4153.1", "ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 160;", "master", 15048, "Valid values"},
      {3, "16.0.4135.4", "ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 170;", "master", 15048, "Valid values"},
      {3, "16.0.4135.4", "EXEC sp_addlinkedserver @server=N'NEWLINK'", "master", 7403, "SQLNCLI"},
      {3, "17.0.100.2", "EXEC sp_addlinkedserver @server=N'NEWLINK', @datasrc=N'h'", "master", 7403, "SQLNCLI"},
  };
  // The twins: taken on the edition and release of each.
  const std::vector<Row> twins = {
      {3, "11.0.7001.0", sessions, "master", 0, ""},
      {3, "16.0.4135.4", serverPermissions, "master", 0, ""},
      {8, cloud, linkedServers, "master", 0, ""},
      {3, "16.0.4135.4", "EXEC sp_configure 'backup compression default', 1", "master", 0, ""},
      {3, "16.0.4135.4", "GRANT VIEW SERVER SECURITY STATE TO [app_reader]", "master", 0, ""},
      {3, "16.0.4135.4", "REVOKE SELECT FROM [app_reader] AS [granter]", "Sales", 0, ""},
      {5, cloud, "CREATE LOGIN [n32] WITH PASSWORD=N'Str0ng!pass', SID=" + longSID + ";", "master", 0, ""},
      {8, cloud, "CREATE LOGIN [n32] WITH PASSWORD=N'Str0ng!pass', SID=" + longSID + ";", "master", 0, ""},
      {3, "16.0.4135.4", "CREATE LOGIN [SIMDOM\\new] FROM WINDOWS", "master", 0, ""},
      {3, "16.0.4135.4", "CREATE LOGIN [n2] WITH PASSWORD=N'Str0ng!pass';\nSELECT 1", "master", 0, ""},
      {5, cloud, "CREATE LOGIN [n2] WITH PASSWORD=N'Str0ng!pass';", "master", 0, ""},
      {3, "16.0.4135.4", "EXEC msdb.dbo.sp_add_alert @name=N'sev17', @severity=17", "msdb", 0, ""},
      {5, cloud, "ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 170;", "master", 0, ""},
      {8, cloud, "ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 170;", "master", 0, ""},
      {3, "17.0.100.2", "ALTER DATABASE [Sales] SET COMPATIBILITY_LEVEL = 170;", "master", 0, ""},
      {3, "15.0.4153.1", "EXEC sp_addlinkedserver @server=N'NEWLINK'", "master", 0, ""},
      {3, "16.0.4135.4", "EXEC sp_addlinkedserver @server=N'NEWLINK', @provider=N'MSOLEDBSQL', @datasrc=N'h'",
       "master", 0, ""},
  };
  // Each row starts a fresh simulator on its edition and release, and SCOPED_TRACE tags any
  // failure with the statement and the setting. A fatal failure while starting ends the test
  // before the statement runs.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.sql + " on " + std::to_string(r.edition) + " " + r.version);
    On(r.edition, r.version);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(Refused(r.sql, r.number, r.database).find(r.message), std::string::npos);
  }
  // Each accepted row must give a false value from Run; the setting is streamed into the failure
  // message, since no SCOPED_TRACE is set in this loop.
  for (const auto& r : twins) {
    On(r.edition, r.version);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(Run(r.sql, r.database)) << r.sql << " on " << r.edition << " " << r.version;
  }
}

}  // namespace
}  // namespace tessaro::sim::test
