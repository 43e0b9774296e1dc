#pragma once
// The "agent_job_step" resource type: one step of an existing SQL Server
// Agent job.

#include <cstdint>
#include <optional>
#include <string>

#include "ormo/agent/step.h"
#include "ormo/agent/stepaction.h"
#include "ormo/server.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/agent_job.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

struct TypeDescription;

/// The attribute rows of "agent_job_step".
const AttributeList& agentJobStepAttributeRows();

/// An "agent_job_step" resource.
struct JobStepReading : ResourceReading {
  std::string job;
  std::int64_t id = 0;
  std::optional<std::string> name, database, subsystem;
  std::optional<ormo::agent::StepAction> onSuccess, onFailure;
  std::optional<std::string> command;  // in its normal form (fixCommand)
  std::optional<bool> captureOutput;
  std::optional<std::int64_t> retryAttempts, retryInterval;
};
JobStepReading readAgentJobStep(const ResourceBlock& rb, const ParseContext& ctx);

/// The step's differences from its reading (which has a step name).
JobParms jobStepParms(const ormo::Server& srv, const ormo::agent::JobStep& step, const JobStepReading& want);

/// One step of an existing Agent job ("agent_job_step").
ProcessResult processAgentJobStep(const JobStepReading& want, const HandlerTarget& t);

/// The description of "agent_job_step".
TypeDescription agentJobStepType();

}  // namespace tessaro::vorn
