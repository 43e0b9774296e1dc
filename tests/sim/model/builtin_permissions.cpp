/*
 * Answers whether a permission name belongs to a securable class, whether a server release and
 * edition have it, and whether an object's catalog type accepts it. Four constant tables hold the
 * names for each class. The helper `of` picks a table by class name, and `in` scans a table
 * case-insensitively. Known and KnownAnywhere are built on these two helpers. InRelease uses its
 * own version table, and FitsObject uses its own per-type exclusion lists, matched with the same
 * case-insensitive scan.
 */
#include "sim/model/builtin_permissions.h"

#include <algorithm>
#include <span>

#include "base/utf8.h"

namespace tessaro::sim::permissions {
namespace {

// Permission names for class SERVER. Like the other three tables, it is searched linearly by `in`
// with case-folded comparison, so the order of names does not matter.
constexpr std::string_view kServer[] = {
    "ADMINISTER BULK OPERATIONS", "ALTER ANY AVAILABILITY GROUP", "ALTER ANY CONNECTION", "ALTER ANY CREDENTIAL",
    "ALTER ANY DATABASE", "ALTER ANY ENDPOINT", "ALTER ANY EVENT NOTIFICATION", "ALTER ANY EVENT SESSION",
    "ALTER ANY LINKED SERVER", "ALTER ANY LOGIN", "ALTER ANY SERVER AUDIT", "ALTER ANY SERVER ROLE",
    "ALTER RESOURCES", "ALTER SERVER STATE", "ALTER SETTINGS", "ALTER TRACE", "AUTHENTICATE SERVER",
    "CONNECT ANY DATABASE", "CONNECT SQL", "CONTROL SERVER", "CREATE ANY DATABASE", "CREATE AVAILABILITY GROUP",
    "CREATE DDL EVENT NOTIFICATION", "CREATE ENDPOINT", "CREATE LOGIN", "CREATE SERVER ROLE",
    "CREATE TRACE EVENT NOTIFICATION", "EXTERNAL ACCESS ASSEMBLY", "IMPERSONATE ANY LOGIN",
    "SELECT ALL USER SECURABLES", "SHUTDOWN", "UNSAFE ASSEMBLY", "VIEW ANY DATABASE", "VIEW ANY DEFINITION",
    "VIEW ANY ERROR LOG", "VIEW ANY PERFORMANCE DEFINITION", "VIEW ANY SECURITY DEFINITION", "VIEW SERVER STATE",
    "VIEW SERVER PERFORMANCE STATE", "VIEW SERVER SECURITY STATE"};

// Permission names for class DATABASE.
constexpr std::string_view kDatabase[] = {
    "ADMINISTER DATABASE BULK OPERATIONS", "ALTER", "ALTER ANY APPLICATION ROLE", "ALTER ANY ASSEMBLY",
    "ALTER ANY ASYMMETRIC KEY", "ALTER ANY CERTIFICATE", "ALTER ANY COLUMN ENCRYPTION KEY",
    "ALTER ANY COLUMN MASTER KEY", "ALTER ANY CONTRACT", "ALTER ANY DATABASE AUDIT", "ALTER ANY DATABASE DDL TRIGGER",
    "ALTER ANY DATABASE EVENT NOTIFICATION", "ALTER ANY DATABASE EVENT SESSION",
    "ALTER ANY DATABASE SCOPED CONFIGURATION", "ALTER ANY DATASPACE", "ALTER ANY EXTERNAL DATA SOURCE",
    "ALTER ANY EXTERNAL FILE FORMAT", "ALTER ANY EXTERNAL LANGUAGE", "ALTER ANY EXTERNAL LIBRARY",
    "ALTER ANY FULLTEXT CATALOG", "ALTER ANY MASK", "ALTER ANY MESSAGE TYPE", "ALTER ANY REMOTE SERVICE BINDING",
    "ALTER ANY ROLE", "ALTER ANY ROUTE", "ALTER ANY SCHEMA", "ALTER ANY SECURITY POLICY",
    "ALTER ANY SENSITIVITY CLASSIFICATION", "ALTER ANY SERVICE", "ALTER ANY SYMMETRIC KEY", "ALTER ANY USER",
    "ALTER LEDGER", "ALTER LEDGER CONFIGURATION", "AUTHENTICATE", "BACKUP DATABASE", "BACKUP LOG", "CHECKPOINT",
    "CONNECT", "CONNECT REPLICATION", "CONTROL", "CREATE AGGREGATE", "CREATE ASSEMBLY", "CREATE ASYMMETRIC KEY",
    "CREATE CERTIFICATE", "CREATE CONTRACT", "CREATE DATABASE", "CREATE DATABASE DDL EVENT NOTIFICATION",
    "CREATE DEFAULT", "CREATE EXTERNAL LANGUAGE", "CREATE EXTERNAL LIBRARY", "CREATE FULLTEXT CATALOG",
    "CREATE FUNCTION", "CREATE MESSAGE TYPE", "CREATE PROCEDURE", "CREATE QUEUE", "CREATE REMOTE SERVICE BINDING",
    "CREATE ROLE", "CREATE ROUTE", "CREATE RULE", "CREATE SCHEMA", "CREATE SERVICE", "CREATE SYMMETRIC KEY",
    "CREATE SYNONYM", "CREATE TABLE", "CREATE TYPE", "CREATE VIEW", "CREATE XML SCHEMA COLLECTION", "DELETE",
    "ENABLE LEDGER", "EXECUTE", "EXECUTE ANY EXTERNAL SCRIPT", "INSERT", "KILL DATABASE CONNECTION", "REFERENCES",
    "SELECT", "SHOWPLAN", "SUBSCRIBE QUERY NOTIFICATIONS", "TAKE OWNERSHIP", "UNMASK", "UPDATE",
    "VIEW ANY COLUMN ENCRYPTION KEY DEFINITION", "VIEW ANY COLUMN MASTER KEY DEFINITION",
    "VIEW ANY SENSITIVITY CLASSIFICATION", "VIEW DATABASE PERFORMANCE STATE", "VIEW DATABASE SECURITY STATE",
    "VIEW DATABASE STATE", "VIEW DEFINITION", "VIEW LEDGER CONTENT", "VIEW PERFORMANCE DEFINITION",
    "VIEW SECURITY DEFINITION"};

// Permission names for class SCHEMA.
constexpr std::string_view kSchema[] = {
    "ALTER",  "CONTROL",    "CREATE SEQUENCE", "DELETE",         "EXECUTE",   "INSERT",
    "REFERENCES", "SELECT", "TAKE OWNERSHIP",  "UNMASK",         "UPDATE",    "VIEW CHANGE TRACKING",
    "VIEW DEFINITION", "VIEW PERFORMANCE DEFINITION", "VIEW SECURITY DEFINITION"};

// Permission names for class OBJECT.
constexpr std::string_view kObject[] = {
    "ALTER",  "CONTROL", "DELETE", "EXECUTE", "INSERT", "RECEIVE", "REFERENCES", "SELECT", "TAKE OWNERSHIP",
    "UNMASK", "UPDATE",  "VIEW CHANGE TRACKING", "VIEW DEFINITION", "VIEW PERFORMANCE DEFINITION",
    "VIEW SECURITY DEFINITION"};

// The comparison ignores case only, so extra or missing blanks make a name unknown.
bool in(std::span<const std::string_view> list, std::string_view permission) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view p) { return base::EqualFold(p, permission); });
}

