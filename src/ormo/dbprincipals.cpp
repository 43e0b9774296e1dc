/*
 * Reads the users, roles and role memberships of one database from its catalog views. Each look-up
 * first checks with catalog::DatabaseExists that the database is there, then hands
 * catalog::GetByKey a key, a loader for the whole catalog and a query for a single row. The
 * queries are a base SELECT ending in a WHERE clause, with a filter suffix appended. Membership
 * rows are keyed by role and member name through SnapshotKey, so IsDatabaseRoleMember and
 * MembersOfRole share one loader and key function.
 */
#include "ormo/dbprincipals.h"

#include "base/utf8.h"
#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

// The 1=1 lets the by-name suffix start with AND. The type list leaves out roles, so a role's name
// never matches as a user.
constexpr std::string_view kDatabaseUser =
    "/* ormo.GetDatabaseUser */ SET NOCOUNT ON; "
    "SELECT [principal_id], [name], [type], COALESCE([default_schema_name], '') AS [default_schema_name], [sid], "
    "CAST(CASE WHEN EXISTS(SELECT * FROM sys.database_permissions WHERE class_desc = 'DATABASE' "
    "AND [type] = 'CO' AND [state] = 'G' AND grantee_principal_id = dp.principal_id) "
    "THEN 0 ELSE 1 END AS BIT) AS [disabled] "
    "FROM sys.database_principals dp WHERE 1=1 AND [type] IN ('U','S','G','C','K','E','X')";
// GetOne passes the user without a name, and positional arguments are declared @p1, @p2 and so on,
// so this must stay @p1.
constexpr std::string_view kDatabaseUserByName = " AND [name] = @p1";

// DB_NAME() fills Database from the connection's current database, and exists is the constant 1,
// so every row read says the role exists.
constexpr std::string_view kDatabaseRole =
    "SELECT r.principal_id, r.[name], r.is_fixed_role, p.[name] AS [owner], DB_NAME() AS [database], "
    "CAST(1 AS BIT) AS [exists] "
    "FROM sys.database_principals r JOIN sys.database_principals p ON p.principal_id = r.owning_principal_id "
    "WHERE r.[type] = 'R'";
// Filled through lake::Named("role", ...), so the name here must stay @role.
constexpr std::string_view kDatabaseRoleByName = " AND r.[name] = @role";

// The filter on r.[type] in the WHERE clause keeps only rows whose role resolves to a principal of
// type R.
constexpr std::string_view kRoleMember =
    "SELECT r.[name] AS role_name, u.[name] as member_name "
    "FROM sys.database_role_members AS drm "
    "LEFT JOIN sys.database_principals AS r ON drm.role_principal_id = r.principal_id "
    "LEFT JOIN sys.database_principals AS u ON drm.member_principal_id = u.principal_id "
    "WHERE r.[type] = 'R'";
// Every member has a name; one by name names both.
constexpr std::string_view kRoleMembersAll = " AND u.[name] IS NOT NULL";
// Both names are filtered, so this returns one membership row or none.
constexpr std::string_view kRoleMemberByName = " AND r.[name] = @role AND u.[name] = @user";

struct member {
  std::string RoleName;
  std::string MemberName;
  void Columns(lake::Fields& f) {
    f.Add("role_name", RoleName);
    f.Add("member_name", MemberName);
  }
};

// A user's key in the shared snapshot is its name exactly as read.
std::string userKey(const DatabaseUser& row) { return row.Name; }

// Every role membership of the database, for the snapshot its look-ups share.
base::Result<std::vector<struct member>> allMembers(const Server& srv, std::string_view database) {
  return catalog::SelectAll<struct member>(srv, database, std::string(kRoleMember) + std::string(kRoleMembersAll));
}
// IsDatabaseRoleMember looks up SnapshotKey({role, member}), so this key must be built from the
// same two fields in the same order.
std::string memberKey(const struct member& m) { return SnapshotKey({m.RoleName, m.MemberName}); }

}  // namespace

// The names must match the SELECT aliases. default_schema_name comes through COALESCE, so a user
// without a schema reads as an empty string, not NULL.
void DatabaseUser::Columns(lake::Fields& f) {
  f.Add("principal_id", ID);
  f.Add("name", Name);
  f.Add("type", Type);
  f.Add("default_schema_name", DefaultSchema);
  f.Add("sid", SID);
  f.Add("disabled", Disabled);
}

void DatabaseRole::Columns(lake::Fields& f) {
  f.Add("principal_id", ID);
  f.Add("name", Name);
  f.Add("is_fixed_role", FixedRole);
  f.Add("owner", Owner);
  f.Add("database", Database);
  f.Add("exists", Exists);
}

