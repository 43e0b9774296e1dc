/*
 * Reads the schemas and objects of one database from sys.schemas and sys.objects, mapping each row
 * onto Schema or Object through their Columns methods. Look-ups by name go through
 * catalog::GetByKey, which gets a loader for the whole catalog, a key for each row and a query by
 * name for one row. SchemasOwnedBy and ObjectsOfSchema filter the same whole read, under the same
 * catalog names and keys, through catalog::NamesWhere. Names are compared by the server's
 * collation.
 */
#include "ormo/schemas.h"

#include "base/utf8.h"
#include "ormo/catalog.h"

namespace tessaro::ormo {

namespace {

// The constant [exists] column maps onto Schema::Exists, so every row read from this query comes
// back with Exists true, and a schema that is not found keeps the default false.
constexpr std::string_view kSchema =
    "SELECT s.[name], s.[schema_id], dp.[name] as [owner], CAST(1 AS BIT) AS [exists] "
    "FROM sys.schemas s JOIN sys.database_principals dp ON dp.principal_id = s.principal_id";
// Appended to kSchema for the read by name; @schema is bound by lake::Named("schema").
constexpr std::string_view kSchemaByName = " WHERE s.[name] = @schema";

constexpr std::string_view kObject =
    "SELECT o.[object_id], DB_NAME() AS [database], s.[name] AS [schema], o.[name] AS [object], o.[type], "
    "o.create_date, o.modify_date, o.is_ms_shipped "
    "FROM sys.objects o JOIN sys.schemas s ON s.schema_id = o.schema_id";
// Both names filter, so the same object name in two schemas gives one row each; bound as @object
// and @schema.
constexpr std::string_view kObjectByName = " WHERE o.[name] = @object AND s.[name] = @schema";

// The database's objects read whole, and the key of one, for the
// snapshot their look-ups share.
base::Result<std::vector<Object>> allObjects(const Server& srv, std::string_view database) {
  return catalog::SelectAll<Object>(srv, database, kObject);
}
// GetObject builds its look-up key the same way, from its schema and object arguments, so the two
// must stay in step or no snapshot row would match.
std::string objectKey(const Object& row) { return SnapshotKey({row.Schema, row.Object}); }
std::string schemaKey(const Schema& row) { return row.Name; }

}  // namespace

// Column names must match the aliases kSchema selects: schema_id, name, owner, exists.
void Schema::Columns(lake::Fields& f) {
  f.Add("schema_id", ID);
  f.Add("name", Name);
  f.Add("owner", Owner);
  f.Add("exists", Exists);
}

// kObject has no exists column; GetObject sets Exists itself when the look-up finds a row.
void Object::Columns(lake::Fields& f) {
  f.Add("object_id", ID);
  f.Add("database", Database);
  f.Add("schema", Schema);
  f.Add("object", Object);
  f.Add("type", Type);
  f.Add("create_date", CreateDate);
  f.Add("modify_date", ModifyDate);
  f.Add("is_ms_shipped", MSShipped);
}

base::WithError<Schema> GetSchema(const Server& srv, std::string_view database, std::string_view schema) {
  Schema s;
  // Each early return hands back the default record, with Exists false.
  if (database.empty()) return {std::move(s), base::New("database is required")};
  if (schema.empty()) return {std::move(s), base::New("schema is required")};
  auto exists = catalog::DatabaseExists(srv, database);
  if (!exists) return {std::move(s), exists.error()};
  // A database that does not exist is no error: Exists stays false and no query runs in it.
  if (!*exists) return {std::move(s), {}};
  auto found = catalog::GetByKey<Schema>(
      srv, "schemas", database, std::string(schema), s,
      [&] { return catalog::SelectAll<Schema>(srv, database, kSchema); }, schemaKey,
      [&](Schema& row) {
        return catalog::GetOne(srv, database, "db.get", "db.get", row, std::string(kSchema) + std::string(kSchemaByName),
                               {lake::Named("schema", std::string(schema))});
      });
  // Exists is forced false on failure or on no row; otherwise the row's exists column has set it
  // true.
  if (!found || !*found) s.Exists = false;
  return {std::move(s), found ? base::Error() : found.error()};
}

base::WithError<Object> GetObject(const Server& srv, std::string_view database, std::string_view schema,
                                  std::string_view object) {
  Object o;
  // Unlike GetSchema there is no DatabaseExists check, so a missing database surfaces as the
  // by-name query's error.
  if (database.empty() || schema.empty() || object.empty())
    return {std::move(o), base::New("db, schema, and object are all required")};
  auto found = catalog::GetByKey<Object>(
      srv, "objects", database, SnapshotKey({schema, object}), o,
      [&] { return allObjects(srv, database); },
      objectKey,
      [&](Object& row) {
        return catalog::GetOne(srv, database, "db.get", "db.get", row, std::string(kObject) + std::string(kObjectByName),
                               {lake::Named("object", std::string(object)), lake::Named("schema", std::string(schema))});
      });
  if (!found) return {std::move(o), found.error()};
  if (*found) {
    // sys.objects pads the type to two characters, so "U " becomes "U".
    o.Type = base::TrimSpace(o.Type);
    o.Exists = true;
    // The record keeps a copy of the handle, which shares its pool set with srv.
    o.set_server(srv);
  }
  return {std::move(o), {}};
}

base::Result<std::vector<std::string>> SchemasOwnedBy(const Server& srv, std::string_view database,
                                                     std::string_view principal) {
  return catalog::NamesWhere<Schema>(
      srv, "schemas", database, [&] { return catalog::SelectAll<Schema>(srv, database, kSchema); }, schemaKey,
      [&](const Schema& s) { return base::CollationEqual(s.Owner, principal, srv.Collation); },
      [](const Schema& s) { return s.Name; });
}

base::Result<std::vector<std::string>> ObjectsOfSchema(const Server& srv, std::string_view database,
                                                      std::string_view schema) {
  return catalog::NamesWhere<Object>(
      srv, "objects", database, [&] { return allObjects(srv, database); }, objectKey,
      [&](const Object& o) { return base::CollationEqual(o.Schema, schema, srv.Collation); },
      [](const Object& o) { return o.Object; });
}

}  // namespace tessaro::ormo
