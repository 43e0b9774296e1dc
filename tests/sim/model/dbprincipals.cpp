// The principals of one database: users, roles and role members
// (sys.database_principals, sys.database_role_members), answered for the
// session's current database, and the view sys.database_principals for
// the simple SELECT.
//
// State, inside a database: users[] {name*, type (sql, windows, group,
// certificate, asymmetric_key, external, external_group or S U G C K E X;
// sql by default), default_schema, sid ("0x..") or login (takes
// that login's SID), connect (G granted, W granted with grant option, D
// denied, null none; G by default)}; roles[] {name*, owner (dbo), members[]
// (names of users or roles)}; the fixed roles are always there and dbo is a
// member of db_owner.

#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/model/views.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

constexpr const char* kDatabaseUser =
    "SELECT [principal_id], [name], [type], COALESCE([default_schema_name], '') AS [default_schema_name], [sid], "
    "CAST(CASE WHEN EXISTS(SELECT * FROM sys.database_permissions WHERE class_desc = 'DATABASE' "
    "AND [type] = 'CO' AND [state] = 'G' AND grantee_principal_id = dp.principal_id) "
    "THEN 0 ELSE 1 END AS BIT) AS [disabled] "
    "FROM sys.database_principals dp WHERE 1=1 AND [type] IN ";
// The kinds of user a query asks for: the SQL and Windows ones, or every
// kind sys.database_principals holds.
constexpr const char* kPlainUsers = "('U','S','G')";
constexpr const char* kEveryUser = "('U','S','G','C','K','E','X')";
constexpr const char* kDatabaseUserByName = " AND [name] = @p1";

constexpr const char* kDatabaseRole =
    "SELECT r.principal_id, r.[name], r.is_fixed_role, p.[name] AS [owner], DB_NAME() AS [database], "
    "CAST(1 AS BIT) AS [exists] "
    "FROM sys.database_principals r JOIN sys.database_principals p ON p.principal_id = r.owning_principal_id "
    "WHERE r.[type] = 'R'";
constexpr const char* kDatabaseRoleByName = " AND r.[name] = @role";

constexpr const char* kRoleMember =
    "SELECT r.[name] AS role_name, u.[name] as member_name "
    "FROM sys.database_role_members AS drm "
    "LEFT JOIN sys.database_principals AS r ON drm.role_principal_id = r.principal_id "
    "LEFT JOIN sys.database_principals AS u ON drm.member_principal_id = u.principal_id "
    "WHERE r.[type] = 'R'";
constexpr const char* kRoleMembersAll = " AND u.[name] IS NOT NULL";
constexpr const char* kRoleMemberByName = " AND r.[name] = @role AND u.[name] = @user";

std::string userType(const Json& u) {
  std::string t = base::Lower(catalog::Text(u, "type", "sql"));
  if (t == "windows" || t == "u") return "U";
  if (t == "group" || t == "g") return "G";
  if (t == "certificate" || t == "c") return "C";
  if (t == "asymmetric_key" || t == "k") return "K";
  if (t == "external" || t == "e") return "E";
  if (t == "external_group" || t == "x") return "X";
  return "S";
}

// The type_desc of a user's type.
const char* userTypeDesc(std::string_view type) {
  if (type == "U") return "WINDOWS_USER";
  if (type == "G") return "WINDOWS_GROUP";
  if (type == "C") return "CERTIFICATE_MAPPED_USER";
  if (type == "K") return "ASYMMETRIC_KEY_MAPPED_USER";
  if (type == "E") return "EXTERNAL_USER";
  if (type == "X") return "EXTERNAL_GROUP_USER";
  return "SQL_USER";
}

Value userSID(State& state, Json& db, const Json& u) {
  if (u.contains("sid")) return catalog::HexBytes(u["sid"]);
  if (u.contains("login")) {
    Json& logins = state.Section("logins", Json::array());
    auto at = state.FindAll(logins, catalog::Text(u, "login"));
    if (!at.empty()) return catalog::LoginSID(logins[at.front()], catalog::LoginID(logins, at.front()));
  }
  std::string name = catalog::Text(u, "name");
  if (catalog::Same(state, name, "dbo")) return catalog::DatabaseOwnerSID(state, db);
  if (catalog::Same(state, name, "guest")) return Value::Bytes(std::string(1, '\0'));
  return catalog::LoginSID(Json::object(), u["principal_id"].get<int64_t>() + 0x10000);
}

// The users of the session's database: all of them, or the one named @p1;
// of every kind, or (plain) the SQL and Windows ones only.
void databaseUser(Call& c, bool by_name, bool plain) {
  ResultSet rs({Column::Int("principal_id"), Column::NVarChar("name"), Column::NVarChar("type", 1),
                Column::NVarChar("default_schema_name"), Column::VarBinary("sid", 85), Column::Bit("disabled")});
  if (Json* db = c.state.FindDatabase(c.session.database)) {
    const Json& users = catalog::Users(*db);
    for (size_t i : catalog::Named(c.state, users, by_name, by_name ? c.Arg("@p1").AsText() : "")) {
      const Json& u = users[i];
      std::string type = userType(u);
      if (plain && type != "S" && type != "U" && type != "G") continue;
      bool plain_grant = !u.contains("connect") || (u["connect"].is_string() && u["connect"] == "G");
      rs.Add({Value::Int(u["principal_id"].get<int64_t>()), Value::Text(catalog::Text(u, "name")),
              Value::Text(type), Value::Text(catalog::Text(u, "default_schema")), userSID(c.state, *db, u),
              Value::Bool(!plain_grant)});
    }
  }
  c.reply.Rows(std::move(rs));
}

