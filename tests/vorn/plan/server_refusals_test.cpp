// The rules every server applies whatever its state: each value refused in
// the server's words, and its valid twins passing.
#include "vorn/plan/server_refusals.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessaro::vorn {
namespace {

// The message of err, or "" when it passes.
std::string text(const base::Error& err) { return err ? err.Message() : ""; }

// A SID is the hex text of its bytes after "0x", two hex digits per byte, so these cases count
// bytes from the string length.
TEST(ServerRefusals, LoginSIDAndPasswordOptions) {
  // 32 hex digits make 16 bytes, the length accepted when no edition is given.
  EXPECT_EQ(text(RefuseSQLLoginSID("0x" + std::string(32, 'A'))), "");
  // These are 1, 17 and 15 bytes, so a SID one byte too short or too long is refused just as a far
  // shorter one is.
  for (std::string sid : {std::string("0x01"), "0x" + std::string(34, '0'), "0x" + std::string(30, 'f')})
    EXPECT_EQ(text(RefuseSQLLoginSID(sid)), "Supplied parameter sid should be binary(16).") << sid;
  // Azure SQL Database and a managed instance take 32 bytes, a fixed
  // prefix and a GUID, and SQL Server refuses that form.
  const std::string longSID = "0x01060000000000640000000000000000" + std::string(32, 'c');
  // The prefix and the 32 'c' digits make 64 hex digits, or 32 bytes, which the default rule
  // refuses as not binary(16).
  EXPECT_EQ(text(RefuseSQLLoginSID(longSID)), "Supplied parameter sid should be binary(16).");
  // On these two editions the 32-byte rule replaces the 16-byte one.
  for (ormo::Edition e : {ormo::EditionSQLDatabase, ormo::EditionManaged}) {
    EXPECT_EQ(text(RefuseSQLLoginSID(longSID, e)), "") << e.String();
    // A plain 16-byte SID is refused here, and so is a 32-byte SID without the prefix longSID
    // starts with. Only the start of that message is pinned down.
    for (std::string sid : {"0x" + std::string(32, 'A'), "0x" + std::string(64, 'A')})
      EXPECT_TRUE(text(RefuseSQLLoginSID(sid, e)).starts_with("Supplied parameter sid should be binary(32): "))
          << e.String() << " " << sid;
  }
  // Standard keeps the 16-byte rule, so the edition argument changes the outcome only for the
  // editions tested above.
  EXPECT_EQ(text(RefuseSQLLoginSID("0x" + std::string(32, 'A'), ormo::EditionStandard)), "");

  // An empty optional means the option is not set, and it is never treated as false. So an unset
  // policy with expiration ON passes, while an explicit OFF policy with expiration ON is refused.
  struct Case {
    std::string name;
    std::optional<bool> policy, expiration;
    std::string want;
  } cases[] = {
      {"app", true, true, ""},
      {"app", std::nullopt, true, ""},  // the policy the login has decides
      {"app", false, false, ""},
      {"app", false, std::nullopt, ""},
      {"app", false, true, "The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF."},
      {"DOM\\bob", std::nullopt, std::nullopt, ""},
      {"DOM\\bob", true, std::nullopt,
       "login DOM\\bob: check_policy and check_expiration apply to SQL logins only; a Windows login takes its "
       "password rules from Windows"},
      {"DOM\\bob", std::nullopt, false,
       "login DOM\\bob: check_policy and check_expiration apply to SQL logins only; a Windows login takes its "
       "password rules from Windows"},
  };
  // A name with a domain part such as DOM\bob is refused when either option is set at all, even to
  // false. The same name with both options unset passes.
  for (const Case& c : cases)
    EXPECT_EQ(text(RefusePasswordOptions(c.name, c.policy, c.expiration)), c.want) << c.name;
}

TEST(ServerRefusals, GranteesAndPermissionNames) {
  // This message is the same for every special name, and it does not echo the name.
  const std::string special =
      "Cannot grant, deny, or revoke permissions to sa, dbo, entity owner, information_schema, sys, or yourself.";
  // Matching ignores case, as SA, Dbo and INFORMATION_SCHEMA show.
  for (const char* p : {"sa", "SA", "dbo", "Dbo", "sys", "information_schema", "INFORMATION_SCHEMA"})
    EXPECT_EQ(text(RefuseSpecialGrantee(p)), special) << p;
  // dbo2 and sa_app pass, so only a whole-name match refuses. guest and public are not special
  // grantees.
  for (const char* p : {"app", "dbo2", "sa_app", "guest", "public"}) EXPECT_EQ(text(RefuseSpecialGrantee(p)), "") << p;
  const std::string role = "Cannot grant, deny or revoke permissions to or from special roles.";
  // SysAdmin shows that fixed server roles are also matched without regard to case.
  for (const char* p : {"sysadmin", "SysAdmin", "bulkadmin", "dbcreator", "securityadmin"})
    EXPECT_EQ(text(RefuseFixedServerRoleGrantee(p)), role) << p;
  // public and PUBLIC pass here, as do near names such as sysadmins and the login sa.
  for (const char* p : {"public", "PUBLIC", "ops_role", "sysadmins", "sa"})
    EXPECT_EQ(text(RefuseFixedServerRoleGrantee(p)), "") << p;

  using enum PermissionClass;
  // Two refusals are told apart: a name the class has never heard of gets the "not among" message.
  // A real permission used under the wrong class gets the "not compatible" message instead.
  struct Case {
    PermissionClass cls;
    std::string permission;
    std::string want;
  } cases[] = {
      {Server, "VIEW SERVER STATE", ""},
      {Server, "view server state", ""},
      {Server, "CONNECT SQL", ""},
      {Database, "SELECT", ""},
      {Database, "CONNECT", ""},
      {Schema, "CREATE SEQUENCE", ""},
      {Object, "EXECUTE", ""},
      {Object, "RECEIVE", ""},
      {Database, "VIEW EVERYTHING", "'VIEW EVERYTHING' is not among the server's database permissions"},
      {Object, "SELEKT", "'SELEKT' is not among the server's object permissions"},
      {Server, "SELECT", "Granted or revoked privilege SELECT is not compatible with object."},
      {Object, "CREATE TABLE", "Granted or revoked privilege CREATE TABLE is not compatible with object."},
      {Schema, "RECEIVE", "Granted or revoked privilege RECEIVE is not compatible with object."},
      {Database, "SHUTDOWN", "Granted or revoked privilege SHUTDOWN is not compatible with object."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(RefuseUnknownPermission(c.cls, c.permission)), c.want) << c.permission;
    // KnownPermission must agree with the refusal: it returns true exactly when
    // RefuseUnknownPermission passes, so lowercase names count as known too.
    EXPECT_EQ(KnownPermission(c.cls, c.permission), c.want.empty()) << c.permission;
  }
}

TEST(ServerRefusals, SystemDrops) {
  using enum DropKind;
  // Names match without regard to case. The message repeats the name as it was given, as with SA,
  // DB_DataReader and TempDB.
  struct Case {
    DropKind kind;
    std::string name;
    std::string want;
  } cases[] = {
      {Login, "sa", "Cannot use the special principal 'sa'."},
      {Login, "SA", "Cannot use the special principal 'SA'."},
      {Login, "app", ""},
      {User, "dbo", "Cannot drop the user 'dbo'."},
      {User, "guest", "Cannot drop the user 'guest'."},
      {User, "sys", "Cannot drop the user 'sys'."},
      {User, "app", ""},
      {Role, "public", "Cannot drop the role 'public'."},
      {Role, "db_owner", "Cannot drop the role 'db_owner'."},
      {Role, "DB_DataReader", "Cannot drop the role 'DB_DataReader'."},
      {Role, "reporting", ""},
      {Schema, "dbo", "Cannot drop the schema 'dbo'."},
      {Schema, "sys", "Cannot drop the schema 'sys'."},
      {Schema, "db_owner", "Cannot drop the schema 'db_owner'."},
      {Schema, "sales", ""},
      {Database, "master", "Cannot drop the database 'master' because it is a system database."},
      {Database, "TempDB", "Cannot drop the database 'TempDB' because it is a system database."},
      {Database, "msdb", "Cannot drop the database 'msdb' because it is a system database."},
      {Database, "model", "Cannot drop the database 'model' because it is a system database."},
      {Database, "Sales", ""},
  };
  // Each kind keeps its own list: dbo is refused as a user and as a schema, and db_owner is
  // refused as a role and as a schema.
  for (const Case& c : cases) EXPECT_EQ(text(RefuseSystemDrop(c.kind, c.name)), c.want) << c.name;
}

TEST(ServerRefusals, AgentValues) {
  using ormo::agent::Date;
  // Dates are yyyymmdd numbers checked against the range 19900101 to 99991231.
  struct DateCase {
    Date start, end;
    std::string want;
  } dates[] = {
      {Date{19900101}, Date{99991231}, ""},
      {Date{20240101}, Date{20240101}, ""},
      {Date{19891231}, Date{99991231},
       "The specified '@active_start_date' is invalid (valid values are: 19900101..99991231)."},
      {Date{20240101}, Date{19891231},
       "The specified '@active_end_date' is invalid (valid values are: 19900101..99991231)."},
      {Date{20240102}, Date{20240101}, "@active_end_date cannot be before @active_start_date."},
  };
  // The range check runs before the order check. The pair 20240101 and 19891231 is also out of
  // order, yet it gets the end-date range message. Equal dates pass.
  for (const DateCase& c : dates) EXPECT_EQ(text(CheckScheduleDates(c.start, c.end)), c.want) << c.start.String();

  // The smallest interval accepted is 1.
  EXPECT_EQ(text(RefuseZeroInterval(1)), "");
  EXPECT_EQ(text(RefuseZeroInterval(0)),
            "The schedule for this job is invalid (reason: @freq_subday_interval must be at least 1.).");

  const std::string noEvent =
      "Supply either a non-zero message ID, non-zero severity, non-null performance condition, or non-null WMI "
      "namespace and query.";
  // The alert needs some event: both arguments zero are refused, and a non-zero message ID or a
  // non-zero severity on its own is enough.
  EXPECT_EQ(text(RefuseAlertWithoutEvent(0, 0)), noEvent);
  EXPECT_EQ(text(RefuseAlertWithoutEvent(50001, 0)), "");
  EXPECT_EQ(text(RefuseAlertWithoutEvent(0, 17)), "");

  EXPECT_EQ(text(RefuseAgentName("@job_name", "nightly")), "");
  // A single '%' anywhere in the name is refused, and the message repeats the parameter and the
  // value.
  EXPECT_EQ(text(RefuseAgentName("@job_name", "100%")),
            "The specified @job_name ('100%') holds '%', which the Agent refuses in job and operator names.");

  // The value is 64-bit so that 3600000000, past the 32-bit limit 2147483647, can reach the check
  // instead of wrapping.
  struct IntCase {
    std::int64_t value;
    std::string want;
  } ints[] = {
      {0, ""},
      {2147483647, ""},
      {-1, "The specified '@delay_between_responses' is invalid (valid values are: 0..2147483647)."},
      {3600000000, "The specified '@delay_between_responses' is invalid (valid values are: 0..2147483647)."},
  };
  // The third argument 0 is the low end the message reports, so -1 falls below the range and
  // 3600000000 above it. Both bounds themselves pass.
  for (const IntCase& c : ints)
    EXPECT_EQ(text(CheckIntParameter("@delay_between_responses", c.value, 0)), c.want) << c.value;
}

TEST(ServerRefusals, NamesAndReleases) {
  // The names are compared without regard to case, and the message names the server as the linked
  // name spells it.
  EXPECT_EQ(text(RefuseLinkedServerNamedAsInstance("simhost", "SIMHOST")), "The server 'simhost' already exists.");
  EXPECT_EQ(text(RefuseLinkedServerNamedAsInstance("REMOTE1", "SIMHOST")), "");
  // An empty instance name matches no linked server name.
  EXPECT_EQ(text(RefuseLinkedServerNamedAsInstance("REMOTE1", "")), "");

  // Release names match without regard to case, as vNext and VNEXT show.
  for (const char* release : {"2022", "2019", "2000", "vNext", "VNEXT"})
    EXPECT_EQ(text(RefuseUnknownRelease(release)), "") << release;
  // The letter O in place of a zero is refused, and the message lists every release it takes.
  EXPECT_EQ(text(RefuseUnknownRelease("2O22")),
            "for_versions: '2O22' names no release; the releases are 2000, 2005, 2008, 2012, 2014, 2016, 2017, "
            "2019, 2022, vNext");

  EXPECT_EQ(text(RefuseNulInLabels({"login", "app"})), "");
  // Labels are counted from 1 in the message, so the second label is "label 2". The explicit
  // length 3 keeps the embedded NUL in the string.
  EXPECT_EQ(text(RefuseNulInLabels({"login", std::string("a\0b", 3)})),
            "label 2 holds a NUL character (\\u0000), which no server name can hold");

  // A name made only of spaces or tabs counts as blank, just like an empty one.
  for (const char* blank : {"", " ", "\t "}) EXPECT_EQ(text(RefuseBlankName("schema", blank)), "'schema' cannot be empty");
  EXPECT_EQ(text(RefuseBlankName("schema", "dbo")), "");
}

// What each edition has no object for, and what each release lacks: the
// refusal names the edition and what it lacks, and every other edition or
// release takes the same value.
TEST(ServerRefusals, EditionsAndReleases) {
  using ormo::EditionEnterprise, ormo::EditionManaged, ormo::EditionSQLDatabase, ormo::EditionStandard;
  const std::string azure = "move the resource to a file that Azure SQL Database targets do not read";
  const std::string managed = "move the resource to a file that managed instance targets do not read";
  struct Case {
    std::string type, ensure;
    ormo::Edition edition;
    std::string want;
  } types[] = {
      {"configuration", "present", EditionSQLDatabase,
       "Azure SQL Database has no server settings (sp_configure, sys.configurations): " + azure},
      {"server_permission", "absent", EditionSQLDatabase,
       "Azure SQL Database has no server permissions (sys.server_permissions): " + azure},
      {"linked_server", "present", EditionSQLDatabase, "Azure SQL Database has no linked servers (sys.servers): " + azure},
      {"linked_login", "present", EditionSQLDatabase,
       "Azure SQL Database has no linked logins (sys.linked_logins): " + azure},
      {"agent_alert", "present", EditionManaged,
       "A managed instance has no SQL Server Agent alerts (sp_add_alert): " + managed},
      {"agent_alert", "alter", EditionManaged,
       "A managed instance has no SQL Server Agent alerts (sp_add_alert): " + managed},
      {"agent_alert", "absent", EditionManaged, ""},
      {"agent_alert", "present", EditionStandard, ""},
      {"configuration", "present", EditionManaged, ""},
      {"linked_server", "present", EditionManaged, ""},
      {"server_permission", "present", EditionEnterprise, ""},
      {"login", "present", EditionSQLDatabase, ""},
  };
  // For agent_alert on a managed instance, both present and alter are refused but absent passes,
  // so removing such a resource is not blocked. The same type passes on other editions.
  for (const Case& c : types)
    EXPECT_EQ(text(RefuseOnEdition(c.type, c.ensure, c.edition)), c.want) << c.type << " " << c.edition.String();

  // The role name is matched without regard to case and kept as given in the message.
  EXPECT_EQ(text(RefuseFixedServerRoleOnEdition("DBCreator", EditionSQLDatabase)),
            "Azure SQL Database has no fixed server role 'DBCreator': " + azure);
  // Roles outside the refused set pass on Azure SQL Database, including the ##-named role shown.
  for (const char* role : {"##MS_ServerStateReader##", "ops_role", "public"})
    EXPECT_EQ(text(RefuseFixedServerRoleOnEdition(role, EditionSQLDatabase)), "") << role;
  // A managed instance does not refuse fixed server roles such as sysadmin.
  EXPECT_EQ(text(RefuseFixedServerRoleOnEdition("sysadmin", EditionManaged)), "");

  EXPECT_EQ(text(RefuseWindowsLoginOnEdition("DOM\\bob", EditionManaged)),
            "A managed instance has no Windows logins (CREATE LOGIN ... FROM WINDOWS): " + managed);
  EXPECT_EQ(text(RefuseWindowsLoginOnEdition("DOM\\bob", EditionSQLDatabase)),
            "Azure SQL Database has no Windows logins (CREATE LOGIN ... FROM WINDOWS): " + azure);
  EXPECT_EQ(text(RefuseWindowsLoginOnEdition("DOM\\bob", EditionEnterprise)), "");
  // Only a domain-style name is taken as a Windows login, so app passes even on a managed
  // instance.
  EXPECT_EQ(text(RefuseWindowsLoginOnEdition("app", EditionManaged)), "");

  const std::string provider =
      "provider: from SQL Server 2022 the server needs the provider named (SQL Server Native Client, taken when none "
      "was named, is no longer shipped): set provider = \"MSOLEDBSQL\"";
  // Major versions 16 and 17 need a named provider, and a provider of only spaces counts as none.
  EXPECT_EQ(text(RefuseLinkedServerWithoutProvider("", 16)), provider);
  EXPECT_EQ(text(RefuseLinkedServerWithoutProvider(" ", 17)), provider);
  EXPECT_EQ(text(RefuseLinkedServerWithoutProvider("MSOLEDBSQL", 16)), "");
  // Major 15 passes without a provider, so the rule starts at 16.
  EXPECT_EQ(text(RefuseLinkedServerWithoutProvider("", 15)), "");

  using enum PermissionClass;
  // The major version decides whether a permission has arrived yet. 16 passes VIEW SERVER SECURITY
  // STATE while 15 is refused, and a lowercase name gets the uppercase spelling in the message.
  struct Permission {
    PermissionClass cls;
    std::string permission;
    ormo::Edition edition;
    int major;
    std::string want;
  } permissions[] = {
      {Server, "VIEW SERVER SECURITY STATE", EditionEnterprise, 16, ""},
      {Server, "view server security state", EditionEnterprise, 15,
       "server permission VIEW SERVER SECURITY STATE came with SQL Server 2022; the target's release (major version "
       "15) does not have it"},
      {Server, "VIEW ANY ERROR LOG", EditionManaged, 17, ""},
      {Server, "IMPERSONATE ANY LOGIN", EditionEnterprise, 11,
       "server permission IMPERSONATE ANY LOGIN came with SQL Server 2014; the target's release (major version 11) "
       "does not have it"},
      {Server, "VIEW SERVER STATE", EditionEnterprise, 9, ""},
      {Database, "VIEW DATABASE PERFORMANCE STATE", EditionEnterprise, 15,
       "database permission VIEW DATABASE PERFORMANCE STATE came with SQL Server 2022; the target's release (major "
       "version 15) does not have it"},
      {Database, "VIEW DATABASE PERFORMANCE STATE", EditionSQLDatabase, 17, ""},
      {Database, "KILL DATABASE CONNECTION", EditionSQLDatabase, 17, ""},
      {Database, "KILL DATABASE CONNECTION", EditionManaged, 17,
       "database permission KILL DATABASE CONNECTION exists on Azure SQL Database only"},
      {Schema, "UNMASK", EditionEnterprise, 15,
       "schema permission UNMASK came with SQL Server 2022; the target's release (major version 15) does not have it"},
      {Object, "SELECT", EditionEnterprise, 8, ""},
  };
  // Some permissions turn on the edition instead of the release: KILL DATABASE CONNECTION passes
  // on Azure SQL Database at 17 but is refused on a managed instance at that same version.
  for (const Permission& p : permissions)
    EXPECT_EQ(text(RefusePermissionOfRelease(p.cls, p.permission, p.edition, p.major)), p.want) << p.permission;
}

}  // namespace
}  // namespace tessaro::vorn
