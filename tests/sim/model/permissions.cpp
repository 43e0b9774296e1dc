// Permissions inside one database (sys.database_permissions) on the
// database, a schema or an object, answered for the session's current
// database.
//
// State, inside a database: permissions[] {permission*, grantee*, class
// (DATABASE, SCHEMA or OBJECT; DATABASE by default), schema and object (the
// securable), column (a column permission), state (G, W or D; G by
// default), grantor (dbo)}. A user's connect member adds its CONNECT row.

#include <set>

#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

constexpr const char* kDatabasePermission =
    "SELECT DISTINCT DB_NAME() AS [database_name], perms.[class_desc], perms.[permission_name], "
    "dp.[name] AS [user_name], major_id "
    "FROM sys.database_permissions perms "
    "JOIN sys.database_principals dp ON dp.principal_id = perms.grantee_principal_id "
    "WHERE 1 = 1 AND perms.major_id = 0 AND perms.minor_id = 0 AND perms.[state] IN ('G', 'W') "
    "AND perms.[class_desc] = 'DATABASE'";
constexpr const char* kDatabasePermissionByName = " AND [permission_name] = @perm AND dp.[name] = @user";

constexpr const char* kSchemaPermission =
    "SELECT DISTINCT perms.[class_desc], perms.major_id, perms.[permission_name], u.[name] AS [user] "
    "FROM sys.database_permissions perms "
    "JOIN sys.database_principals u ON u.principal_id = perms.grantee_principal_id "
    "WHERE perms.class_desc = 'SCHEMA' AND major_id = SCHEMA_id(@schema) AND permission_name = @perm "
    "AND [state] IN ('G', 'W') AND u.[name] = @user";

constexpr const char* kSchemaPermissions =
    "SELECT DISTINCT perms.[class_desc], perms.major_id, perms.[permission_name], u.[name] AS [user], "
    "SCHEMA_NAME(perms.major_id) AS [schema_name] "
    "FROM sys.database_permissions perms "
    "JOIN sys.database_principals u ON u.principal_id = perms.grantee_principal_id "
    "WHERE perms.class_desc = 'SCHEMA' AND [state] IN ('G', 'W')";

constexpr const char* kObjectPermission =
    "SELECT DISTINCT DB_NAME() AS [database_name], perms.[class_desc], perms.[permission_name], "
    "dp.[name] AS [user_name], major_id, SCHEMA_NAME(o.schema_id) AS [schema_name], o.[name] as [object_name] "
    "FROM sys.database_permissions perms "
    "JOIN sys.database_principals dp ON dp.principal_id = perms.grantee_principal_id "
    "JOIN sys.objects o ON o.object_id = perms.major_id "
    "WHERE 1 = 1 AND perms.minor_id = 0 AND perms.[state] IN ('G', 'W') "
    "AND perms.[class_desc] = 'OBJECT_OR_COLUMN'";
constexpr const char* kObjectPermissionByName =
    " AND o.[name] = @object AND SCHEMA_NAME(o.schema_id) = @schema "
    "AND [permission_name] = @perm AND dp.[name] = @user";

// A catalog read whole, each row with its state and grantor.
std::string withState(const char* all) {
  std::string q = all;
  return q.insert(q.find(" FROM "), ", perms.[state], USER_NAME(perms.grantor_principal_id) AS [grantor]");
}

// The filter of the readers' queries to the permissions held with grant
// option.
constexpr const char* kDatabaseGrantable = " AND perms.[state] = 'W'";

// A request's filter by name: the parameter's text, or none (every row)
// for the catalog read whole; with grantable_only, only the rows held with
// grant option.
struct Filter {
  bool by_name = false;
  Call* c = nullptr;
  bool grantable_only = false;
  bool Keeps(const std::string& value, const char* param) const {
    return !by_name || catalog::Same(c->state, value, c->Arg(param).AsText());
  }
};

enum class Kind { Database, Schema, Object };

// Every granted permission row of the database, the users' CONNECT
// included, filtered by kind, and by permission and grantee as f says.
std::vector<Json> granted(Json& db, Kind kind, const Filter& f) {
  std::vector<Json> rows;
  for (const auto& u : catalog::Users(db)) {
    if (u.contains("connect") && !u["connect"].is_string()) continue;
    rows.push_back(Json{{"permission", "CONNECT"}, {"grantee", catalog::Text(u, "name")},
                        {"state", catalog::Text(u, "connect", "G")}});
  }
  for (const auto& p : catalog::Permissions(db)) rows.push_back(p);
  std::vector<Json> out;
  static const char* kClass[] = {"DATABASE", "SCHEMA", "OBJECT"};
  for (auto& p : rows) {
    std::string state = base::Upper(catalog::Text(p, "state", "G"));
    if ((state != "G" && state != "W") || p.contains("column") || (f.grantable_only && state != "W")) continue;
    if (!catalog::Same(f.c->state, catalog::Text(p, "class", "DATABASE"), kClass[static_cast<int>(kind)])) continue;
    if (!f.Keeps(catalog::Text(p, "permission"), "@perm") || !f.Keeps(catalog::Text(p, "grantee"), "@user")) continue;
    if (!catalog::Principal(db, catalog::Text(p, "grantee"))) continue;
    out.push_back(p);
  }
  return out;
}

