#include "ormo/serverperms.h"

#include <cstdint>
#include <string>
#include <vector>

#include "ormo/catalog.h"
#include "ormo/lake/scan.h"

namespace tessaro::ormo {

namespace {

constexpr std::string_view kServerPermissionColumns = "SELECT [sp].[principal_id], [sp].[name], [perms].[permission_name]";
constexpr std::string_view kServerPermissionFrom =
    " FROM [sys].[server_permissions] AS [perms] "
    "JOIN [sys].[server_principals] AS [sp] ON [sp].[principal_id] = [perms].[grantee_principal_id] "
    "WHERE [perms].[state] IN ('G', 'W')";
const std::string kServerPermission = std::string(kServerPermissionColumns) + std::string(kServerPermissionFrom);
// The login that granted a row.
constexpr std::string_view kServerGrantor = "SUSER_NAME([perms].[grantor_principal_id])";
// Each grant with its state and grantor, read whole or for one login and
// permission: whether it is held, with grant option, and from whom are
// answered from the same rows.
const std::string kServerPermissions = catalog::WithStateAndGrantor(kServerPermission, "[perms].[state]", kServerGrantor);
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
  std::string Grantor;
  bool Grantable = false;             // held with grant option from any grantor
  std::vector<std::string> Grantors;  // each once
  void Columns(lake::Fields& f) {
    f.Add("principal_id", PrincipalID);
    f.Add("name", Name);
    f.Add("permission_name", Permission);
    f.Add("state", State);
    f.Add("grantor", Grantor);
  }
  static std::string Key(const permissionRow& r) { return SnapshotKey({r.Name, r.Permission}); }
};

// The login's permission, folded over its grantors: from the permissions
// read whole, else read by name with the same columns, so that what a
// look-up by name finds answers all three questions until a change
// reaches it.
base::Result<bool> lookUp(const Server& srv, std::string_view login, std::string_view permission, permissionRow& row) {
  return catalog::GetByKey<permissionRow>(
      srv, lake::catalogs::kServerPermissions, "", SnapshotKey({login, permission}), row,
      [&] { return catalog::SelectAllGrantable<permissionRow>(srv, "master", kServerPermissions); },
      permissionRow::Key,
      [&](permissionRow& r) -> base::Result<bool> {
        std::vector<permissionRow> rows;
        if (base::Error err = srv.Select(rows, kServerPermissions + std::string(kServerPermissionByName),
                                         {lake::Named("login", std::string(login)),
                                          lake::Named("perm", std::string(permission))}))
          return base::Fail(base::Wrap("db.get", err));
        auto folded = catalog::FoldGrantable<permissionRow>(std::move(rows), permissionRow::Key);
        if (folded.empty()) return false;
        r = std::move(folded.front());
        return true;
      },
      true);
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
  auto found = lookUp(srv, login, permission, row);
  if (!found) return base::Fail(found.error());
  // The row the snapshot or the server gives for the key is the grant: the
  // server matched the names by its collation, which a comparison here
  // could only get wrong.
  return *found && row.PrincipalID != 0;
}

base::Result<bool> ServerPermissionGrantable(const Server& srv, std::string_view login, std::string_view permission) {
  permissionRow row;
  auto found = lookUp(srv, login, permission, row);
  if (!found) return base::Fail(found.error());
  return *found && row.Grantable;
}

base::Result<std::vector<std::string>> ServerPermissionGrantors(const Server& srv, std::string_view login,
                                                                std::string_view permission) {
  permissionRow row;
  auto found = lookUp(srv, login, permission, row);
  if (!found) return base::Fail(found.error());
  if (!*found) return std::vector<std::string>{};
  return std::move(row.Grantors);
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
