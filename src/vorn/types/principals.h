#pragma once
// The principal resource types inside one database: users
// ("database_user"), roles ("database_role") and schemas ("schema").

#include <string>
#include <vector>

#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "database_user".
const AttributeList& databaseUserAttributeRows();
/// The attribute rows of "database_role".
const AttributeList& databaseRoleAttributeRows();
/// The attribute rows of "schema".
const AttributeList& schemaAttributeRows();

/// A database user, role or schema: its name, its database, and the
/// desired default schema or owner (empty: not compared).
struct PrincipalReading : ResourceReading {
  std::string name;
  std::string database;
  std::string desired;
  std::vector<std::string> ignored;  // the attributes given that the type accepts and never uses
};
PrincipalReading readDatabaseUser(const ResourceBlock& rb, const ParseContext& ctx);
PrincipalReading readDatabaseRole(const ResourceBlock& rb, const ParseContext& ctx);
PrincipalReading readSchema(const ResourceBlock& rb, const ParseContext& ctx);

/// A user of a database and its default schema ("database_user").
ProcessResult processDatabaseUser(const PrincipalReading& want, const HandlerTarget& t);
/// A role of a database and its owner ("database_role").
ProcessResult processDatabaseRole(const PrincipalReading& want, const HandlerTarget& t);
/// A schema of a database and its owner ("schema").
ProcessResult processSchema(const PrincipalReading& want, const HandlerTarget& t);

/// The descriptions of "database_user", "database_role" and "schema".
TypeDescription databaseUserType();
TypeDescription databaseRoleType();
TypeDescription schemaType();

}  // namespace tessaro::vorn
