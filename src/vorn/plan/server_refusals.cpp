/*
 * Each function here decides a refusal from a resource's values alone and returns an empty
 * base::Error when the value passes, otherwise an error in the server's own words where it has
 * them. Four pipe-separated texts list each permission class's names, some tagged with the release
 * or edition that brought them. permissionEntry scans those texts, and KnownPermission,
 * RefuseUnknownPermission and RefusePermissionOfRelease are built on it. The edition refusals
 * share notOnEdition, so every "has no" message names the edition the same way. Name comparisons
 * go through the collation passed in, and several helpers trim the name before comparing.
 */
#include "vorn/plan/server_refusals.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <array>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/format.h"
#include "base/utf8.h"
#include "ormo/server.h"
#include "vorn/kit/handler_util.h"

namespace tessaro::vorn {
namespace {

// The permissions of each class as the server documents them, one text per
// class, the names apart by '|'. A name that a later release brought
// carries the major version of that release after '@' (11 for 2012 ... 16
// for 2022); one that Azure SQL Database alone has carries "@A".
constexpr std::string_view kServerPermissions =
    "ADMINISTER BULK OPERATIONS|ALTER ANY AVAILABILITY GROUP@11|ALTER ANY CONNECTION|ALTER ANY CREDENTIAL|"
    "ALTER ANY DATABASE|ALTER ANY ENDPOINT|ALTER ANY EVENT NOTIFICATION|ALTER ANY EVENT SESSION|"
    "ALTER ANY LINKED SERVER|ALTER ANY LOGIN|ALTER ANY SERVER AUDIT|ALTER ANY SERVER ROLE@11|ALTER RESOURCES|"
    "ALTER SERVER STATE|ALTER SETTINGS|ALTER TRACE|AUTHENTICATE SERVER|CONNECT ANY DATABASE@12|CONNECT SQL|"
    "CONTROL SERVER|CREATE ANY DATABASE|CREATE AVAILABILITY GROUP@11|CREATE DDL EVENT NOTIFICATION|"
    "CREATE ENDPOINT|CREATE LOGIN@16|CREATE SERVER ROLE@11|CREATE TRACE EVENT NOTIFICATION|"
    "EXTERNAL ACCESS ASSEMBLY|IMPERSONATE ANY LOGIN@12|SELECT ALL USER SECURABLES@12|SHUTDOWN|UNSAFE ASSEMBLY|"
    "VIEW ANY DATABASE|VIEW ANY DEFINITION|VIEW ANY ERROR LOG@16|VIEW ANY PERFORMANCE DEFINITION@16|"
    "VIEW ANY SECURITY DEFINITION@16|VIEW SERVER PERFORMANCE STATE@16|VIEW SERVER SECURITY STATE@16|"
    "VIEW SERVER STATE";

// Names such as ALTER, CONTROL and SELECT appear in more than one class's list, and
// RefuseUnknownPermission relies on that overlap to choose between the server's "not compatible"
// words and a text naming the class.
constexpr std::string_view kDatabasePermissions =
    "ADMINISTER DATABASE BULK OPERATIONS@A|ALTER|ALTER ANY APPLICATION ROLE|ALTER ANY ASSEMBLY|"
    "ALTER ANY ASYMMETRIC KEY|ALTER ANY CERTIFICATE|ALTER ANY COLUMN ENCRYPTION KEY@13|"
    "ALTER ANY COLUMN MASTER KEY@13|ALTER ANY CONTRACT|ALTER ANY DATABASE AUDIT|ALTER ANY DATABASE DDL TRIGGER|"
    "ALTER ANY DATABASE EVENT NOTIFICATION|ALTER ANY DATABASE EVENT SESSION@A|"
    "ALTER ANY DATABASE SCOPED CONFIGURATION@13|ALTER ANY DATASPACE|ALTER ANY EXTERNAL DATA SOURCE@13|"
    "ALTER ANY EXTERNAL FILE FORMAT@13|ALTER ANY EXTERNAL LANGUAGE@15|ALTER ANY EXTERNAL LIBRARY@14|"
    "ALTER ANY FULLTEXT CATALOG|ALTER ANY MASK@13|ALTER ANY MESSAGE TYPE|ALTER ANY REMOTE SERVICE BINDING|"
    "ALTER ANY ROLE|ALTER ANY ROUTE|ALTER ANY SCHEMA|ALTER ANY SECURITY POLICY@13|"
    "ALTER ANY SENSITIVITY CLASSIFICATION@15|ALTER ANY SERVICE|ALTER ANY SYMMETRIC KEY|ALTER ANY USER|"
    "ALTER LEDGER@16|ALTER LEDGER CONFIGURATION@16|AUTHENTICATE|BACKUP DATABASE|BACKUP LOG|CHECKPOINT|CONNECT|"
    "CONNECT REPLICATION|CONTROL|CREATE AGGREGATE|CREATE ASSEMBLY|CREATE ASYMMETRIC KEY|CREATE CERTIFICATE|"
    "CREATE CONTRACT|CREATE DATABASE|CREATE DATABASE DDL EVENT NOTIFICATION|CREATE DEFAULT|"
    "CREATE EXTERNAL LANGUAGE@15|CREATE EXTERNAL LIBRARY@14|CREATE FULLTEXT CATALOG|CREATE FUNCTION|"
    "CREATE MESSAGE TYPE|CREATE PROCEDURE|CREATE QUEUE|CREATE REMOTE SERVICE BINDING|CREATE ROLE|CREATE ROUTE|"
    "CREATE RULE|CREATE SCHEMA|CREATE SERVICE|CREATE SYMMETRIC KEY|CREATE SYNONYM|CREATE TABLE|CREATE TYPE|"
    "CREATE VIEW|CREATE XML SCHEMA COLLECTION|DELETE|ENABLE LEDGER@16|EXECUTE|EXECUTE ANY EXTERNAL SCRIPT@13|"
    "INSERT|KILL DATABASE CONNECTION@A|REFERENCES|SELECT|SHOWPLAN|SUBSCRIBE QUERY NOTIFICATIONS|TAKE OWNERSHIP|"
    "UNMASK@13|UPDATE|VIEW ANY COLUMN ENCRYPTION KEY DEFINITION@13|VIEW ANY COLUMN MASTER KEY DEFINITION@13|"
    "VIEW ANY SENSITIVITY CLASSIFICATION@15|VIEW DATABASE PERFORMANCE STATE@16|VIEW DATABASE SECURITY STATE@16|"
    "VIEW DATABASE STATE|VIEW DEFINITION|VIEW LEDGER CONTENT@16|VIEW PERFORMANCE DEFINITION@16|"
    "VIEW SECURITY DEFINITION@16";

// Tags here are read by RefusePermissionOfRelease: for example, CREATE SEQUENCE carries @11, so a
// target of major version 10 is refused it.
constexpr std::string_view kSchemaPermissions =
    "ALTER|CONTROL|CREATE SEQUENCE@11|DELETE|EXECUTE|INSERT|REFERENCES|SELECT|TAKE OWNERSHIP|UNMASK@16|UPDATE|"
    "VIEW CHANGE TRACKING|VIEW DEFINITION|VIEW PERFORMANCE DEFINITION@16|VIEW SECURITY DEFINITION@16";

// RECEIVE appears only in this list, so RECEIVE asked for the schema class is found elsewhere and
// gets the server's "not compatible" text.
constexpr std::string_view kObjectPermissions =
    "ALTER|CONTROL|DELETE|EXECUTE|INSERT|RECEIVE|REFERENCES|SELECT|TAKE OWNERSHIP|UNMASK@16|UPDATE|"
    "VIEW CHANGE TRACKING|VIEW DEFINITION|VIEW PERFORMANCE DEFINITION@16|VIEW SECURITY DEFINITION@16";

// RefuseUnknownPermission walks these four classes to learn whether a permission the asked class
// lacks belongs to some other class.
constexpr std::array<PermissionClass, 4> kClasses{PermissionClass::Server, PermissionClass::Database,
                                                  PermissionClass::Schema, PermissionClass::Object};

// Object breaks out of the switch to the final return, so any value outside the three named cases
// also gets the object list.
std::string_view permissionsOf(PermissionClass cls) {
  switch (cls) {
    case PermissionClass::Server:
      return kServerPermissions;
    case PermissionClass::Database:
      return kDatabasePermissions;
    case PermissionClass::Schema:
      return kSchemaPermissions;
    case PermissionClass::Object:
      break;
  }
  return kObjectPermissions;
}

// The class names in lower case are used inside messages such as "schema permission X came with
// ...".
std::string_view classWord(PermissionClass cls) {
  switch (cls) {
    case PermissionClass::Server:
      return "server";
    case PermissionClass::Database:
      return "database";
    case PermissionClass::Schema:
      return "schema";
    case PermissionClass::Object:
      break;
  }
  return "object";
}

// How a fault names the edition.
std::string_view editionName(ormo::Edition edition) {
  // Every caller in this file passes only Azure SQL Database or a managed instance, so any edition
  // other than SQL Database is called a managed instance.
  return edition == ormo::EditionSQLDatabase ? "Azure SQL Database" : "a managed instance";
}

// The fault of a resource the edition has no object for.
base::Error notOnEdition(ormo::Edition edition, std::string_view what) {
  std::string_view name = editionName(edition);
  // The managed-instance name is capitalised at the start of the sentence and shortened before
  // "targets". For example, a managed instance and "SQL Server Agent alerts (sp_add_alert)" give
  // "A managed instance has no SQL Server Agent alerts (sp_add_alert): move the resource to a file
  // that managed instance targets do not read".
  return base::Errorf("%s has no %s: move the resource to a file that %s targets do not read",
                      edition == ormo::EditionManaged ? "A managed instance" : name, what,
                      edition == ormo::EditionManaged ? "managed instance" : name);
}

}  // namespace

bool LongSIDs(ormo::Edition edition) {
  return edition == ormo::EditionSQLDatabase || edition == ormo::EditionManaged;
}

base::Error RefuseSQLLoginSID(std::string_view sid, ormo::Edition edition) {
  // "0x" and two digits a byte.
  if (!LongSIDs(edition)) {
    // Only the length is checked: 34 characters, which is "0x" and 32 digits. The digits
    // themselves are not validated here.
    if (sid.size() == 2 + 2 * 16) return {};
    return base::New("Supplied parameter sid should be binary(16).");
  }
  // A fixed prefix of 16 bytes, then the 16 bytes of a GUID.
  constexpr std::string_view prefix = "0x01060000000000640000000000000000";
  // A long SID must be 66 characters, and its first 34 characters are compared with the prefix
  // ignoring case, so a lowercase prefix passes. The trailing 32 digits are not examined.
  if (sid.size() == 2 + 2 * 32 && base::EqualFold(sid.substr(0, prefix.size()), prefix)) return {};
  // substr(2) drops the prefix's own "0x", because the format string already writes one.
  return base::Errorf("Supplied parameter sid should be binary(32): %s takes a SID of 0x%s and the 16 bytes of a GUID",
                      editionName(edition), prefix.substr(2));
}

base::Error RefuseOnEdition(std::string_view type, std::string_view ensure, ormo::Edition edition) {
  struct Missing {
    ormo::Edition edition;
    std::string_view type, what;
  };
  // Types are matched exactly, not ignoring case. Azure SQL Database and a managed instance each
  // have an agent_alert entry with their own wording.
  static constexpr Missing missing[] = {
      {ormo::EditionSQLDatabase, "configuration", "server settings (sp_configure, sys.configurations)"},
      {ormo::EditionSQLDatabase, "server_permission", "server permissions (sys.server_permissions)"},
      {ormo::EditionSQLDatabase, "linked_server", "linked servers (sys.servers)"},
      {ormo::EditionSQLDatabase, "linked_login", "linked logins (sys.linked_logins)"},
      {ormo::EditionManaged, "agent_alert", "SQL Server Agent alerts (sp_add_alert)"},
      {ormo::EditionSQLDatabase, "agent_alert", "SQL Server Agent alerts (msdb.dbo.sysalerts)"},
  };
  // A managed instance's alert that is dropped is refused nowhere: there
  // is none to drop. Azure SQL Database has no msdb to look in.
  for (const Missing& m : missing)
    if (m.edition == edition && m.type == type &&
        (m.type != "agent_alert" || ensure != "absent" || edition == ormo::EditionSQLDatabase))
      return notOnEdition(edition, m.what);
  // This is reached for any edition, type or ensure value without a matching entry, including a
  // managed instance's alert whose ensure is "absent".
  return {};
}

base::Error RefuseFixedServerRoleOnEdition(std::string_view role, ormo::Edition edition, std::string_view collation) {
  // The role is trimmed only for the test, so the message shows it as the resource gives it.
  if (edition != ormo::EditionSQLDatabase || !FixedServerRole(base::TrimSpace(role), collation))
    return {};
  return notOnEdition(edition, base::Sprintf("fixed server role '%s'", role));
}

base::Error RefuseWindowsLoginOnEdition(std::string_view name, ormo::Edition edition) {
  // The backslash alone marks a Windows login. On editions where LongSIDs is false, such a name
  // passes.
  if (!LongSIDs(edition) || name.find('\\') == std::string_view::npos) return {};
  return notOnEdition(edition, "Windows logins (CREATE LOGIN ... FROM WINDOWS)");
}

base::Error RefuseLinkedServerWithoutProvider(std::string_view provider, int major) {
  // A provider of only whitespace counts as none named. Any release below major 16 passes whatever
  // the provider is.
  if (major < 16 || !base::TrimSpace(provider).empty()) return {};
  return base::New("provider: from SQL Server 2022 the server needs the provider named (SQL Server Native Client, "
                   "taken when none was named, is no longer shipped): set provider = \"MSOLEDBSQL\"");
}

base::Error RefuseMalformedPasswordHash(std::string_view credential, std::string_view password) {
  // The prefix test is case-sensitive, so a value beginning "0X0200" is treated as an ordinary
  // password and passes.
  if (!password.starts_with("0x0200") && !password.starts_with("0x0100")) return {};
  // Everything after "0x" must decode as hexadecimal. A 0x0100 value may be of any decodable
  // length, while a 0x0200 value must be exactly 142 characters: "0x" and 140 digits, which is 70
  // bytes.
  if (base::HexDecode(password.substr(2)) && (!password.starts_with("0x0200") || password.size() == 142)) return {};
  return base::Errorf("credential %s: the password begins like a password hash but is not one: want 0x and an even "
                      "number of hexadecimal digits (142 characters for a 0x0200 hash)",
                      credential);
}

base::Error RefuseHashOnEdition(std::string_view credential, ormo::Edition edition) {
  if (edition != ormo::EditionSQLDatabase) return {};
  return base::Errorf("credential %s holds a password hash: Azure SQL Database creates a login from a password only "
                      "(its CREATE LOGIN has no HASHED); nothing was sent",
                      credential);
}

base::Error RefusePasswordLength(std::string_view password) {
  // RuneCount counts UTF-8 code points, so 128 characters of multi-byte text pass even though they
  // take more than 128 bytes.
  if (base::RuneCount(password) <= 128) return {};
  return base::New("The password is longer than the 128 characters a login's password may have.");
}

base::Error RefusePasswordOptions(std::string_view name, std::optional<bool> policy, std::optional<bool> expiration) {
  // On a Windows name, either option being present refuses the resource, even one set to false.
  if (name.find('\\') != std::string_view::npos) {
    if (!policy && !expiration) return {};
    return base::Errorf("login %s: check_policy and check_expiration apply to SQL logins only; a Windows login "
                        "takes its password rules from Windows",
                        name);
  }
  // Only expiration true with policy explicitly false is refused. Expiration true with policy left
  // unset passes.
  if (expiration.value_or(false) && policy && !*policy)
    return base::New("The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF.");
  return {};
}

base::Error RefuseSpecialGrantee(std::string_view principal, std::string_view collation) {
  // The comparison uses the trimmed principal, so " dbo " is refused like "dbo".
  if (!NamedOneOf(base::TrimSpace(principal), {"sa", "dbo", "sys", "INFORMATION_SCHEMA"}, collation)) return {};
  return base::New(
      "Cannot grant, deny, or revoke permissions to sa, dbo, entity owner, information_schema, sys, or yourself.");
}

base::Error RefuseFixedServerRoleGrantee(std::string_view principal, std::string_view collation) {
  if (!FixedServerRole(base::TrimSpace(principal), collation)) return {};
  return base::New("Cannot grant, deny or revoke permissions to or from special roles.");
}

// The entry of the class's list for the permission (any case): the name
// and, after '@', the release that brought it; none when the class lacks it.
static std::optional<std::string_view> permissionEntry(PermissionClass cls, std::string_view permission) {
  std::string_view list = permissionsOf(cls);
  // The loop runs while at <= size so the last entry, which has no '|' after it, is still read.
  // find returns npos there, min clamps bar to the size, and at then moves past the end to stop
  // the loop. For example, with "ALTER|CONTROL" and "control": bar is 5 (ALTER), then at 6 bar is
  // 13 and CONTROL matches.
  for (size_t at = 0; at <= list.size();) {
    size_t bar = std::min(list.find('|', at), list.size());
    std::string_view entry = list.substr(at, bar - at);
    // With no '@', find gives npos and substr keeps the whole entry. The returned entry keeps its
    // tag for RefusePermissionOfRelease.
    if (base::EqualFold(entry.substr(0, entry.find('@')), permission)) return entry;
    at = bar + 1;
  }
  return std::nullopt;
}

bool KnownPermission(PermissionClass cls, std::string_view permission) {
  return permissionEntry(cls, permission).has_value();
}

base::Error RefusePermissionOfRelease(PermissionClass cls, std::string_view permission, ormo::Edition edition,
                                      int major) {
  auto entry = permissionEntry(cls, permission);
  size_t at = entry ? entry->find('@') : std::string_view::npos;
  // A permission the class lacks, or one with no tag, passes here. An unknown name is left to
  // RefuseUnknownPermission.
  if (at == std::string_view::npos) return {};
  std::string_view since = entry->substr(at + 1);
  // "@A" entries pass only on Azure SQL Database, whatever the major version.
  if (since == "A") {
    if (edition == ormo::EditionSQLDatabase) return {};
    return base::Errorf("%s permission %s exists on Azure SQL Database only", classWord(cls),
                        base::Upper(permission));
  }
  int first = 0;
  // If the tag does not parse, first stays 0 and every major version passes.
  std::from_chars(since.data(), since.data() + since.size(), first);
  // For example, CREATE LOGIN@16 on major 15 fails this test and is refused. On major 16 or later
  // it passes.
  if (major >= first) return {};
  // The release names from 2012 (major version 11) on, one a version.
  std::vector<std::string_view> names = ormo::ReleaseNames();
  std::string_view release = first >= 11 && first - 8 < static_cast<int>(names.size()) ? names[first - 8] : since;
  return base::Errorf("%s permission %s came with SQL Server %s; the target's release (major version %d) does not "
                      "have it",
                      classWord(cls), base::Upper(permission), release, major);
}

base::Error RefuseUnknownPermission(PermissionClass cls, std::string_view permission) {
  // For example, "RECEIVE" asked for the schema class is absent there but present in the object
  // list, giving the server's words. "FOO" is in no list and gets the text naming the class.
  if (KnownPermission(cls, permission)) return {};
  bool elsewhere =
      std::any_of(kClasses.begin(), kClasses.end(), [&](PermissionClass c) { return KnownPermission(c, permission); });
  if (elsewhere)
    return base::Errorf("Granted or revoked privilege %s is not compatible with object.", base::Upper(permission));
  return base::Errorf("'%s' is not among the server's %s permissions", permission, classWord(cls));
}

// Database has no case of its own work and breaks out to the system-database check below the
// switch.
base::Error RefuseSystemDrop(DropKind kind, std::string_view name, std::string_view collation) {
  switch (kind) {
    case DropKind::Login:
      // Only sa is refused among logins. Every other login name passes.
      if (NamedOneOf(name, {"sa"}, collation)) return base::Errorf("Cannot use the special principal '%s'.", name);
      return {};
    case DropKind::User:
      if (EveryDatabaseHasUser(name, collation))
        return base::Errorf("Cannot drop the user '%s'.", name);
      return {};
    case DropKind::Role:
      if (PublicRole(name, collation) || FixedDatabaseRole(name, collation))
        return base::Errorf("Cannot drop the role '%s'.", name);
      return {};
    case DropKind::Schema:
      if (EveryDatabaseHasSchema(name, collation))
        return base::Errorf("Cannot drop the schema '%s'.", name);
      return {};
    case DropKind::Database:
      break;
  }
  if (NamedOneOf(name, {"master", "model", "msdb", "tempdb"}, collation))
    return base::Errorf("Cannot drop the database '%s' because it is a system database.", name);
  return {};
}

std::string MissingObjectWords(std::string_view verb, std::string_view kind, std::string_view name) {
  return base::Sprintf("Cannot %s the %s '%s', because it does not exist or you do not have permission.", verb, kind,
                       name);
}

std::string NotALoginWords(std::string_view name) {
  return base::Sprintf("'%s' is not a valid login or you do not have permission.", name);
}

base::Error CheckScheduleDates(ormo::agent::Date start, ormo::agent::Date end) {
  // The "valid values" text is built from the Agent's own date bounds, so it follows DateZero and
  // DateMax.
  std::string valid = ormo::agent::DateZero.String() + ".." + ormo::agent::DateMax.String();
  // The start is checked before the end, so when both are out of range only @active_start_date is
  // reported.
  for (auto [param, date] : {std::pair{"@active_start_date", start}, std::pair{"@active_end_date", end}})
    if (date < ormo::agent::DateZero || date > ormo::agent::DateMax)
      return base::Errorf("The specified '%s' is invalid (valid values are: %s).", param, valid);
  // This order test runs only once both dates are known to lie in range.
  if (end < start) return base::New("@active_end_date cannot be before @active_start_date.");
  return {};
}

base::Error RefuseZeroInterval(std::int64_t count) {
  // Zero and every negative count are refused.
  if (count >= 1) return {};
  return base::New("The schedule for this job is invalid (reason: @freq_subday_interval must be at least 1.).");
}

base::Error RefuseAlertWithoutEvent(std::int64_t messageID, std::int64_t severity) {
  // An alert passes when either number is nonzero. Only both being zero is refused.
  if (messageID != 0 || severity != 0) return {};
  return base::New("Supply either a non-zero message ID, non-zero severity, non-null performance condition, or "
                   "non-null WMI namespace and query.");
}

base::Error RefuseAgentName(std::string_view param, std::string_view name) {
  // In the format, '%%' prints a single '%'.
  if (name.find('%') == std::string_view::npos) return {};
  return base::Errorf("The specified %s ('%s') holds '%%', which the Agent refuses in job and operator names.", param,
                      name);
}

base::Error CheckIntParameter(std::string_view param, std::int64_t value, std::int64_t least) {
  // Both bounds are inclusive: with least 1, the value 0 is refused and 2147483647 passes.
  if (value >= least && value <= kIntParameterMax) return {};
  return base::Errorf("The specified '%s' is invalid (valid values are: %d..%d).", param, least, kIntParameterMax);
}

base::Error RefuseLinkedServerNamedAsInstance(std::string_view name, std::string_view instance,
                                              std::string_view collation) {
  // An empty instance name passes everything. Only the linked server's name is trimmed, not the
  // instance name.
  if (instance.empty() || !base::CollationEqual(base::TrimSpace(name), instance, collation)) return {};
  return base::Errorf("The server '%s' already exists.", name);
}

base::Error RefuseUnknownRelease(std::string_view release) {
  std::vector<std::string_view> names = ormo::ReleaseNames();
  // Release names match ignoring case. On failure the message lists every known name, separated by
  // ", ".
  if (std::any_of(names.begin(), names.end(), [&](std::string_view n) { return base::EqualFold(n, release); }))
    return {};
  std::string known;
  for (std::string_view n : names) known += (known.empty() ? "" : ", ") + std::string(n);
  return base::Errorf("for_versions: '%s' names no release; the releases are %s", release, known);
}

base::Error RefuseNulInLabels(const std::vector<std::string>& labels) {
  // Labels are counted from 1 in the message, and only the first label holding a NUL is reported.
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i].find('\0') != std::string::npos)
      return base::Errorf("label %d holds a NUL character (\\u0000), which no server name can hold", i + 1);
  return {};
}

std::string DatabaseMissingWords(std::string_view name) {
  return base::Sprintf("Database '%s' does not exist. Make sure that the name is entered correctly.", name);
}

base::Error RefuseBlankName(std::string_view attr, std::string_view name) {
  // A name made only of whitespace is refused like an empty one.
  if (!base::TrimSpace(name).empty()) return {};
  return base::Errorf("'%s' cannot be empty", attr);
}

}  // namespace tessaro::vorn
