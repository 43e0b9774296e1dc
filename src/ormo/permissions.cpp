#include "ormo/permissions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

// DISTINCT folds the rows of several grantors into one permission; the
// state is left out of the columns so that a GRANT and a GRANT WITH GRANT
// OPTION of the same permission are one, too.
constexpr std::string_view kDatabasePermission =
    "SELECT DISTINCT DB_NAME() AS [database_name], perms.[class_desc], perms.[permission_name], "
    "dp.[name] AS [user_name], major_id "
    "FROM sys.database_permissions perms "
    "JOIN sys.database_principals dp ON dp.principal_id = perms.grantee_principal_id "
    "WHERE 1 = 1 AND perms.major_id = 0 AND perms.minor_id = 0 AND perms.[state] IN ('G', 'W') "
    "AND perms.[class_desc] = 'DATABASE'";
constexpr std::string_view kDatabasePermissionByName = " AND [permission_name] = @perm AND dp.[name] = @user";

constexpr std::string_view kSchemaPermission =
    "SELECT DISTINCT perms.[class_desc], perms.major_id, perms.[permission_name], u.[name] AS [user] "
    "FROM sys.database_permissions perms "
    "JOIN sys.database_principals u ON u.principal_id = perms.grantee_principal_id "
    "WHERE perms.class_desc = 'SCHEMA' AND major_id = SCHEMA_id(@schema) AND permission_name = @perm "
    "AND [state] IN ('G', 'W') AND u.[name] = @user";
// Every schema permission, with the schema's name to look it up by.
constexpr std::string_view kSchemaPermissions =
    "SELECT DISTINCT perms.[class_desc], perms.major_id, perms.[permission_name], u.[name] AS [user], "
    "SCHEMA_NAME(perms.major_id) AS [schema_name] "
    "FROM sys.database_permissions perms "
    "JOIN sys.database_principals u ON u.principal_id = perms.grantee_principal_id "
    "WHERE perms.class_desc = 'SCHEMA' AND [state] IN ('G', 'W')";

constexpr std::string_view kObjectPermission =
    "SELECT DISTINCT DB_NAME() AS [database_name], perms.[class_desc], perms.[permission_name], "
    "dp.[name] AS [user_name], major_id, SCHEMA_NAME(o.schema_id) AS [schema_name], o.[name] as [object_name] "
    "FROM sys.database_permissions perms "
    "JOIN sys.database_principals dp ON dp.principal_id = perms.grantee_principal_id "
    "JOIN sys.objects o ON o.object_id = perms.major_id "
    "WHERE 1 = 1 AND perms.minor_id = 0 AND perms.[state] IN ('G', 'W') "
    "AND perms.[class_desc] = 'OBJECT_OR_COLUMN'";
constexpr std::string_view kObjectPermissionByName =
    " AND o.[name] = @object AND SCHEMA_NAME(o.schema_id) = @schema "
    "AND [permission_name] = @perm AND dp.[name] = @user";

// A granted permission as the catalogs read whole give it: the names it
// is looked up by, whether it is held with grant option and from whom.
struct grant {
  std::string Schema, Object, Permission, User, State, Grantor;
  bool Grantable = false;
  std::vector<std::string> Grantors;
  void Columns(lake::Fields& f) {
    f.Add("schema_name", Schema);
    f.Add("object_name", Object);
    f.Add("permission_name", Permission);
    f.Add("user_name", User);
    f.Add("user", User);
    f.Add("state", State);
    f.Add("grantor", Grantor);
  }
  static std::string Key(const grant& g) { return SnapshotKey({g.Schema, g.Object, g.Permission, g.User}); }
};

// The database principal that granted a row.
constexpr std::string_view kGrantor = "USER_NAME(perms.grantor_principal_id)";

// The catalog of a kind read whole: every granted permission with its
// state and grantor, one row per state and grantor.
std::string withState(std::string_view all) { return catalog::WithStateAndGrantor(all, "perms.[state]", kGrantor); }

// One permission as the readers look it up: the database, the kind, its
// catalog read whole (all), the row's key (g), and the reader's query by
// name with its arguments.
struct asked {
  std::string database;
  std::string_view kind, all;
  grant g;
  std::string by_name;
  lake::Args args;
};

