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
// is looked up by, and whether it is held with grant option.
struct grant {
  std::string Schema, Object, Permission, User, State;
  bool Grantable = false;
  void Columns(lake::Fields& f) {
    f.Add("schema_name", Schema);
    f.Add("object_name", Object);
    f.Add("permission_name", Permission);
    f.Add("user_name", User);
    f.Add("user", User);
    f.Add("state", State);
  }
  static std::string Key(const grant& g) { return SnapshotKey({g.Schema, g.Object, g.Permission, g.User}); }
};

// The catalog of a kind read whole: every granted permission with its
// state, one row per state.
std::string withState(std::string_view all) {
  std::size_t from = all.find(" FROM ");
  return std::string(all.substr(0, from)) + ", perms.[state]" + std::string(all.substr(from));
}

// Looks g up in the database's catalog of that kind read whole (all), else
// by name (by_name, which sets the row's grant option when it finds one).
base::Result<bool> lookUp(const Server& srv, const std::string& database, std::string_view kind,
                          std::string_view all, const grant& g, grant& row,
                          const std::function<base::Result<bool>(grant&)>& by_name) {
  return catalog::GetByKey<grant>(
      srv, std::string(kind) + "_permissions", database, grant::Key(g), row,
      [&]() -> base::Result<std::vector<grant>> {
        auto rows = catalog::SelectAll<grant>(srv, database, withState(all), lake::Mapping::Lenient);
        if (!rows) return base::Fail(rows.error());
        return catalog::FoldGrantable<grant>(std::move(*rows), grant::Key);
      },
      grant::Key, by_name);
}

// Runs the count query: no row is false, one row true, more an error
// naming the kind of permission and the count.
base::Result<bool> countOne(const Server& srv, const std::string& database, std::string_view kind,
                            std::string_view query, const lake::Args& args) {
  auto n = catalog::Count(srv, database, query, args);
  if (!n) return base::Fail(base::Wrap("srv.countrows", n.error()));
  if (*n == 0) return false;
  if (*n == 1) return true;
  return base::Fail(base::Errorf("%s permission count rows: %d", kind, *n));
}

// Whether the permission g names is granted: from the database's catalog
// of that kind read whole (all), else by countOne with the query by name.
base::Result<bool> granted(const Server& srv, const std::string& database, std::string_view kind,
                           std::string_view all, const grant& g, std::string_view by_name, const lake::Args& args) {
  grant row;
  return lookUp(srv, database, kind, all, g, row,
                [&](grant&) { return countOne(srv, database, kind, by_name, args); });
}

// Whether the permission g names is held with grant option: from the
// catalog read whole as granted reads it, else by the reader's query by
// name.
base::Result<bool> grantable(const Server& srv, const std::string& database, std::string_view kind,
                             std::string_view all, const grant& g, std::string_view by_name, const lake::Args& args) {
  grant row;
  auto found = lookUp(srv, database, kind, all, g, row, [&](grant& r) -> base::Result<bool> {
    auto n = catalog::Count(srv, database, std::string(by_name) + " AND perms.[state] = 'W'", args);
    if (!n) return base::Fail(base::Wrap("srv.countrows", n.error()));
    r.Grantable = *n > 0;
    return r.Grantable;
  });
  if (!found) return base::Fail(found.error());
  return *found && row.Grantable;
}

// The grantors of the permission a reader's query by name finds.
base::Result<std::vector<std::string>> grantors(const Server& srv, const std::string& database,
                                                std::string_view by_name, const lake::Args& args) {
  std::string query = catalog::GrantorsQuery(by_name, "USER_NAME(perms.grantor_principal_id)");
  auto pool = srv.Open({}, database);
  if (!pool) return base::Fail(pool.error());
  std::vector<catalog::GrantorRow> rows;
  if (base::Error err = lake::Select(**pool, rows, query, args)) return base::Fail(base::Wrap("grantors", err));
  return catalog::GrantorNames(rows);
}

// The schema permission as it is looked for: upper case, and EXECUTE for a
// name of four or more characters that begins with EXEC.
std::string schemaPermission(std::string_view permission) {
  std::string p = base::Upper(permission);
  if (p.size() >= 4 && p.starts_with("EXEC")) return "EXECUTE";
  return p;
}

}  // namespace

base::Result<bool> DatabasePermissionExists(const Server& srv, std::string_view database, std::string_view principal,
                                            std::string_view permission) {
  std::string db = base::TrimSpace(database), user = base::TrimSpace(principal), perm = base::TrimSpace(permission);
  if (db.empty()) return base::Fail(base::New("database is required"));
  if (user.empty()) return base::Fail(base::New("user is required"));
  if (perm.empty()) return base::Fail(base::New("permission is requried"));
  return granted(srv, db, "database", kDatabasePermission, grant{"", "", perm, user, {}, false},
                 std::string(kDatabasePermission) + std::string(kDatabasePermissionByName),
                 {lake::Named("perm", perm), lake::Named("user", user)});
}

