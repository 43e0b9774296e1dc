// Logins of the instance: one login by name (the instance's and Azure SQL
// Database's form), the names of the SQL logins, server permissions and
// server role membership, and the view sys.server_principals for the
// simple SELECT.

#include <algorithm>

#include <set>

#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/model/views.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

// The login queries read every login, or one by name with the filter
// added.
constexpr const char* kInstanceLogins =
    "SELECT sp.principal_id, sp.[name], sp.[type], sp.is_disabled, sp.[sid], sp.[default_database_name], "
    "COALESCE(l.is_policy_checked, 0) AS is_policy_checked, "
    "COALESCE(l.is_expiration_checked, 0) AS is_expiration_checked, "
    "COALESCE(l.password_hash, 0x) AS password_hash, "
    "CAST(CASE WHEN EXISTS (SELECT * FROM sys.server_permissions WHERE class = 100 "
    "AND grantee_principal_id = sp.principal_id AND [type] = 'COSQ' AND [state] IN ('G', 'W')) "
    "THEN 1 ELSE 0 END AS BIT) AS connect_granted "
    "FROM sys.server_principals sp LEFT JOIN sys.sql_logins l ON l.principal_id = sp.principal_id "
    "WHERE sp.[type] IN ('S', 'U', 'G')";
constexpr const char* kInstanceLoginByName = " AND sp.[name] = @p1";

constexpr const char* kAzureLogins =
    "SELECT principal_id, [name], [type], is_disabled, [sid], [default_database_name], "
    "COALESCE(is_policy_checked, 0) AS is_policy_checked, "
    "COALESCE(is_expiration_checked, 0) AS is_expiration_checked, "
    "COALESCE(password_hash, 0x) AS password_hash "
    "FROM sys.sql_logins";
constexpr const char* kAzureLoginByName = " WHERE [name] = @p1";

constexpr const char* kSQLLoginNames =
    "SELECT [name] FROM sys.sql_logins WHERE [name] NOT LIKE '##%' ORDER BY [name]";

constexpr const char* kServerPermissionColumns = "SELECT [sp].[principal_id], [sp].[name], [perms].[permission_name]";
constexpr const char* kServerPermissionFrom =
    " FROM [sys].[server_permissions] AS [perms] "
    "JOIN [sys].[server_principals] AS [sp] ON [sp].[principal_id] = [perms].[grantee_principal_id] "
    "WHERE [perms].[state] IN ('G', 'W')";
const std::string kServerPermission = std::string(kServerPermissionColumns) + kServerPermissionFrom;
// Read whole, with each grant's state and grantor.
const std::string kServerPermissions = std::string(kServerPermissionColumns) +
                                       ", [perms].[state], SUSER_NAME([perms].[grantor_principal_id]) AS [grantor]" +
                                       kServerPermissionFrom;
constexpr const char* kServerPermissionByName = " AND [sp].[name] = @login AND [perms].[permission_name] = @perm";
// The same permission held with grant option.
constexpr const char* kServerGrantable = " AND [perms].[state] = 'W'";
// The columns of the grantors' query, in place of the reader's.
constexpr const char* kServerGrantors = "SELECT DISTINCT SUSER_NAME([perms].[grantor_principal_id]) AS [grantor]";

constexpr const char* kServerRoleMember =
    "SELECT R.[name] AS role_name, L.[name] as login_name "
    "FROM sys.server_role_members srm "
    "JOIN sys.server_principals L ON L.principal_id = srm.member_principal_id "
    "JOIN sys.server_principals R ON R.principal_id = srm.role_principal_id";
constexpr const char* kServerRoleMemberByName = " WHERE L.[name] = @login AND R.[name] = @role";

// The server roles, fixed and user-defined, read whole or one by name.
constexpr const char* kServerRoles =
    "SELECT principal_id, [name], is_fixed_role FROM sys.server_principals WHERE [type] = 'R'";
constexpr const char* kServerRoleByName = " AND [name] = @p1";

using catalog::kFixedServerRoles;

// A login's server permissions: a new login holds CONNECT SQL.
Json permissions(const Json& login) {
  if (login.contains("permissions")) return login["permissions"];
  return Json::array({Json{{"permission", "CONNECT SQL"}, {"state", "G"}}});
}