// An unrecognized class gives an empty span, so Known is false for every permission in that class.
std::span<const std::string_view> of(std::string_view cls) {
  if (base::EqualFold(cls, "SERVER")) return kServer;
  if (base::EqualFold(cls, "DATABASE")) return kDatabase;
  if (base::EqualFold(cls, "SCHEMA")) return kSchema;
  if (base::EqualFold(cls, "OBJECT")) return kObject;
  return {};
}

}  // namespace

bool Known(std::string_view cls, std::string_view permission) { return in(of(cls), permission); }

bool InRelease(std::string_view cls, std::string_view permission, int major, int edition) {
  // The release (major version) that brought a name; 0: Azure SQL
  // Database's alone.
  struct Since {
    // Class and permission name, matched exactly and case-sensitively. Unlike Known, InRelease
    // only finds an entry when both strings are given in upper case.
    std::string_view cls, name;
    // The first major version that has the name, or 0 for a name only edition 5 has.
    int major;
  };
  // The check stops at the first entry whose class and name both match. A name can appear under
  // several classes (UNMASK, for example), so the class decides which entry applies.
  static constexpr Since kSince[] = {
      {"SERVER", "ALTER ANY AVAILABILITY GROUP", 11}, {"SERVER", "ALTER ANY SERVER ROLE", 11},
      {"SERVER", "CREATE AVAILABILITY GROUP", 11},    {"SERVER", "CREATE SERVER ROLE", 11},
      {"SERVER", "CONNECT ANY DATABASE", 12},         {"SERVER", "IMPERSONATE ANY LOGIN", 12},
      {"SERVER", "SELECT ALL USER SECURABLES", 12},   {"SERVER", "CREATE LOGIN", 16},
      {"SERVER", "VIEW ANY ERROR LOG", 16},           {"SERVER", "VIEW ANY PERFORMANCE DEFINITION", 16},
      {"SERVER", "VIEW ANY SECURITY DEFINITION", 16}, {"SERVER", "VIEW SERVER PERFORMANCE STATE", 16},
      {"SERVER", "VIEW SERVER SECURITY STATE", 16},   {"DATABASE", "ALTER ANY DATABASE SCOPED CONFIGURATION", 13},
      {"DATABASE", "ALTER ANY MASK", 13},             {"DATABASE", "UNMASK", 13},
      {"DATABASE", "EXECUTE ANY EXTERNAL SCRIPT", 13}, {"DATABASE", "ALTER ANY EXTERNAL LIBRARY", 14},
      {"DATABASE", "CREATE EXTERNAL LIBRARY", 14},    {"DATABASE", "ALTER ANY EXTERNAL LANGUAGE", 15},
      {"DATABASE", "CREATE EXTERNAL LANGUAGE", 15},   {"DATABASE", "ALTER ANY SENSITIVITY CLASSIFICATION", 15},
      {"DATABASE", "VIEW ANY SENSITIVITY CLASSIFICATION", 15}, {"DATABASE", "VIEW DATABASE SECURITY STATE", 16},
      {"DATABASE", "VIEW DATABASE PERFORMANCE STATE", 16}, {"DATABASE", "VIEW SECURITY DEFINITION", 16},
      {"DATABASE", "VIEW PERFORMANCE DEFINITION", 16}, {"DATABASE", "ENABLE LEDGER", 16},
      {"DATABASE", "ALTER LEDGER", 16},               {"DATABASE", "ALTER LEDGER CONFIGURATION", 16},
      {"DATABASE", "VIEW LEDGER CONTENT", 16},        {"DATABASE", "ADMINISTER DATABASE BULK OPERATIONS", 0},
      {"DATABASE", "ALTER ANY DATABASE EVENT SESSION", 0}, {"DATABASE", "KILL DATABASE CONNECTION", 0},
      {"SCHEMA", "UNMASK", 16},                       {"SCHEMA", "VIEW SECURITY DEFINITION", 16},
      {"SCHEMA", "VIEW PERFORMANCE DEFINITION", 16},  {"OBJECT", "UNMASK", 16},
      {"OBJECT", "VIEW SECURITY DEFINITION", 16},     {"OBJECT", "VIEW PERFORMANCE DEFINITION", 16},
  };
  for (const Since& s : kSince)
    if (s.cls == cls && s.name == permission) return s.major == 0 ? edition == 5 : major >= s.major;
  // A name missing from the table counts as present in every release. Whether the class has the
  // name at all is Known's question, not this one.
  return true;
}

