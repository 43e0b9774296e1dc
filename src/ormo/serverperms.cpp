#include "ormo/serverperms.h"

#include <cstdint>
#include <string>

#include "ormo/catalog.h"
#include "ormo/lake/scan.h"

namespace tessaro::ormo {

namespace {

constexpr std::string_view kServerPermission =
    "SELECT [sp].[principal_id], [sp].[name], [perms].[permission_name] "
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
  void Columns(lake::Fields& f) {
    f.Add("principal_id", PrincipalID);
    f.Add("name", Name);
    f.Add("permission_name", Permission);
  }
};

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
      [&] { return catalog::SelectAll<permissionRow>(srv, "master", kServerPermission); },
      [](const permissionRow& r) { return SnapshotKey({r.Name, r.Permission}); },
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
  auto n = srv.CountRows("master",
                         std::string(kServerPermission) + std::string(kServerPermissionByName) +
                             " AND [perms].[state] = 'W'",
                         {lake::Named("login", std::string(login)), lake::Named("perm", std::string(permission))});
  if (!n) return base::Fail(base::Wrap("srv.countrows", n.error()));
  return *n > 0;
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