// An empty argument fails before any query runs. A database that does not exist gives Exists false
// and no error.
base::WithError<DatabaseUser> GetDatabaseUser(const Server& srv, std::string_view database, std::string_view user) {
  DatabaseUser u;
  if (database.empty()) return {std::move(u), base::New("database is required")};
  if (user.empty()) return {std::move(u), base::New("user is required")};
  u.set_server(srv);
  auto exists = catalog::DatabaseExists(srv, database);
  if (!exists) return {std::move(u), exists.error()};
  if (!*exists) return {std::move(u), {}};
  auto found = catalog::GetByKey<DatabaseUser>(
      srv, lake::catalogs::kDatabaseUsers, database, std::string(user), u,
      [&] { return catalog::SelectAll<DatabaseUser>(srv, database, kDatabaseUser); }, userKey,
      [&](DatabaseUser& row) {
        return catalog::GetOne(srv, database, "opendb.database", "db.get", row,
                               std::string(kDatabaseUser) + std::string(kDatabaseUserByName), {std::string(user)});
      },
      true);
  // GetByKey is handed u to fill, so the handle is set again after it writes.
  u.set_server(srv);
  if (!found) return {std::move(u), found.error()};
  u.Exists = *found;
  return {std::move(u), {}};
}

base::WithError<DatabaseRole> GetDatabaseRole(const Server& srv, std::string_view database, std::string_view role) {
  DatabaseRole r;
  if (database.empty()) return {std::move(r), base::New("database is required")};
  if (role.empty()) return {std::move(r), base::New("role is required")};
  auto exists = catalog::DatabaseExists(srv, database);
  if (!exists) return {std::move(r), exists.error()};
  if (!*exists) return {std::move(r), {}};
  auto found = catalog::GetByKey<DatabaseRole>(
      srv, "database_roles", database, std::string(role), r,
      [&] { return catalog::SelectAll<DatabaseRole>(srv, database, kDatabaseRole); },
      [](const DatabaseRole& row) { return row.Name; },
      [&](DatabaseRole& row) {
        return catalog::GetOne(srv, database, "db.get", "db.get", row,
                               std::string(kDatabaseRole) + std::string(kDatabaseRoleByName),
                               {lake::Named("role", std::string(role))});
      });
  // Not found and failure both leave Exists false. A found row keeps the exists value of 1 that
  // the query read.
  if (!found || !*found) r.Exists = false;
  return {std::move(r), found ? base::Error() : found.error()};
}

// An empty member is reported as "user is required". A missing database answers false rather than
// failing, and row is only scratch for GetByKey, whose bool is returned as is.
base::Result<bool> IsDatabaseRoleMember(const Server& srv, std::string_view database, std::string_view role,
                                        std::string_view member) {
  if (database.empty()) return base::Fail(base::New("database is required"));
  if (role.empty()) return base::Fail(base::New("role is required"));
  if (member.empty()) return base::Fail(base::New("user is required"));
  auto exists = catalog::DatabaseExists(srv, database);
  if (!exists) return base::Fail(exists.error());
  if (!*exists) return false;
  struct member row;
  return catalog::GetByKey<struct member>(
      srv, lake::catalogs::kDatabaseRoleMembers, database, SnapshotKey({role, member}), row,
      [&] { return allMembers(srv, database); },
      memberKey,
      [&](struct member& m) {
        return catalog::GetOne(srv, database, "db.get", "db.get", m, std::string(kRoleMember) + std::string(kRoleMemberByName),
                               {lake::Named("role", std::string(role)), lake::Named("user", std::string(member))});
      },
      true);
}

// Roles are matched with the server's collation, so under a case-insensitive one "DB_Owner" finds
// the members of "db_owner".
base::Result<std::vector<std::string>> MembersOfRole(const Server& srv, std::string_view database,
                                                    std::string_view role) {
  return catalog::NamesWhere<struct member>(
      srv, "database_role_members", database, [&] { return allMembers(srv, database); }, memberKey,
      [&](const struct member& m) { return base::CollationEqual(m.RoleName, role, srv.Collation); },
      [](const struct member& m) { return m.MemberName; });
}

base::Result<std::string> DatabaseUserWithSID(const Server& srv, std::string_view database, const lake::Bytes& sid) {
  auto exists = catalog::DatabaseExists(srv, database);
  if (!exists) return base::Fail(exists.error());
  // An empty SID or a missing database gives an empty name with no error, and no catalog is read.
  if (!*exists || sid.empty()) return std::string();
  auto all = catalog::WholeCatalog<DatabaseUser>(
      srv, "database_users", database, [&] { return catalog::SelectAll<DatabaseUser>(srv, database, kDatabaseUser); },
      userKey);
  if (!all) return base::Fail(all.error());
  // SIDs are compared byte for byte, and the first user that matches wins.
  for (const DatabaseUser& u : (*all)->rows)
    if (u.SID == sid) return u.Name;
  return std::string();
}

}  // namespace tessaro::ormo