// The key of a permission: the names it is looked up by.
grant keyOf(std::string schema, std::string object, std::string permission, std::string user) {
  grant g;
  g.Schema = std::move(schema);
  g.Object = std::move(object);
  g.Permission = std::move(permission);
  g.User = std::move(user);
  return g;
}

// The schema permission as it is looked for: upper case, and EXECUTE for a
// name of four or more characters that begins with EXEC.
std::string schemaPermission(std::string_view permission) {
  std::string p = base::Upper(permission);
  if (p.size() >= 4 && p.starts_with("EXEC")) return "EXECUTE";
  return p;
}

// The look-up of each kind, its names trimmed of surrounding blanks.
asked databaseAsked(std::string_view database, std::string_view principal, std::string_view permission) {
  std::string user = base::TrimSpace(principal), perm = base::TrimSpace(permission);
  return {base::TrimSpace(database), "database", kDatabasePermission, keyOf("", "", perm, user),
          std::string(kDatabasePermission) + std::string(kDatabasePermissionByName),
          {lake::Named("perm", perm), lake::Named("user", user)}};
}

asked schemaAsked(std::string_view database, std::string_view schema, std::string_view principal,
                  std::string_view permission) {
  std::string sch = base::TrimSpace(schema), user = base::TrimSpace(principal),
              perm = schemaPermission(base::TrimSpace(permission));
  return {base::TrimSpace(database), "schema", kSchemaPermissions, keyOf(sch, "", perm, user),
          std::string(kSchemaPermission),
          {lake::Named("schema", sch), lake::Named("perm", perm), lake::Named("user", user)}};
}

asked objectAsked(std::string_view database, std::string_view schema, std::string_view object,
                  std::string_view principal, std::string_view permission) {
  std::string sch = base::TrimSpace(schema), obj = base::TrimSpace(object), user = base::TrimSpace(principal),
              perm = base::TrimSpace(permission);
  return {base::TrimSpace(database), "object", kObjectPermission, keyOf(sch, obj, perm, user),
          std::string(kObjectPermission) + std::string(kObjectPermissionByName),
          {lake::Named("object", obj), lake::Named("schema", sch), lake::Named("perm", perm),
           lake::Named("user", user)}};
}

// Looks the permission up in the database's catalog of its kind read
// whole, else by name (by_name, which fills what the caller needs of the
// row when it finds one).
base::Result<bool> lookUp(const Server& srv, const asked& a, grant& row,
                          const std::function<base::Result<bool>(grant&)>& by_name) {
  return catalog::GetByKey<grant>(
      srv, std::string(a.kind) + "_permissions", a.database, grant::Key(a.g), row,
      [&] { return catalog::SelectAllGrantable<grant>(srv, a.database, withState(a.all), lake::Mapping::Lenient); },
      grant::Key, by_name);
}

// Whether the permission is granted: from the catalog read whole, else by
// counting the rows of the query by name: no row is false, one row true,
// more an error naming the kind of permission and the count.
base::Result<bool> granted(const Server& srv, const asked& a) {
  grant row;
  return lookUp(srv, a, row, [&](grant&) -> base::Result<bool> {
    auto n = catalog::Count(srv, a.database, a.by_name, a.args);
    if (!n) return base::Fail(base::Wrap("srv.countrows", n.error()));
    if (*n == 0) return false;
    if (*n == 1) return true;
    return base::Fail(base::Errorf("%s permission count rows: %d", a.kind, *n));
  });
}

// Whether the permission is held with grant option: from the catalog read
// whole, else by the query by name.
base::Result<bool> grantable(const Server& srv, const asked& a) {
  grant row;
  auto found = lookUp(srv, a, row, [&](grant& r) -> base::Result<bool> {
    auto n = catalog::Count(srv, a.database, a.by_name + " AND perms.[state] = 'W'", a.args);
    if (!n) return base::Fail(base::Wrap("srv.countrows", n.error()));
    r.Grantable = *n > 0;
    return r.Grantable;
  });
  if (!found) return base::Fail(found.error());
  return *found && row.Grantable;
}