// The roles of the session's database: all of them, or the one named @role.
void databaseRole(Call& c, bool by_name) {
  ResultSet rs({Column::Int("principal_id"), Column::NVarChar("name"), Column::Bit("is_fixed_role"),
                Column::NVarChar("owner"), Column::NVarChar("database"), Column::Bit("exists")});
  if (Json* db = c.state.FindDatabase(c.session.database)) {
    const Json& roles = catalog::Roles(*db);
    for (size_t i : catalog::Named(c.state, roles, by_name, by_name ? c.Arg("@role").AsText() : "")) {
      const Json& r = roles[i];
      const Json* owner = catalog::Principal(c.state, *db, catalog::Text(r, "owner", "dbo"));
      rs.Add({Value::Int(r["principal_id"].get<int64_t>()), Value::Text(catalog::Text(r, "name")),
              Value::Bool(r.value("fixed", false)), Value::Text(owner ? catalog::Text(*owner, "name") : "dbo"),
              Value::Text(catalog::Text(*db, "name")), Value::Bool(true)});
    }
  }
  c.reply.Rows(std::move(rs));
}

// The members of the roles of the session's database: all of them, or
// @user of @role.
void roleMember(Call& c, bool by_name) {
  ResultSet rs({Column::NVarChar("role_name"), Column::NVarChar("member_name")});
  std::string user = by_name ? c.Arg("@user").AsText() : "";
  if (Json* db = c.state.FindDatabase(c.session.database)) {
    const Json& roles = catalog::Roles(*db);
    for (size_t i : catalog::Named(c.state, roles, by_name, by_name ? c.Arg("@role").AsText() : "")) {
      const Json& r = roles[i];
      Json members = r.value("members", Json::array());
      if (catalog::Same(c.state, catalog::Text(r, "name"), "db_owner")) members.push_back("dbo");
      for (const auto& m : members) {
        const Json* p = catalog::Principal(c.state, *db, m.get<std::string>());
        if (p && (!by_name || catalog::Same(c.state, catalog::Text(*p, "name"), user)))
          rs.Add({Value::Text(catalog::Text(r, "name")), Value::Text(catalog::Text(*p, "name"))});
      }
    }
  }
  c.reply.Rows(std::move(rs));
}

// sys.database_principals of the session's database: its users, then its
// roles.
std::vector<Row> databasePrincipalsView(Call& c) {
  std::vector<Row> rows;
  Json* db = c.state.FindDatabase(c.session.database);
  if (!db) return rows;
  for (const auto& u : catalog::Users(*db)) {
    std::string type = userType(u), schema = catalog::Text(u, "default_schema");
    rows.push_back({Value::Text(catalog::Text(u, "name")), Value::Int(u["principal_id"].get<int64_t>()), Value::Text(type),
                    Value::Text(userTypeDesc(type)),
                    schema.empty() ? Value::Null() : Value::Text(schema), userSID(c.state, *db, u), Value::Null(),
                    Value::Bool(false)});
  }
  for (const auto& r : catalog::Roles(*db)) {
    const Json* owner = catalog::Principal(c.state, *db, catalog::Text(r, "owner", "dbo"));
    rows.push_back({Value::Text(catalog::Text(r, "name")), Value::Int(r["principal_id"].get<int64_t>()), Value::Text("R"),
                    Value::Text("DATABASE_ROLE"), Value::Null(), Value::Null(),
                    owner ? Value::Int((*owner)["principal_id"].get<int64_t>()) : Value::Int(1),
                    Value::Bool(r.value("fixed", false))});
  }
  return rows;
}

void RegisterDbprincipals(Registry& r) {
  for (bool plain : {true, false}) {
    std::string users = std::string(kDatabaseUser) + (plain ? kPlainUsers : kEveryUser);
    std::string suffix = plain ? "_plain" : "";
    r.Statement("dbprincipals.user" + suffix, users + kDatabaseUserByName,
                [plain](Call& c) { databaseUser(c, true, plain); });
    r.Statement("dbprincipals.users" + suffix, users, [plain](Call& c) { databaseUser(c, false, plain); });
  }
  r.Statement("dbprincipals.role", std::string(kDatabaseRole) + kDatabaseRoleByName,
              [](Call& c) { databaseRole(c, true); });
  r.Statement("dbprincipals.roles", kDatabaseRole, [](Call& c) { databaseRole(c, false); });
  r.Statement("dbprincipals.role_member", std::string(kRoleMember) + kRoleMemberByName,
              [](Call& c) { roleMember(c, true); });
  r.Statement("dbprincipals.role_members", std::string(kRoleMember) + kRoleMembersAll,
              [](Call& c) { roleMember(c, false); });
  views::Register(r, {"database_principals",
                      {Column::NVarChar("name"), Column::Int("principal_id"), Column::NVarChar("type", 1),
                       Column::NVarChar("type_desc", 60), Column::NVarChar("default_schema_name"),
                       Column::VarBinary("sid", 85), Column::Int("owning_principal_id"), Column::Bit("is_fixed_role")},
                      databasePrincipalsView});
}

SIM_RECOGNISERS(RegisterDbprincipals);

}  // namespace
}  // namespace tessaro::sim
