/*
 * Turns rules the server enforces into errors raised before anything is sent. Most are worded as
 * the server's own messages, so a refusal reads the same whether this check or the server finds
 * it. Each Refuse or Check function takes plain values and returns an empty error when the value
 * passes, so a caller can test the result and push it onto its list of faults; the other functions
 * build message texts. Permission names are held in one '|'-separated text per class, which
 * KnownPermission walks field by field and RefuseUnknownPermission tries across every class. No
 * function keeps state or takes a server connection.
 */
#include "vorn/handlers/server_refusals.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/format.h"
#include "base/utf8.h"
#include "ormo/server.h"
#include "vorn/handlers/handler_util.h"

namespace tessaro::vorn {
namespace {

// True when name equals any of names without regard to case, so "Master" matches "master"; used
// for the fixed name sets of grantees and system databases.
bool anyFold(std::initializer_list<std::string_view> names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return base::EqualFold(n, name); });
}

// The permissions of each class as the server documents them, one text per
// class, the names apart by '|'.
constexpr std::string_view kServerPermissions =
    "ADMINISTER BULK OPERATIONS|ALTER ANY AVAILABILITY GROUP|ALTER ANY CONNECTION|ALTER ANY CREDENTIAL|"
    "ALTER ANY DATABASE|ALTER ANY ENDPOINT|ALTER ANY EVENT NOTIFICATION|ALTER ANY EVENT SESSION|"
    "ALTER ANY LINKED SERVER|ALTER ANY LOGIN|ALTER ANY SERVER AUDIT|ALTER ANY SERVER ROLE|ALTER RESOURCES|"
    "ALTER SERVER STATE|ALTER SETTINGS|ALTER TRACE|AUTHENTICATE SERVER|CONNECT ANY DATABASE|CONNECT SQL|"
    "CONTROL SERVER|CREATE ANY DATABASE|CREATE AVAILABILITY GROUP|CREATE DDL EVENT NOTIFICATION|CREATE ENDPOINT|"
    "CREATE LOGIN|CREATE SERVER ROLE|CREATE TRACE EVENT NOTIFICATION|EXTERNAL ACCESS ASSEMBLY|"
    "IMPERSONATE ANY LOGIN|SELECT ALL USER SECURABLES|SHUTDOWN|UNSAFE ASSEMBLY|VIEW ANY DATABASE|"
    "VIEW ANY DEFINITION|VIEW ANY ERROR LOG|VIEW ANY PERFORMANCE DEFINITION|VIEW ANY SECURITY DEFINITION|"
    "VIEW SERVER PERFORMANCE STATE|VIEW SERVER SECURITY STATE|VIEW SERVER STATE";