std::vector<Column> loginColumns(bool with_connect) {
  std::vector<Column> cols = {Column::Int("principal_id"),     Column::NVarChar("name"),
                              Column::NVarChar("type", 1),      Column::Bit("is_disabled"),
                              Column::VarBinary("sid", 85),     Column::NVarChar("default_database_name"),
                              Column::Int("is_policy_checked"), Column::Int("is_expiration_checked"),
                              Column::VarBinary("password_hash", 256)};
  if (with_connect) cols.push_back(Column::Bit("connect_granted"));
  return cols;
}

// The login rows whose type is among types: all of them, or those named by
// @p1.
void loginRows(Call& c, std::string_view types, bool with_connect, bool by_name) {
  ResultSet rs(loginColumns(with_connect));
  Json& logins = c.state.Section("logins", Json::array());
  for (size_t i : catalog::Named(c.state, logins, by_name, by_name ? c.Arg("@p1").AsText() : "")) {
    const Json& l = logins[i];
    std::string type = catalog::LoginType(l);
    if (types.find(type) == std::string_view::npos) continue;
    int64_t id = catalog::LoginID(logins, i);
    bool sql = type == "S";
    Row row = {Value::Int(id),
               Value::Text(catalog::Text(l, "name")),
               Value::Text(type),
               Value::Bool(l.value("disabled", false)),
               catalog::LoginSID(l, id),
               Value::Text(catalog::Text(l, "default_database", "master")),
               Value::Int(sql && l.value("policy_checked", false) ? 1 : 0),
               Value::Int(sql && l.value("expiration_checked", false) ? 1 : 0),
               sql ? catalog::HexBytes(l.value("password_hash", Json("0x0200A1B2C3D4"))) : Value::Bytes("")};
    if (with_connect) {
      bool connect = false;
      for (const auto& p : permissions(l))
        connect = connect || (catalog::Same(c.state, catalog::Text(p, "permission"), "CONNECT SQL") && catalog::Granted(p));
      row.push_back(Value::Bool(connect));
    }
    rs.Add(std::move(row));
  }
  c.reply.Rows(std::move(rs));
}

void sqlLoginNames(Call& c) {
  std::vector<std::string> names;
  for (const auto& l : c.state.Section("logins", Json::array())) {
    std::string name = catalog::Text(l, "name");
    if (catalog::LoginType(l) == "S" && !name.starts_with("##")) names.push_back(name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return base::Fold(a) < base::Fold(b); });
  ResultSet rs({Column::NVarChar("name")});
  for (auto& n : names) rs.Add({Value::Text(std::move(n))});
  c.reply.Rows(std::move(rs));
}

// The granted server permissions of every login, user-defined server role
// and public, read whole with each row's state and grantor (sa when the
// state leaves it out), or of the principal @login named @perm. The
// grantors' form answers, instead of its rows, the grantor of each, each
// once; the full form names each row's state and grantor, as the whole read.
void serverPermission(Call& c, bool by_name, bool grantable_only = false, bool grantors = false, bool full = false) {
  if (catalog::NoSuchViewInAzure(c, "sys.server_permissions")) return;
  std::vector<Column> cols = {Column::Int("principal_id"), Column::NVarChar("name"), Column::NVarChar("permission_name")};
  if (full) {
    cols.push_back(Column::VarChar("state", 1));
    cols.push_back(Column::NVarChar("grantor"));
  }
  ResultSet rs(std::move(cols));
  ResultSet by({Column::NVarChar("grantor")});
  std::set<std::string> seen;
  std::string login = by_name ? c.Arg("@login").AsText() : "", perm = by_name ? c.Arg("@perm").AsText() : "";
  auto rows = [&](std::string_view name, int64_t id, const Json& perms) {
    for (const auto& p : perms) {
      if ((by_name && !catalog::Same(c.state, catalog::Text(p, "permission"), perm)) || !catalog::Granted(p)) continue;
      if (grantable_only && base::Upper(catalog::Text(p, "state", "G")) != "W") continue;
      if (grantors) {
        std::string g = catalog::Text(p, "grantor", "sa");
        if (seen.insert(base::Fold(g)).second) by.Add({Value::Text(g)});
        continue;
      }
      Row row = {Value::Int(id), Value::Text(std::string(name)), Value::Text(base::Upper(catalog::Text(p, "permission")))};
      if (full) {
        row.push_back(Value::Text(base::Upper(catalog::Text(p, "state", "G"))));
        row.push_back(Value::Text(catalog::Text(p, "grantor", "sa")));
      }
      rs.Add(std::move(row));
    }
  };
  Json& logins = c.state.Section("logins", Json::array());
  for (size_t i : catalog::Named(c.state, logins, by_name, login))
    rows(catalog::Text(logins[i], "name"), catalog::LoginID(logins, i), permissions(logins[i]));
  Json& roles = c.state.Section("server_roles", Json::array());
  for (size_t i : catalog::Named(c.state, roles, by_name, login))
    rows(catalog::Text(roles[i], "name"), catalog::ServerRoleID(roles, i), roles[i].value("permissions", Json::array()));
  if (!by_name || catalog::Same(c.state, "public", login))
    rows("public", catalog::kPublicServerRoleID, catalog::PublicServerRole(c.state)["permissions"]);
  c.reply.Rows(std::move(grantors ? by : rs));
}