base::Result<bool> SchemaPermissionExists(const Server& srv, std::string_view database, std::string_view schema,
                                          std::string_view principal, std::string_view permission) {
  std::string db = base::TrimSpace(database), sch = base::TrimSpace(schema), user = base::TrimSpace(principal),
              perm = base::TrimSpace(permission);
  if (db.empty() || sch.empty() || user.empty() || perm.empty())
    return base::Fail(base::New("database, schema, user, and permission are required"));
  std::string wanted = schemaPermission(perm);
  return granted(srv, db, "schema", kSchemaPermissions, grant{sch, "", wanted, user, {}, false}, kSchemaPermission,
                 {lake::Named("schema", sch), lake::Named("perm", wanted), lake::Named("user", user)});
}

base::Result<bool> ObjectPermissionExists(const Server& srv, std::string_view database, std::string_view schema,
                                          std::string_view object, std::string_view principal,
                                          std::string_view permission) {
  std::string db = base::TrimSpace(database), sch = base::TrimSpace(schema), obj = base::TrimSpace(object),
              user = base::TrimSpace(principal), perm = base::TrimSpace(permission);
  if (db.empty() || sch.empty() || obj.empty() || user.empty() || perm.empty())
    return base::Fail(base::New("database, schema, object, user, and permission are required"));
  return granted(srv, db, "object", kObjectPermission, grant{sch, obj, perm, user, {}, false},
                 std::string(kObjectPermission) + std::string(kObjectPermissionByName),
                 {lake::Named("object", obj), lake::Named("schema", sch), lake::Named("perm", perm),
                  lake::Named("user", user)});
}

base::Result<bool> DatabasePermissionGrantable(const Server& srv, std::string_view database,
                                               std::string_view principal, std::string_view permission) {
  std::string db = base::TrimSpace(database), user = base::TrimSpace(principal), perm = base::TrimSpace(permission);
  return grantable(srv, db, "database", kDatabasePermission, grant{"", "", perm, user, {}, false},
                   std::string(kDatabasePermission) + std::string(kDatabasePermissionByName),
                   {lake::Named("perm", perm), lake::Named("user", user)});
}

base::Result<bool> SchemaPermissionGrantable(const Server& srv, std::string_view database, std::string_view schema,
                                             std::string_view principal, std::string_view permission) {
  std::string db = base::TrimSpace(database), sch = base::TrimSpace(schema), user = base::TrimSpace(principal),
              wanted = schemaPermission(base::TrimSpace(permission));
  return grantable(srv, db, "schema", kSchemaPermissions, grant{sch, "", wanted, user, {}, false}, kSchemaPermission,
                   {lake::Named("schema", sch), lake::Named("perm", wanted), lake::Named("user", user)});
}

base::Result<bool> ObjectPermissionGrantable(const Server& srv, std::string_view database, std::string_view schema,
                                             std::string_view object, std::string_view principal,
                                             std::string_view permission) {
  std::string db = base::TrimSpace(database), sch = base::TrimSpace(schema), obj = base::TrimSpace(object),
              user = base::TrimSpace(principal), perm = base::TrimSpace(permission);
  return grantable(srv, db, "object", kObjectPermission, grant{sch, obj, perm, user, {}, false},
                   std::string(kObjectPermission) + std::string(kObjectPermissionByName),
                   {lake::Named("object", obj), lake::Named("schema", sch), lake::Named("perm", perm),
                    lake::Named("user", user)});
}

base::Result<std::vector<std::string>> DatabasePermissionGrantors(const Server& srv, std::string_view database,
                                                                  std::string_view principal,
                                                                  std::string_view permission) {
  return grantors(srv, base::TrimSpace(database), std::string(kDatabasePermission) + std::string(kDatabasePermissionByName),
                  {lake::Named("perm", base::TrimSpace(permission)), lake::Named("user", base::TrimSpace(principal))});
}

base::Result<std::vector<std::string>> SchemaPermissionGrantors(const Server& srv, std::string_view database,
                                                                std::string_view schema, std::string_view principal,
                                                                std::string_view permission) {
  return grantors(srv, base::TrimSpace(database), kSchemaPermission,
                  {lake::Named("schema", base::TrimSpace(schema)),
                   lake::Named("perm", schemaPermission(base::TrimSpace(permission))),
                   lake::Named("user", base::TrimSpace(principal))});
}

base::Result<std::vector<std::string>> ObjectPermissionGrantors(const Server& srv, std::string_view database,
                                                                std::string_view schema, std::string_view object,
                                                                std::string_view principal,
                                                                std::string_view permission) {
  return grantors(srv, base::TrimSpace(database), std::string(kObjectPermission) + std::string(kObjectPermissionByName),
                  {lake::Named("object", base::TrimSpace(object)), lake::Named("schema", base::TrimSpace(schema)),
                   lake::Named("perm", base::TrimSpace(permission)), lake::Named("user", base::TrimSpace(principal))});
}

}  // namespace tessaro::ormo