// Database permissions share several names with the schema and object lists, such as ALTER,
// CONTROL and SELECT; a lookup only asks whether a name is in one class's text, so the overlap
// does no harm.
constexpr std::string_view kDatabasePermissions =
    "ADMINISTER DATABASE BULK OPERATIONS|ALTER|ALTER ANY APPLICATION ROLE|ALTER ANY ASSEMBLY|"
    "ALTER ANY ASYMMETRIC KEY|ALTER ANY CERTIFICATE|ALTER ANY COLUMN ENCRYPTION KEY|ALTER ANY COLUMN MASTER KEY|"
    "ALTER ANY CONTRACT|ALTER ANY DATABASE AUDIT|ALTER ANY DATABASE DDL TRIGGER|"
    "ALTER ANY DATABASE EVENT NOTIFICATION|ALTER ANY DATABASE EVENT SESSION|"
    "ALTER ANY DATABASE SCOPED CONFIGURATION|ALTER ANY DATASPACE|ALTER ANY EXTERNAL DATA SOURCE|"
    "ALTER ANY EXTERNAL FILE FORMAT|ALTER ANY EXTERNAL LANGUAGE|ALTER ANY EXTERNAL LIBRARY|"
    "ALTER ANY FULLTEXT CATALOG|ALTER ANY MASK|ALTER ANY MESSAGE TYPE|ALTER ANY REMOTE SERVICE BINDING|"
    "ALTER ANY ROLE|ALTER ANY ROUTE|ALTER ANY SCHEMA|ALTER ANY SECURITY POLICY|"
    "ALTER ANY SENSITIVITY CLASSIFICATION|ALTER ANY SERVICE|ALTER ANY SYMMETRIC KEY|ALTER ANY USER|ALTER LEDGER|"
    "ALTER LEDGER CONFIGURATION|AUTHENTICATE|BACKUP DATABASE|BACKUP LOG|CHECKPOINT|CONNECT|CONNECT REPLICATION|"
    "CONTROL|CREATE AGGREGATE|CREATE ASSEMBLY|CREATE ASYMMETRIC KEY|CREATE CERTIFICATE|CREATE CONTRACT|"
    "CREATE DATABASE|CREATE DATABASE DDL EVENT NOTIFICATION|CREATE DEFAULT|CREATE EXTERNAL LANGUAGE|"
    "CREATE EXTERNAL LIBRARY|CREATE FULLTEXT CATALOG|CREATE FUNCTION|CREATE MESSAGE TYPE|CREATE PROCEDURE|"
    "CREATE QUEUE|CREATE REMOTE SERVICE BINDING|CREATE ROLE|CREATE ROUTE|CREATE RULE|CREATE SCHEMA|"
    "CREATE SERVICE|CREATE SYMMETRIC KEY|CREATE SYNONYM|CREATE TABLE|CREATE TYPE|CREATE VIEW|"
    "CREATE XML SCHEMA COLLECTION|DELETE|ENABLE LEDGER|EXECUTE|EXECUTE ANY EXTERNAL SCRIPT|INSERT|"
    "KILL DATABASE CONNECTION|REFERENCES|SELECT|SHOWPLAN|SUBSCRIBE QUERY NOTIFICATIONS|TAKE OWNERSHIP|UNMASK|"
    "UPDATE|VIEW ANY COLUMN ENCRYPTION KEY DEFINITION|VIEW ANY COLUMN MASTER KEY DEFINITION|"
    "VIEW ANY SENSITIVITY CLASSIFICATION|VIEW DATABASE PERFORMANCE STATE|VIEW DATABASE SECURITY STATE|"
    "VIEW DATABASE STATE|VIEW DEFINITION|VIEW LEDGER CONTENT|VIEW PERFORMANCE DEFINITION|VIEW SECURITY DEFINITION";

// Schema permissions also hold CREATE SEQUENCE, which the object list lacks, while RECEIVE is in
// the object list only.
constexpr std::string_view kSchemaPermissions =
    "ALTER|CONTROL|CREATE SEQUENCE|DELETE|EXECUTE|INSERT|REFERENCES|SELECT|TAKE OWNERSHIP|UNMASK|UPDATE|"
    "VIEW CHANGE TRACKING|VIEW DEFINITION|VIEW PERFORMANCE DEFINITION|VIEW SECURITY DEFINITION";

// Object permissions. permissionsOf also returns this text for any class value its switch does not
// name.
constexpr std::string_view kObjectPermissions =
    "ALTER|CONTROL|DELETE|EXECUTE|INSERT|RECEIVE|REFERENCES|SELECT|TAKE OWNERSHIP|UNMASK|UPDATE|"
    "VIEW CHANGE TRACKING|VIEW DEFINITION|VIEW PERFORMANCE DEFINITION|VIEW SECURITY DEFINITION";

// The classes RefuseUnknownPermission searches when a name is not in the requested class. Order
// does not matter, because only whether some class knows the name is used.
constexpr std::array<PermissionClass, 4> kClasses{PermissionClass::Server, PermissionClass::Database,
                                                  PermissionClass::Schema, PermissionClass::Object};

// Maps a class to its permission text. Object breaks out of the switch to the shared return, which
// also catches a value outside the enum.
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

// The word a class is named by in RefuseUnknownPermission's own message, for example "database" in
// "'FOO' is not among the server's database permissions".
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

}  // namespace

// Tests length only: exactly 34 characters, the prefix and 32 digits for 16 bytes, passes. A
// 20-byte sid (42 characters) gets the server's binary(16) refusal.
base::Error RefuseSQLLoginSID(std::string_view sid) {
  // "0x" and two digits a byte.
  if (sid.size() == 2 + 2 * 16) return {};
  return base::New("Supplied parameter sid should be binary(16).");
}