// The canonical name of a server role, or "" when there is none.
std::string serverRole(State& state, std::string_view name) {
  for (const char* r : kFixedServerRoles)
    if (catalog::Same(state, r, name)) return r;
  if (const Json* r = state.Find(state.Section("server_roles", Json::array()), name)) return catalog::Text(*r, "name");
  return "";
}

// The server roles the login is a member of, by their canonical names.
std::vector<std::string> rolesOf(State& state, const Json& login) {
  std::vector<std::string> roles;
  auto add = [&](const std::string& role) {
    if (role.empty()) return;
    for (const auto& r : roles)
      if (r == role) return;
    roles.push_back(role);
  };
  if (login.value("sysadmin", false)) add("sysadmin");
  for (const auto& r : login.value("roles", Json::array())) add(serverRole(state, r.get<std::string>()));
  return roles;
}

// Every membership of a login in a server role, or that of @login in @role.
void serverRoleMember(Call& c, bool by_name) {
  ResultSet rs({Column::NVarChar("role_name"), Column::NVarChar("login_name")});
  auto add = [&](const Json& login, const std::string& role) {
    for (const auto& r : rolesOf(c.state, login))
      if (role.empty() || r == role) rs.Add({Value::Text(r), Value::Text(catalog::Text(login, "name"))});
  };
  if (by_name) {
    std::string role = serverRole(c.state, c.Arg("@role").AsText());
    const Json* login = c.state.FindLogin(c.Arg("@login").AsText());
    if (!role.empty() && login) add(*login, role);
  } else {
    for (const auto& login : c.state.Section("logins", Json::array())) add(login, "");
  }
  c.reply.Rows(std::move(rs));
}

// The principal id of the fixed server role at index of kFixedServerRoles,
// as a server numbers them: public 2, then sysadmin 3 to bulkadmin 10.
int64_t fixedServerRoleID(size_t index) {
  return index + 1 == std::size(kFixedServerRoles) ? catalog::kPublicServerRoleID : index + 3;
}

std::string principalTypeDesc(const std::string& type) {
  if (type == "S") return "SQL_LOGIN";
  if (type == "U") return "WINDOWS_LOGIN";
  if (type == "G") return "WINDOWS_GROUP";
  if (type == "C") return "CERTIFICATE_MAPPED_LOGIN";
  if (type == "K") return "ASYMMETRIC_KEY_MAPPED_LOGIN";
  return "SERVER_ROLE";
}