// The state and grantor columns a catalog read whole adds to the row of p.
void addState(bool by_name, std::vector<Column>& cols) {
  if (by_name) return;
  cols.push_back(Column::VarChar("state", 1));
  cols.push_back(Column::NVarChar("grantor"));
}
void addState(bool by_name, Row& row, const Json& p) {
  if (by_name) return;
  row.push_back(Value::Text(base::Upper(catalog::Text(p, "state", "G"))));
  row.push_back(Value::Text(catalog::Text(p, "grantor", "dbo")));
}

// The result's rows without repeats, as DISTINCT gives them.
void distinct(Call& c, ResultSet rs) {
  std::set<std::string> seen;
  ResultSet out(rs.columns);
  for (auto& row : rs.rows) {
    std::string key;
    for (const auto& v : row) key += base::Fold(v.AsText()) + '\x1f';
    if (seen.insert(key).second) out.Add(std::move(row));
  }
  c.reply.Rows(std::move(out));
}

// The schema of that name: its id and canonical name, or id -1.
std::pair<int64_t, std::string> findSchema(Json& db, const std::string& name) {
  const Json* s = FindByName(catalog::Schemas(db), name);
  if (!s) return {-1, ""};
  return {(*s)["schema_id"].get<int64_t>(), catalog::Text(*s, "name")};
}

void databasePermission(Call& c, bool by_name, bool grantable_only = false) {
  std::vector<Column> cols = {Column::NVarChar("database_name"), Column::NVarChar("class_desc", 60),
                              Column::NVarChar("permission_name"), Column::NVarChar("user_name"), Column::Int("major_id")};
  addState(by_name, cols);
  ResultSet rs(std::move(cols));
  if (Json* db = c.state.FindDatabase(c.session.database)) {
    for (const auto& p : granted(*db, Kind::Database, Filter{by_name, &c, grantable_only})) {
      Row row = {Value::Text(catalog::Text(*db, "name")), Value::Text("DATABASE"),
                 Value::Text(base::Upper(catalog::Text(p, "permission"))),
                 Value::Text(catalog::Text(*catalog::Principal(*db, catalog::Text(p, "grantee")), "name")),
                 Value::Int(0)};
      addState(by_name, row, p);
      rs.Add(std::move(row));
    }
  }
  distinct(c, std::move(rs));
}

// The schema permissions of the session's database; read whole, each row
// names its schema too.
void schemaPermission(Call& c, bool by_name, bool grantable_only = false) {
  std::vector<Column> cols = {Column::NVarChar("class_desc", 60), Column::Int("major_id"),
                              Column::NVarChar("permission_name"), Column::NVarChar("user")};
  if (!by_name) cols.push_back(Column::NVarChar("schema_name"));
  addState(by_name, cols);
  ResultSet rs(std::move(cols));
  if (Json* db = c.state.FindDatabase(c.session.database)) {
    for (const auto& p : granted(*db, Kind::Schema, Filter{by_name, &c, grantable_only})) {
      auto [id, name] = findSchema(*db, by_name ? c.Arg("@schema").AsText() : catalog::Text(p, "schema"));
      if (id < 0 || !catalog::Same(c.state, catalog::Text(p, "schema"), name)) continue;
      Row row = {Value::Text("SCHEMA"), Value::Int(id), Value::Text(base::Upper(catalog::Text(p, "permission"))),
                 Value::Text(catalog::Text(*catalog::Principal(*db, catalog::Text(p, "grantee")), "name"))};
      if (!by_name) row.push_back(Value::Text(name));
      addState(by_name, row, p);
      rs.Add(std::move(row));
    }
  }
  distinct(c, std::move(rs));
}