// Only a password that starts like a hash is examined; any other text passes at once.
base::Error RefuseMalformedPasswordHash(std::string_view credential, std::string_view password) {
  // For example "secret" or "0x0300..." returns here, since neither prefix matches.
  if (!password.starts_with("0x0200") && !password.starts_with("0x0100")) return {};
  // The digits after "0x" must decode as hexadecimal, and a 0x0200 text must also be exactly 142
  // characters long. So "0x0100AB" passes, "0x0200AB" is refused for its length, and "0x0100G" is
  // refused because it does not decode.
  if (base::HexDecode(password.substr(2)) && (!password.starts_with("0x0200") || password.size() == 142)) return {};
  return base::Errorf("credential %s: the password begins like a password hash but is not one: want 0x and an even "
                      "number of hexadecimal digits (142 characters for a 0x0200 hash)",
                      credential);
}

// A backslash in the name marks a Windows login. For such a login, giving either option at all is
// refused, even as false.
base::Error RefusePasswordOptions(std::string_view name, std::optional<bool> policy, std::optional<bool> expiration) {
  if (name.find('\\') != std::string_view::npos) {
    if (!policy && !expiration) return {};
    return base::Errorf("login %s: check_policy and check_expiration apply to SQL logins only; a Windows login "
                        "takes its password rules from Windows",
                        name);
  }
  // For a SQL login, only expiration on with policy explicitly off is refused; expiration on with
  // policy absent passes and leaves the default to the server.
  if (expiration.value_or(false) && policy && !*policy)
    return base::New("The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF.");
  return {};
}

// The name is trimmed and compared without case, so " SA " and "Dbo" are refused like "sa" and
// "dbo".
base::Error RefuseSpecialGrantee(std::string_view principal) {
  if (!anyFold({"sa", "dbo", "sys", "INFORMATION_SCHEMA"}, base::TrimSpace(principal))) return {};
  return base::New(
      "Cannot grant, deny, or revoke permissions to sa, dbo, entity owner, information_schema, sys, or yourself.");
}

// Trims the principal before asking FixedServerRole, so surrounding spaces do not get a fixed role
// past the check.
base::Error RefuseFixedServerRoleGrantee(std::string_view principal) {
  if (!FixedServerRole(base::TrimSpace(principal))) return {};
  return base::New("Cannot grant, deny or revoke permissions to or from special roles.");
}

// Walks the list one field at a time. For "ALTER|CONTROL" and "control": the first field, at 0 up
// to the bar at 5, is "ALTER"; the second, at 6, finds no bar, so the end is clamped to 13 and
// "CONTROL" matches without case. Once at passes the end, the loop stops with false.
bool KnownPermission(PermissionClass cls, std::string_view permission) {
  std::string_view list = permissionsOf(cls);
  for (size_t at = 0; at <= list.size();) {
    size_t bar = std::min(list.find('|', at), list.size());
    if (base::EqualFold(list.substr(at, bar - at), permission)) return true;
    at = bar + 1;
  }
  return false;
}

// A name that is known to another class gets the server's incompatibility message with the name
// upper-cased. For example "shutdown" asked of Database is found in Server, giving "Granted or
// revoked privilege SHUTDOWN is not compatible with object.". A name no class knows gets the local
// message naming the class.
base::Error RefuseUnknownPermission(PermissionClass cls, std::string_view permission) {
  if (KnownPermission(cls, permission)) return {};
  bool elsewhere =
      std::any_of(kClasses.begin(), kClasses.end(), [&](PermissionClass c) { return KnownPermission(c, permission); });
  if (elsewhere)
    return base::Errorf("Granted or revoked privilege %s is not compatible with object.", base::Upper(permission));
  return base::Errorf("'%s' is not among the server's %s permissions", permission, classWord(cls));
}

