#pragma once
// The URN rule of each resource type, as its description names it: the
// resource's identity from the names it is made of, lower case.

#include <string>

#include "base/error.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn::urns {

using Rule = base::Result<std::string>(const ResourceBlock&, const ParseContext&);

Rule Agent, Login, Database, QueryStore, AgentJob, AgentAlert, AgentOperator, Configuration, LinkedServer, SQLScript,
    LinkedLogin, AgentJobSchedule, AgentJobStep, ServerPermission, ServerRoleMember, Schema, DatabaseRole,
    DatabaseUser, DatabaseRoleMember, SchemaPermission, ObjectPermission, DatabasePermission;

}  // namespace tessaro::vorn::urns
