// Schemas and objects of one database (sys.schemas, sys.objects), answered
// for the session's current database, and the view sys.tables for the
// simple SELECT.
//
// State, inside a database: schemas[] {name*, schema_id, owner (a
// principal name, dbo by default)}; dbo, guest, sys and INFORMATION_SCHEMA
// are there when none are named. objects[] {name*, schema (dbo), type (U,
// V, P, FN ...; sent as char(2) like the catalog, so "U "), object_id,
// create_date, modify_date ("2024-05-01 12:30:00.000"), ms_shipped}.

#include "sim/model/catalog.h"
#include "sim/model/views.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

constexpr const char* kSchema =
    "SELECT s.[name], s.[schema_id], dp.[name] as [owner], CAST(1 AS BIT) AS [exists] "
    "FROM sys.schemas s JOIN sys.database_principals dp ON dp.principal_id = s.principal_id";
constexpr const char* kSchemaByName = " WHERE s.[name] = @schema";

constexpr const char* kObject =
    "SELECT o.[object_id], DB_NAME() AS [database], s.[name] AS [schema], o.[name] AS [object], o.[type], "
    "o.create_date, o.modify_date, o.is_ms_shipped "
    "FROM sys.objects o JOIN sys.schemas s ON s.schema_id = o.schema_id";
constexpr const char* kObjectByName = " WHERE o.[name] = @object AND s.[name] = @schema";

// Every schema, or the one named by @schema.
void schema(Call& c, bool by_name) {
  ResultSet rs({Column::NVarChar("name"), Column::Int("schema_id"), Column::NVarChar("owner"), Column::Bit("exists")});
  if (Json* db = c.state.FindDatabase(c.session.database)) {
    for (const auto& s : catalog::Schemas(*db)) {
      if (by_name && !catalog::Same(c.state, catalog::Text(s, "name"), c.Arg("@schema").AsText())) continue;
      // The join drops a schema whose owner is no principal of the database.
      const Json* owner = catalog::Principal(*db, catalog::Text(s, "owner", "dbo"));
      if (!owner) continue;
      rs.Add({Value::Text(catalog::Text(s, "name")), Value::Int(s["schema_id"].get<int64_t>()),
              Value::Text(catalog::Text(*owner, "name")), Value::Bool(true)});
    }
  }
  c.reply.Rows(std::move(rs));
}

// A date of an object; the state may leave it out.
Value objectDate(const Json& o, const char* key) {
  return Value::DateTime(catalog::Text(o, key, "2024-01-01 00:00:00.000"));
}

// Every object, or the one named by @schema and @object.
void object(Call& c, bool by_name) {
  ResultSet rs({Column::Int("object_id"), Column::NVarChar("database"), Column::NVarChar("schema"),
                Column::NVarChar("object"), Column::NVarChar("type", 2), Column::DateTime("create_date"),
                Column::DateTime("modify_date"), Column::Bit("is_ms_shipped")});
  if (Json* db = c.state.FindDatabase(c.session.database)) {
    Json& objects = catalog::Objects(*db);
    for (size_t i = 0; i < objects.size(); ++i) {
      const Json& o = objects[i];
      std::string schema = catalog::Text(o, "schema", "dbo");
      if (by_name && (!catalog::Same(c.state, catalog::Text(o, "name"), c.Arg("@object").AsText()) ||
                      !catalog::Same(c.state, schema, c.Arg("@schema").AsText())))
        continue;
      if (!c.state.Find(catalog::Schemas(*db), schema)) continue;
      std::string type = catalog::Text(o, "type", "U");
      if (type.size() < 2) type.resize(2, ' ');
      rs.Add({Value::Int(o["object_id"].get<int64_t>()),
              Value::Text(catalog::Text(*db, "name")),
              Value::Text(catalog::Text(*c.state.Find(catalog::Schemas(*db), schema), "name")),
              Value::Text(catalog::Text(o, "name")), Value::Text(type),
              objectDate(o, "create_date"), objectDate(o, "modify_date"), Value::Bool(o.value("ms_shipped", false))});
    }
  }
  c.reply.Rows(std::move(rs));
}

// sys.tables of the session's database: its objects of type U in a schema
// it holds.
std::vector<Row> tablesView(Call& c) {
  std::vector<Row> rows;
  Json* db = c.state.FindDatabase(c.session.database);
  if (!db) return rows;
  for (const auto& o : catalog::Objects(*db)) {
    const Json* schema = c.state.Find(catalog::Schemas(*db), catalog::Text(o, "schema", "dbo"));
    if (catalog::Text(o, "type", "U") != "U" || !schema) continue;
    rows.push_back({Value::Text(catalog::Text(o, "name")), Value::Int(o["object_id"].get<int64_t>()),
                    Value::Int((*schema)["schema_id"].get<int64_t>()), Value::Text("U "), Value::Text("USER_TABLE"),
                    objectDate(o, "create_date"), objectDate(o, "modify_date"), Value::Bool(o.value("ms_shipped", false))});
  }
  return rows;
}

void RegisterSchemas(Registry& r) {
  r.Statement("schemas.get", std::string(kSchema) + kSchemaByName, [](Call& c) { schema(c, true); });
  r.Statement("schemas.all", kSchema, [](Call& c) { schema(c, false); });
  r.Statement("schemas.object", std::string(kObject) + kObjectByName, [](Call& c) { object(c, true); });
  r.Statement("schemas.all_objects", kObject, [](Call& c) { object(c, false); });
  views::Register(r, {"tables",
                      {Column::NVarChar("name"), Column::Int("object_id"), Column::Int("schema_id"),
                       Column::NVarChar("type", 2), Column::NVarChar("type_desc", 60), Column::DateTime("create_date"),
                       Column::DateTime("modify_date"), Column::Bit("is_ms_shipped")},
                      tablesView});
}

SIM_RECOGNISERS(RegisterSchemas);

}  // namespace
}  // namespace tessaro::sim