// Database, like any value the switch does not name, falls out to the system-database check after
// it.
base::Error RefuseSystemDrop(DropKind kind, std::string_view name) {
  switch (kind) {
    case DropKind::Login:
      // Only sa is protected among logins, compared without case; the message echoes the name as
      // given.
      if (base::EqualFold(name, "sa")) return base::Errorf("Cannot use the special principal '%s'.", name);
      return {};
    case DropKind::User:
      if (EveryDatabaseHasUser(name))
        return base::Errorf("Cannot drop the user '%s'.", name);
      return {};
    case DropKind::Role:
      // public is tested here by name, the fixed database roles by FixedDatabaseRole.
      if (base::EqualFold(name, "public") || FixedDatabaseRole(name))
        return base::Errorf("Cannot drop the role '%s'.", name);
      return {};
    case DropKind::Schema:
      if (EveryDatabaseHasSchema(name))
        return base::Errorf("Cannot drop the schema '%s'.", name);
      return {};
    case DropKind::Database:
      break;
  }
  // The four system databases, compared without case, so "TempDB" is refused too.
  if (anyFold({"master", "model", "msdb", "tempdb"}, name))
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

// Each date is range-checked first, start before end, and the first one out of range is reported
// with the valid span. Only then is the order tested; equal start and end dates pass.
base::Error CheckScheduleDates(ormo::agent::Date start, ormo::agent::Date end) {
  std::string valid = ormo::agent::DateZero.String() + ".." + ormo::agent::DateMax.String();
  for (auto [param, date] : {std::pair{"@active_start_date", start}, std::pair{"@active_end_date", end}})
    if (date < ormo::agent::DateZero || date > ormo::agent::DateMax)
      return base::Errorf("The specified '%s' is invalid (valid values are: %s).", param, valid);
  if (end < start) return base::New("@active_end_date cannot be before @active_start_date.");
  return {};
}

// Zero and any negative count are refused; 1 is the least accepted.
base::Error RefuseZeroInterval(std::int64_t count) {
  if (count >= 1) return {};
  return base::New("The schedule for this job is invalid (reason: @freq_subday_interval must be at least 1.).");
}

// Refused only when both are zero; either one non-zero is enough.
base::Error RefuseAlertWithoutEvent(std::int64_t messageID, std::int64_t severity) {
  if (messageID != 0 || severity != 0) return {};
  return base::New("Supply either a non-zero message ID, non-zero severity, non-null performance condition, or "
                   "non-null WMI namespace and query.");
}

// Any '%' in the name is refused. The doubled %% in the format prints a single '%' in the message.
base::Error RefuseAgentName(std::string_view param, std::string_view name) {
  if (name.find('%') == std::string_view::npos) return {};
  return base::Errorf("The specified %s ('%s') holds '%%', which the Agent refuses in job and operator names.", param,
                      name);
}

// Both bounds are inclusive: value equal to least or to kIntParameterMax passes.
base::Error CheckIntParameter(std::string_view param, std::int64_t value, std::int64_t least) {
  if (value >= least && value <= kIntParameterMax) return {};
  return base::Errorf("The specified '%s' is invalid (valid values are: %d..%d).", param, least, kIntParameterMax);
}

// An empty instance name never refuses. Otherwise the name is trimmed and compared without case,
// so " SRV1 " clashes with instance "srv1".
base::Error RefuseLinkedServerNamedAsInstance(std::string_view name, std::string_view instance) {
  if (instance.empty() || !base::EqualFold(base::TrimSpace(name), instance)) return {};
  return base::Errorf("The server '%s' already exists.", name);
}

// Matches without case against the release names; on a miss, lists them all, so names {"a","b"}
// give "the releases are a, b".
base::Error RefuseUnknownRelease(std::string_view release) {
  std::vector<std::string_view> names = ormo::ReleaseNames();
  if (std::any_of(names.begin(), names.end(), [&](std::string_view n) { return base::EqualFold(n, release); }))
    return {};
  std::string known;
  for (std::string_view n : names) known += (known.empty() ? "" : ", ") + std::string(n);
  return base::Errorf("for_versions: '%s' names no release; the releases are %s", release, known);
}

// Only the first label holding a NUL is reported, numbered from 1, so the third label shows as
// "label 3".
base::Error RefuseNulInLabels(const std::vector<std::string>& labels) {
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i].find('\0') != std::string::npos)
      return base::Errorf("label %d holds a NUL character (\\u0000), which no server name can hold", i + 1);
  return {};
}

// A name of only spaces counts as empty and is refused like "".
base::Error RefuseBlankName(std::string_view attr, std::string_view name) {
  if (!base::TrimSpace(name).empty()) return {};
  return base::Errorf("'%s' cannot be empty", attr);
}

}  // namespace tessaro::vorn
