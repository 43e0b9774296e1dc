/*
 * Reads one server role by name through catalog::GetByKey, which is given three things: a reader
 * of every role in master, the name as a row's key, and a query on master filtered by name.
 * ServerRole::Columns binds the three selected columns to its fields, so its names must match the
 * SELECT list.
 */
#include "ormo/serverroles.h"

#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

constexpr std::string_view kServerRoles =
    "SELECT principal_id, [name], is_fixed_role FROM sys.server_principals WHERE [type] = 'R'";
// Appended to kServerRoles for the look-up by name; @p1 is bound to the name.
constexpr std::string_view kServerRoleByName = " AND [name] = @p1";

}  // namespace

void ServerRole::Columns(lake::Fields& f) {
  f.Add("principal_id", ID);
  f.Add("name", Name);
  f.Add("is_fixed_role", FixedRole);
}

base::WithError<ServerRole> GetServerRole(const Server& srv, std::string_view name) {
  ServerRole role;
  auto found = catalog::GetByKey<ServerRole>(
      srv, "server_roles", "", std::string(name), role,
      [&] { return catalog::SelectAll<ServerRole>(srv, "master", kServerRoles); },
      [](const ServerRole& r) { return r.Name; },
      [&](ServerRole& r) {
        return catalog::GetOnMaster(srv, "db.get", r, std::string(kServerRoles) + std::string(kServerRoleByName),
                                    {std::string(name)});
      });
  // On failure the role still comes back, with Exists left false.
  if (!found) return {std::move(role), found.error()};
  role.Exists = *found;
  return {std::move(role), {}};
}

}  // namespace tessaro::ormo
