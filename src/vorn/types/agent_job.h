#pragma once
// The "agent_job" resource type: a SQL Server Agent job's header; and the
// differences of a job, step or schedule, which their handlers share.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ormo/agent/job.h"
#include "ormo/agent/notify.h"
#include "ormo/server.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "agent_job".
const AttributeList& agentJobAttributeRows();

/// An "agent_job" resource's header.
struct AgentJobReading : ResourceReading {
  std::string name;
  std::optional<std::string> owner;
  std::optional<ormo::agent::Level> notify;
  std::optional<std::string> op;  // the operator e-mailed
  std::optional<bool> enabled;
};
AgentJobReading readAgentJob(const ResourceBlock& rb, const ParseContext& ctx);

/// The differences of an Agent job, step or schedule from its resource:
/// the T-SQL parameters that mend them (name, value text), one message per
/// difference in the order found, and the error that stopped the reading.
struct JobParms {
  std::vector<std::pair<std::string, std::string>> parms;
  std::vector<std::string> messages;
  base::Error err;
};
/// The job header's differences, in the order owner, notify level,
/// operator, enabled.
JobParms jobParms(const ormo::Server& srv, const ormo::agent::Job& job, const AgentJobReading& want);

/// A SQL Server Agent job's header: presence, owner, notification, enabled
/// ("agent_job").
ProcessResult processAgentJob(const AgentJobReading& want, const HandlerTarget& t);

/// The description of "agent_job".
TypeDescription agentJobType();

}  // namespace tessaro::vorn
