#pragma once
// Reading the schemas and the objects of one database.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// A schema of a database and its owner.
struct Schema {
  std::int64_t ID = 0;
  std::string Name;
  std::string Owner;
  bool Exists = false;

  void Columns(lake::Fields& f);
};

/// An object of a schema (table, view, procedure, function ...).
struct Object : Common {
  std::int32_t ID = 0;
  std::string Database;
  std::string Schema;
  std::string Object;
  std::string Type;  // U, V, P, FN ... without trailing blanks
  lake::DateTime CreateDate{};
  lake::DateTime ModifyDate{};
  bool MSShipped = false;

  void Columns(lake::Fields& f);
};

/// Reads the schema of that name in the database. Database and schema are
/// required; a database that does not exist gives Exists false without a
/// query in it. Failures are wrapped "s.getdatabase" or "db.get".
base::WithError<Schema> GetSchema(const Server& srv, std::string_view database, std::string_view schema);

/// Reads the object schema.object of the database through the master pool
/// (the statement switches to the database with USE; the pool brings the
/// connection back to master). All three names are required; a database
/// that does not exist fails, wrapped "db.get" like any failed query.
base::WithError<Object> GetObject(const Server& srv, std::string_view database, std::string_view schema,
                                  std::string_view object);

/// The schemas of the database that principal owns, and the objects of one
/// schema, as the server's collation compares names, each from the
/// database's snapshot that GetSchema's and GetObject's look-ups share:
/// one read per database and pass. A database that does not exist has
/// none; each fails when its catalog cannot be read whole.
base::Result<std::vector<std::string>> SchemasOwnedBy(const Server& srv, std::string_view database,
                                                     std::string_view principal);
base::Result<std::vector<std::string>> ObjectsOfSchema(const Server& srv, std::string_view database,
                                                      std::string_view schema);

}  // namespace tessaro::ormo
