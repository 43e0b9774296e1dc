#pragma once
// The "agent_operator" resource type: a SQL Server Agent operator and its
// e-mail address.

#include <string>

#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "agent_operator".
const AttributeList& agentOperatorAttributeRows();

/// An "agent_operator" resource.
struct OperatorReading : ResourceReading {
  std::string name;
  std::string email;  // empty for ensure absent
};
OperatorReading readAgentOperator(const ResourceBlock& rb, const ParseContext& ctx);

/// A SQL Server Agent operator and its e-mail address ("agent_operator").
ProcessResult processAgentOperator(const OperatorReading& want, const HandlerTarget& t);

/// The description of "agent_operator".
TypeDescription agentOperatorType();

}  // namespace tessaro::vorn