void objectPermission(Call& c, bool by_name, bool grantable_only = false) {
  std::vector<Column> cols = {Column::NVarChar("database_name"), Column::NVarChar("class_desc", 60),
                              Column::NVarChar("permission_name"), Column::NVarChar("user_name"), Column::Int("major_id"),
                              Column::NVarChar("schema_name"), Column::NVarChar("object_name")};
  addState(by_name, cols);
  ResultSet rs(std::move(cols));
  if (Json* db = c.state.FindDatabase(c.session.database)) {
    Filter f{by_name, &c, grantable_only};
    Json& objects = catalog::Objects(*db);
    for (const auto& p : granted(*db, Kind::Object, f)) {
      if (!f.Keeps(catalog::Text(p, "schema", "dbo"), "@schema") || !f.Keeps(catalog::Text(p, "object"), "@object"))
        continue;
      std::string schema = catalog::Text(p, "schema", "dbo"), object = catalog::Text(p, "object");
      for (size_t i = 0; i < objects.size(); ++i) {
        const Json& o = objects[i];
        if (!catalog::Same(c.state, catalog::Text(o, "name"), object) || !catalog::Same(c.state, catalog::Text(o, "schema", "dbo"), schema))
          continue;
        Row row = {Value::Text(catalog::Text(*db, "name")), Value::Text("OBJECT_OR_COLUMN"),
                   Value::Text(base::Upper(catalog::Text(p, "permission"))),
                   Value::Text(catalog::Text(*catalog::Principal(*db, catalog::Text(p, "grantee")), "name")),
                   Value::Int(o["object_id"].get<int64_t>()),
                   Value::Text(catalog::Text(o, "schema", "dbo")), Value::Text(catalog::Text(o, "name"))};
        addState(by_name, row, p);
        rs.Add(std::move(row));
      }
    }
  }
  distinct(c, std::move(rs));
}

// The grantors' query of a reader's query by name: its rows, with the
// grantor's name in place of the reader's columns.
std::string grantorsQuery(const std::string& by_name) {
  return "SELECT DISTINCT USER_NAME(perms.grantor_principal_id) AS [grantor]" + by_name.substr(by_name.find(" FROM "));
}

// The grantors of the permission the request names, each once: the rows
// the reader by name of the kind finds.
void grantors(Call& c, Kind kind) {
  ResultSet rs({Column::NVarChar("grantor")});
  if (Json* db = c.state.FindDatabase(c.session.database)) {
    Filter f{true, &c};
    for (const auto& p : granted(*db, kind, f)) {
      if (kind != Kind::Database) {
        auto [id, name] = findSchema(*db, c.Arg("@schema").AsText());
        if (id < 0 || !catalog::Same(c.state, catalog::Text(p, "schema", "dbo"), name)) continue;
      }
      if (kind == Kind::Object && !f.Keeps(catalog::Text(p, "object"), "@object")) continue;
      rs.Add({Value::Text(catalog::Text(p, "grantor", "dbo"))});
    }
  }
  distinct(c, std::move(rs));
}

void RegisterPermissions(Registry& r) {
  r.Statement("permissions.database_grantors",
              grantorsQuery(std::string(kDatabasePermission) + kDatabasePermissionByName),
              [](Call& c) { grantors(c, Kind::Database); });
  r.Statement("permissions.schema_grantors", grantorsQuery(kSchemaPermission),
              [](Call& c) { grantors(c, Kind::Schema); });
  r.Statement("permissions.object_grantors",
              grantorsQuery(std::string(kObjectPermission) + kObjectPermissionByName),
              [](Call& c) { grantors(c, Kind::Object); });
  r.Statement("permissions.database", std::string(kDatabasePermission) + kDatabasePermissionByName,
              [](Call& c) { databasePermission(c, true); });
  r.Statement("permissions.database_all", withState(kDatabasePermission), [](Call& c) { databasePermission(c, false); });
  r.Statement("permissions.schema", kSchemaPermission, [](Call& c) { schemaPermission(c, true); });
  r.Statement("permissions.schema_all", withState(kSchemaPermissions), [](Call& c) { schemaPermission(c, false); });
  r.Statement("permissions.object", std::string(kObjectPermission) + kObjectPermissionByName,
              [](Call& c) { objectPermission(c, true); });
  r.Statement("permissions.object_all", withState(kObjectPermission), [](Call& c) { objectPermission(c, false); });
  r.Statement("permissions.database_grantable",
              std::string(kDatabasePermission) + kDatabasePermissionByName + kDatabaseGrantable,
              [](Call& c) { databasePermission(c, true, true); });
  r.Statement("permissions.schema_grantable", std::string(kSchemaPermission) + kDatabaseGrantable,
              [](Call& c) { schemaPermission(c, true, true); });
  r.Statement("permissions.object_grantable", std::string(kObjectPermission) + kObjectPermissionByName + kDatabaseGrantable,
              [](Call& c) { objectPermission(c, true, true); });
}

SIM_RECOGNISERS(RegisterPermissions);

}  // namespace
}  // namespace tessaro::sim