// The grantors of the permission: from the catalog read whole, else by the
// grantors' query of the query by name. None when it is not granted.
base::Result<std::vector<std::string>> grantors(const Server& srv, const asked& a) {
  grant row;
  auto found = lookUp(srv, a, row, [&](grant& r) -> base::Result<bool> {
    auto pool = srv.ReadsOf(a.database);
    if (!pool) return base::Fail(base::Wrap("grantors", pool.error()));
    auto read = pool->Query(catalog::GrantorsQuery(a.by_name, kGrantor), a.args);
    if (!read) return base::Fail(base::Wrap("grantors", read.error()));
    std::vector<catalog::GrantorRow> rows;
    if (base::Error err = lake::SelectRows(*read, rows)) return base::Fail(base::Wrap("grantors", err));
    r.Grantors = catalog::GrantorNames(rows);
    return !r.Grantors.empty();
  });
  if (!found) return base::Fail(found.error());
  if (!*found) return std::vector<std::string>{};
  return std::move(row.Grantors);
}

}  // namespace

base::Result<bool> DatabasePermissionExists(const Server& srv, std::string_view database, std::string_view principal,
                                            std::string_view permission) {
  asked a = databaseAsked(database, principal, permission);
  if (a.database.empty()) return base::Fail(base::New("database is required"));
  if (a.g.User.empty()) return base::Fail(base::New("user is required"));
  if (a.g.Permission.empty()) return base::Fail(base::New("permission is requried"));
  return granted(srv, a);
}

base::Result<bool> SchemaPermissionExists(const Server& srv, std::string_view database, std::string_view schema,
                                          std::string_view principal, std::string_view permission) {
  asked a = schemaAsked(database, schema, principal, permission);
  if (a.database.empty() || a.g.Schema.empty() || a.g.User.empty() || a.g.Permission.empty())
    return base::Fail(base::New("database, schema, user, and permission are required"));
  return granted(srv, a);
}

base::Result<bool> ObjectPermissionExists(const Server& srv, std::string_view database, std::string_view schema,
                                          std::string_view object, std::string_view principal,
                                          std::string_view permission) {
  asked a = objectAsked(database, schema, object, principal, permission);
  if (a.database.empty() || a.g.Schema.empty() || a.g.Object.empty() || a.g.User.empty() || a.g.Permission.empty())
    return base::Fail(base::New("database, schema, object, user, and permission are required"));
  return granted(srv, a);
}

base::Result<bool> DatabasePermissionGrantable(const Server& srv, std::string_view database,
                                               std::string_view principal, std::string_view permission) {
  return grantable(srv, databaseAsked(database, principal, permission));
}

base::Result<bool> SchemaPermissionGrantable(const Server& srv, std::string_view database, std::string_view schema,
                                             std::string_view principal, std::string_view permission) {
  return grantable(srv, schemaAsked(database, schema, principal, permission));
}

base::Result<bool> ObjectPermissionGrantable(const Server& srv, std::string_view database, std::string_view schema,
                                             std::string_view object, std::string_view principal,
                                             std::string_view permission) {
  return grantable(srv, objectAsked(database, schema, object, principal, permission));
}

base::Result<std::vector<std::string>> DatabasePermissionGrantors(const Server& srv, std::string_view database,
                                                                  std::string_view principal,
                                                                  std::string_view permission) {
  return grantors(srv, databaseAsked(database, principal, permission));
}

base::Result<std::vector<std::string>> SchemaPermissionGrantors(const Server& srv, std::string_view database,
                                                                std::string_view schema, std::string_view principal,
                                                                std::string_view permission) {
  return grantors(srv, schemaAsked(database, schema, principal, permission));
}

base::Result<std::vector<std::string>> ObjectPermissionGrantors(const Server& srv, std::string_view database,
                                                                std::string_view schema, std::string_view object,
                                                                std::string_view principal,
                                                                std::string_view permission) {
  return grantors(srv, objectAsked(database, schema, object, principal, permission));
}

}  // namespace tessaro::ormo
