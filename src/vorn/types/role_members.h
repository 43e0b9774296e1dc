#pragma once
// The role membership resource types: a database user in a database role
// ("database_role_member") and a login in a server role
// ("server_role_member").

#include <string>

#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "database_role_member".
const AttributeList& databaseRoleMemberAttributeRows();
/// The attribute rows of "server_role_member".
const AttributeList& serverRoleMemberAttributeRows();

/// A member of a database role (a user) or of a server role (a login).
struct MembershipReading : ResourceReading {
  std::string database;  // empty for a server role
  std::string role;
  std::string member;
  bool userDefinedServerRole = false;  // changed with ALTER SERVER ROLE, not the fixed roles' procedures
};
MembershipReading readDatabaseRoleMember(const ResourceBlock& rb, const ParseContext& ctx);
MembershipReading readServerRoleMember(const ResourceBlock& rb, const ParseContext& ctx);

/// A database user in a database role ("database_role_member").
ProcessResult processDatabaseRoleMember(const MembershipReading& want, const HandlerTarget& t);
/// A login in a server role ("server_role_member").
ProcessResult processServerRoleMember(const MembershipReading& want, const HandlerTarget& t);

/// The descriptions of "database_role_member" and "server_role_member".
TypeDescription databaseRoleMemberType();
TypeDescription serverRoleMemberType();

}  // namespace tessaro::vorn
