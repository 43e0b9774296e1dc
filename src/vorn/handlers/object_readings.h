#pragma once
// The readings of the principals, schemas, memberships, permissions,
// server settings and scripts: each resource's configuration as its
// handler uses it, read in one step that needs no server, with every fault
// the configuration alone decides. The handler takes its reading first,
// fails with the first fault and uses nothing but the reading after it;
// the check before sending runs the same readings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "vorn/handlers/attribute_reader.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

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

/// A member of a database role (a user) or of a server role (a login).
struct MembershipReading : ResourceReading {
  std::string database;  // empty for a server role
  std::string role;
  std::string member;
  bool userDefinedServerRole = false;  // changed with ALTER SERVER ROLE, not the fixed roles' procedures
};
MembershipReading readDatabaseRoleMember(const ResourceBlock& rb, const ParseContext& ctx);
MembershipReading readServerRoleMember(const ResourceBlock& rb, const ParseContext& ctx);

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

/// A setting of sp_configure and its desired value (-1: computed, for the
/// settings that have one).
struct ConfigurationReading : ResourceReading {
  std::string name;
  std::int64_t value = 0;
};
ConfigurationReading readConfiguration(const ResourceBlock& rb, const ParseContext& ctx);

/// A script: its test query, its file as written, the database it runs in
/// (none: the target's), the rows the test query should return, and the
/// script variables (the attributes that are not the handler's own).
struct ScriptReading : ResourceReading {
  std::string testQuery;
  std::string file;
  std::optional<std::string> database;
  std::int64_t expectedRows = 1;
  std::map<std::string, std::string> variables;
  /// The rows the test query gave in this pass, with the handle's count of
  /// changes (ormo::Server::Changes) after it: asked once by the check
  /// before sending or the handler, and taken again while nothing changed.
  struct Counted {
    std::uint64_t changes;
    std::int64_t rows;
  };
  mutable std::optional<Counted> counted;
};
ScriptReading readSQLScript(const ResourceBlock& rb, const ParseContext& ctx);

}  // namespace tessaro::vorn
