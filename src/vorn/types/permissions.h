#pragma once
// The permission resource types: one permission of a login on the server
// ("server_permission"), or of a database principal on its database
// ("database_permission"), a schema ("schema_permission") or an object
// ("object_permission").

#include <string>

#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "server_permission".
const AttributeList& serverPermissionAttributeRows();
/// The attribute rows of "database_permission".
const AttributeList& databasePermissionAttributeRows();
/// The attribute rows of "schema_permission".
const AttributeList& schemaPermissionAttributeRows();
/// The attribute rows of "object_permission".
const AttributeList& objectPermissionAttributeRows();

/// One permission of a login on the server, or of a database principal on
/// its database, a schema or an object; the permission as it goes into the
/// statement.
struct PermissionReading : ResourceReading {
  std::string database;  // empty for a server permission
  std::string schema;
  std::string object;
  std::string principal;  // the login or the database user
  std::string permission;
};
PermissionReading readServerPermission(const ResourceBlock& rb, const ParseContext& ctx);
PermissionReading readDatabasePermission(const ResourceBlock& rb, const ParseContext& ctx);
PermissionReading readSchemaPermission(const ResourceBlock& rb, const ParseContext& ctx);
PermissionReading readObjectPermission(const ResourceBlock& rb, const ParseContext& ctx);

/// One permission of a login on the server ("server_permission").
ProcessResult processServerPermission(const PermissionReading& want, const HandlerTarget& t);
/// One permission of a database user on its database ("database_permission").
ProcessResult processDatabasePermission(const PermissionReading& want, const HandlerTarget& t);
/// One permission of a database user on a schema ("schema_permission").
ProcessResult processSchemaPermission(const PermissionReading& want, const HandlerTarget& t);
/// One permission of a database user on an object of a schema ("object_permission").
ProcessResult processObjectPermission(const PermissionReading& want, const HandlerTarget& t);

/// The descriptions of the four permission types.
TypeDescription serverPermissionType();
TypeDescription databasePermissionType();
TypeDescription schemaPermissionType();
TypeDescription objectPermissionType();

}  // namespace tessaro::vorn
