#pragma once
// The "agent" resource type: the SQL Server Agent's job-history limits.

#include <cstdint>
#include <optional>

#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "agent".
const AttributeList& agentAttributeRows();

/// The history limits of the "agent" resource.
struct AgentReading : ResourceReading {
  std::optional<std::int64_t> maxHistory;     // -1: no limit
  std::optional<std::int64_t> maxJobHistory;  // per job
};
AgentReading readAgent(const ResourceBlock& rb, const ParseContext& ctx);

/// The SQL Server Agent's job-history limits ("agent").
ProcessResult processAgentProperies(const AgentReading& want, const HandlerTarget& t);

/// The description of "agent".
TypeDescription agentType();

}  // namespace tessaro::vorn
