#include "ormo/serverperms.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ormo/catalog.h"
#include "ormo/lake/scan.h"

namespace tessaro::ormo {

namespace {

constexpr std::string_view kServerPermission =
    "SELECT [sp].[principal_id], [sp].[name], [perms].[permission_name], [perms].[state] "
    "FROM [sys].[server_permissions] AS [perms] "
    "JOIN [sys].[server_principals] AS [sp] ON [sp].[principal_id] = [perms].[grantee_principal_id] "
    "WHERE [perms].[state] IN ('G', 'W')";
constexpr std::string_view kServerPermissionByName = " AND [sp].[name] = @login AND [perms].[permission_name] = @perm";

constexpr std::string_view kServerRoleMember =
    "SELECT R.[name] AS role_name, L.[name] as login_name "
    "FROM sys.server_role_members srm "
    "JOIN sys.server_principals L ON L.principal_id = srm.member_principal_id "
    "JOIN sys.server_principals R ON R.principal_id = srm.role_principal_id";
constexpr std::string_view kServerRoleMemberByName = " WHERE L.[name] = @login AND R.[name] = @role";

struct permissionRow {
  std::int64_t PrincipalID = 0;
  std::string Name;
  std::string Permission;
  std::string State;  // G, or W: granted with grant option
  bool Grantable = false;  // held with grant option from any grantor
  void Columns(lake::Fields& f) {
    f.Add("principal_id", PrincipalID);
    f.Add("name", Name);
    f.Add("permission_name", Permission);
    f.Add("state", State);
  }
};

std::string grantKey(const permissionRow& r) { return SnapshotKey({r.Name, r.Permission}); }

// Every grant, for the snapshot, one row per grantee and permission.
base::Result<std::vector<permissionRow>> allGrants(const Server& srv) {
  auto rows = catalog::SelectAll<permissionRow>(srv, "master", kServerPermission);
  if (!rows) return base::Fail(rows.error());
  return catalog::FoldGrantable<permissionRow>(std::move(*rows), grantKey);
}

struct memberRow {
  std::string Role;
  std::string Login;
  void Columns(lake::Fields& f) {
    f.Add("role_name", Role);
    f.Add("login_name", Login);
  }
};

}  // namespace

base::Result<bool> ServerPermissionExists(const Server& srv, std::string_view login, std::string_view permission) {
  permissionRow row;
  auto found = catalog::GetByKey<permissionRow>(
      srv, lake::catalogs::kServerPermissions, "", SnapshotKey({login, permission}), row,
      [&] { return allGrants(srv); }, grantKey,
      [&](permissionRow& r) {
        return catalog::GetOnMaster(srv, "db.get", r, std::string(kServerPermission) + std::string(kServerPermissionByName),
                                    {lake::Named("login", std::string(login)), lake::Named("perm", std::string(permission))});
      },
      true);
  if (!found) return base::Fail(found.error());
  // The row the snapshot or the server gives for the key is the grant: the
  // server matched the names by its collation, which a comparison here
  // could only get wrong.
  return *found && row.PrincipalID != 0;
}

base::Result<bool> ServerPermissionGrantable(const Server& srv, std::string_view login, std::string_view permission) {
  // From the snapshot's rows when it answers; a row read by name is one of
  // those the name has, so the server counts them.
  auto answer = srv.FindInSnapshot<permissionRow>(lake::catalogs::kServerPermissions, "",
                                                  SnapshotKey({login, permission}), [&] { return allGrants(srv); },
                                                  grantKey);
  if (answer.hit == SnapshotIndex::Hit::Missing) return false;
  if (answer.hit == SnapshotIndex::Hit::Found && !answer.kept) return answer.row->Grantable;
  auto n = srv.CountRows("master",
                         std::string(kServerPermission) + std::string(kServerPermissionByName) +
                             " AND [perms].[state] = 'W'",
                         {lake::Named("login", std::string(login)), lake::Named("perm", std::string(permission))});
  if (!n) return base::Fail(base::Wrap("srv.countrows", n.error()));
  return *n > 0;
}

base::Result<std::vector<std::string>> ServerPermissionGrantors(const Server& srv, std::string_view login,
                                                                std::string_view permission) {
  std::string query = catalog::GrantorsQuery(std::string(kServerPermission) + std::string(kServerPermissionByName),
                                             "SUSER_NAME([perms].[grantor_principal_id])");
  std::vector<catalog::GrantorRow> rows;
  if (base::Error err = srv.Select(rows, query, {lake::Named("login", std::string(login)),
                                                 lake::Named("perm", std::string(permission))}))
    return base::Fail(base::Wrap("grantors", err));
  return catalog::GrantorNames(rows);
}

base::Result<bool> IsServerRoleMember(const Server& srv, std::string_view login, std::string_view role) {
  if (login.empty()) return base::Fail(base::New("login is required"));
  if (role.empty()) return base::Fail(base::New("role is required"));
  memberRow row;
  auto found = catalog::GetByKey<memberRow>(
      srv, lake::catalogs::kServerRoleMembers, "", SnapshotKey({login, role}), row,
      [&] { return catalog::SelectAll<memberRow>(srv, "master", kServerRoleMember); },
      [](const memberRow& r) { return SnapshotKey({r.Login, r.Role}); },
      [&](memberRow& r) {
        return catalog::GetOnMaster(srv, "db.get", r, std::string(kServerRoleMember) + std::string(kServerRoleMemberByName),
                                    {lake::Named("login", std::string(login)), lake::Named("role", std::string(role))});
      },
      true);
  if (!found) return base::Fail(found.error());
  return *found;
}

}  // namespace tessaro::ormo