// sys.server_principals: the logins, the fixed server roles and the
// user-defined ones (numbered from 1000 when the state gives no id), by
// principal id.
std::vector<Row> serverPrincipalsView(Call& c) {
  std::vector<std::pair<int64_t, Row>> found;
  // A fixed role's SID is the byte of its id, as on a server.
  auto role = [&](int64_t id, const std::string& name, bool fixed) {
    Value sid = fixed ? Value::Bytes(std::string(1, static_cast<char>(id))) : Value::Null();
    found.push_back({id, {Value::Text(name), Value::Int(id), sid, Value::Text("R"),
                          Value::Text("SERVER_ROLE"), Value::Bool(false), Value::Null(), Value::Bool(fixed)}});
  };
  Json& logins = c.state.Section("logins", Json::array());
  for (size_t i = 0; i < logins.size(); ++i) {
    const Json& l = logins[i];
    int64_t id = catalog::LoginID(logins, i);
    std::string type = catalog::LoginType(l);
    found.push_back({id, {Value::Text(catalog::Text(l, "name")), Value::Int(id), catalog::LoginSID(l, id),
                          Value::Text(type), Value::Text(principalTypeDesc(type)), Value::Bool(l.value("disabled", false)),
                          Value::Text(catalog::Text(l, "default_database", "master")), Value::Bool(false)}});
  }
  for (size_t i = 0; i < std::size(kFixedServerRoles); ++i) role(fixedServerRoleID(i), kFixedServerRoles[i], true);
  const Json& roles = c.state.Section("server_roles", Json::array());
  for (size_t i = 0; i < roles.size(); ++i)
    role(catalog::ServerRoleID(roles, i), catalog::Text(roles[i], "name"), false);
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Row> rows;
  for (auto& [id, row] : found) rows.push_back(std::move(row));
  return rows;
}

// The server roles, by principal id: every one, or the one named by @p1
// as the collation compares names.
void serverRoleRows(Call& c, bool by_name) {
  ResultSet rs({Column::Int("principal_id"), Column::NVarChar("name"), Column::Bit("is_fixed_role")});
  for (const Row& row : serverPrincipalsView(c)) {
    if (row[3].AsText() != "R" || (by_name && !catalog::Same(c.state, row[0].AsText(), c.Arg("@p1").AsText())))
      continue;
    rs.Add({row[1], row[0], row[7]});
  }
  c.reply.Rows(std::move(rs));
}

void RegisterLogins(Registry& r) {
  r.Statement("logins.get", std::string(kInstanceLogins) + kInstanceLoginByName,
              [](Call& c) { loginRows(c, "SUG", true, true); });
  r.Statement("logins.all", kInstanceLogins, [](Call& c) { loginRows(c, "SUG", true, false); });
  r.Statement("logins.get_azure", std::string(kAzureLogins) + kAzureLoginByName,
              [](Call& c) { loginRows(c, "S", false, true); });
  r.Statement("logins.all_azure", kAzureLogins, [](Call& c) { loginRows(c, "S", false, false); });
  r.Statement("logins.sql_names", kSQLLoginNames, sqlLoginNames);
  r.Statement("logins.server_permission", std::string(kServerPermission) + kServerPermissionByName,
              [](Call& c) { serverPermission(c, true); });
  r.Statement("logins.server_permissions", kServerPermissions,
              [](Call& c) { serverPermission(c, false, false, false, true); });
  r.Statement("logins.server_permission_full", kServerPermissions + kServerPermissionByName,
              [](Call& c) { serverPermission(c, true, false, false, true); });
  r.Statement("logins.server_permission_grantable",
              std::string(kServerPermission) + kServerPermissionByName + kServerGrantable,
              [](Call& c) { serverPermission(c, true, true); });
  r.Statement("logins.server_permission_grantors",
              std::string(kServerGrantors) + std::string(kServerPermission).substr(std::string(kServerPermission).find(" FROM ")) +
                  kServerPermissionByName,
              [](Call& c) { serverPermission(c, true, false, true); });
  r.Statement("logins.server_role_member", std::string(kServerRoleMember) + kServerRoleMemberByName,
              [](Call& c) { serverRoleMember(c, true); });
  r.Statement("logins.server_role_members", kServerRoleMember, [](Call& c) { serverRoleMember(c, false); });
  r.Statement("logins.server_roles", kServerRoles, [](Call& c) { serverRoleRows(c, false); });
  r.Statement("logins.server_role", std::string(kServerRoles) + kServerRoleByName,
              [](Call& c) { serverRoleRows(c, true); });
  views::Register(r, {"server_principals",
                      {Column::NVarChar("name"), Column::Int("principal_id"), Column::VarBinary("sid", 85),
                       Column::NVarChar("type", 1), Column::NVarChar("type_desc", 60), Column::Bit("is_disabled"),
                       Column::NVarChar("default_database_name"), Column::Bit("is_fixed_role")},
                      serverPrincipalsView});
}

SIM_RECOGNISERS(RegisterLogins);

}  // namespace
}  // namespace tessaro::sim
