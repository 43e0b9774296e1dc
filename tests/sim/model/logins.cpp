// Logins of the instance: one login by name (the instance's and Azure SQL
// Database's form), the names of the SQL logins, server permissions and
// server role membership.

#include <algorithm>

#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

constexpr const char* kInstanceLogin =
    "SELECT sp.principal_id, sp.[name], sp.[type], sp.is_disabled, sp.[sid], sp.[default_database_name], "
    "COALESCE(l.is_policy_checked, 0) AS is_policy_checked, "
    "COALESCE(l.is_expiration_checked, 0) AS is_expiration_checked, "
    "COALESCE(l.password_hash, 0x) AS password_hash, "
    "CAST(CASE WHEN EXISTS (SELECT * FROM sys.server_permissions WHERE class = 100 "
    "AND grantee_principal_id = sp.principal_id AND [type] = 'COSQ' AND [state] IN ('G', 'W')) "
    "THEN 1 ELSE 0 END AS BIT) AS connect_granted "
    "FROM sys.server_principals sp LEFT JOIN sys.sql_logins l ON l.principal_id = sp.principal_id "
    "WHERE sp.[type] IN ('S', 'U', 'G') AND sp.[name] = @p1";

constexpr const char* kAzureLogin =
    "SELECT principal_id, [name], [type], is_disabled, [sid], [default_database_name], "
    "COALESCE(is_policy_checked, 0) AS is_policy_checked, "
    "COALESCE(is_expiration_checked, 0) AS is_expiration_checked, "
    "COALESCE(password_hash, 0x) AS password_hash "
    "FROM sys.sql_logins WHERE [name] = @p1";

constexpr const char* kSQLLoginNames =
    "SELECT [name] FROM sys.sql_logins WHERE [name] NOT LIKE '##%' ORDER BY [name]";

constexpr const char* kServerPermission =
    "SELECT [sp].[principal_id], [sp].[name], [perms].[permission_name] "
    "FROM [sys].[server_permissions] AS [perms] "
    "JOIN [sys].[server_principals] AS [sp] ON [sp].[principal_id] = [perms].[grantee_principal_id] "
    "WHERE [sp].[name] = @login AND [perms].[permission_name] = @perm AND [perms].[state] IN ('G', 'W')";

constexpr const char* kServerRoleMember =
    "SELECT R.[name] AS role_name, L.[name] as login_name "
    "FROM sys.server_role_members srm "
    "JOIN sys.server_principals L ON L.principal_id = srm.member_principal_id "
    "JOIN sys.server_principals R ON R.principal_id = srm.role_principal_id "
    "WHERE L.[name] = @login AND R.[name] = @role";

constexpr const char* kFixedServerRoles[] = {"sysadmin",   "securityadmin", "serveradmin", "setupadmin", "processadmin",
                                             "diskadmin",  "dbcreator",     "bulkadmin",   "public"};

// A login's server permissions: a new login holds CONNECT SQL.
Json permissions(const Json& login) {
  if (login.contains("permissions")) return login["permissions"];
  return Json::array({Json{{"permission", "CONNECT SQL"}, {"state", "G"}}});
}

bool granted(const Json& perm) {
  std::string state = base::Upper(catalog::Text(perm, "state", "G"));
  return state == "G" || state == "W";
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

// The login rows named by @p1 whose type is among types.
void loginRows(Call& c, std::string_view types, bool with_connect) {
  ResultSet rs(loginColumns(with_connect));
  Json& logins = c.state.Section("logins", Json::array());
  for (size_t i : c.state.FindAll(logins, c.Arg("@p1").AsText())) {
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
        connect = connect || (catalog::Same(catalog::Text(p, "permission"), "CONNECT SQL") && granted(p));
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

void serverPermission(Call& c) {
  ResultSet rs({Column::Int("principal_id"), Column::NVarChar("name"), Column::NVarChar("permission_name")});
  Json& logins = c.state.Section("logins", Json::array());
  std::string login = c.Arg("@login").AsText(), perm = c.Arg("@perm").AsText();
  for (size_t i : c.state.FindAll(logins, login)) {
    for (const auto& p : permissions(logins[i])) {
      if (!catalog::Same(catalog::Text(p, "permission"), perm) || !granted(p)) continue;
      rs.Add({Value::Int(catalog::LoginID(logins, i)), Value::Text(catalog::Text(logins[i], "name")),
              Value::Text(base::Upper(catalog::Text(p, "permission")))});
    }
  }
  c.reply.Rows(std::move(rs));
}

// The canonical name of a server role, or "" when there is none.
std::string serverRole(State& state, std::string_view name) {
  for (const char* r : kFixedServerRoles)
    if (catalog::Same(r, name)) return r;
  if (const Json* r = FindByName(state.Section("server_roles", Json::array()), name)) return catalog::Text(*r, "name");
  return "";
}

void serverRoleMember(Call& c) {
  ResultSet rs({Column::NVarChar("role_name"), Column::NVarChar("login_name")});
  std::string role = serverRole(c.state, c.Arg("@role").AsText());
  const Json* login = c.state.FindLogin(c.Arg("@login").AsText());
  if (!role.empty() && login) {
    bool member = role == "sysadmin" && login->value("sysadmin", false);
    for (const auto& r : login->value("roles", Json::array())) member = member || catalog::Same(r.get<std::string>(), role);
    if (member) rs.Add({Value::Text(role), Value::Text(catalog::Text(*login, "name"))});
  }
  c.reply.Rows(std::move(rs));
}

void Register(Registry& r) {
  r.Statement("logins.get", kInstanceLogin, [](Call& c) { loginRows(c, "SUG", true); });
  r.Statement("logins.get_azure", kAzureLogin, [](Call& c) { loginRows(c, "S", false); });
  r.Statement("logins.sql_names", kSQLLoginNames, sqlLoginNames);
  r.Statement("logins.server_permission", kServerPermission, serverPermission);
  r.Statement("logins.server_role_member", kServerRoleMember, serverRoleMember);
}

SIM_RECOGNISERS(Register);

}  // namespace
}  // namespace tessaro::sim