bool KnownAnywhere(std::string_view permission) {
  // Classes are tried in a fixed order, and the first one that has the name settles the answer.
  for (std::string_view cls : {"SERVER", "DATABASE", "SCHEMA", "OBJECT"})
    if (Known(cls, permission)) return true;
  return false;
}

bool FitsObject(std::string_view type, std::string_view permission) {
  // What each kind of object does not take: a table or view is not
  // executed or received from; a procedure is executed, never read or
  // written; a scalar function is executed or referenced.
  static constexpr std::string_view kNotData[] = {"EXECUTE", "RECEIVE"};
  static constexpr std::string_view kNotCode[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES", "RECEIVE",
                                                  "UNMASK", "VIEW CHANGE TRACKING"};
  static constexpr std::string_view kNotScalar[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "RECEIVE", "UNMASK",
                                                    "VIEW CHANGE TRACKING"};
  // The type is trimmed and upper-cased before matching, so "u " matches "U".
  std::string t = base::Upper(base::TrimSpace(type));
  // Tables and views refuse only EXECUTE and RECEIVE. For example, ("U", "execute") is false
  // because the check is case-folded.
  if (t == "U" || t == "V") return !in(kNotData, permission);
  // Procedure types P, PC and X refuse the data permissions, but keep EXECUTE, ALTER, CONTROL and
  // the VIEW ... DEFINITION names.
  if (t == "P" || t == "PC" || t == "X") return !in(kNotCode, permission);
  // Scalar function types FN and FS keep REFERENCES, unlike procedures.
  if (t == "FN" || t == "FS") return !in(kNotScalar, permission);
  // Any other type string, including an empty one, accepts every permission.
  return true;
}

}  // namespace tessaro::sim::permissions
