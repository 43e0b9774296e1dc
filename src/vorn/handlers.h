#pragma once
// The resource handlers: one per resource type, each bringing one resource
// to its desired state (or, in test mode, reporting how it differs).
// ResourceBlock::ProcessContext chooses among them by type.
//
// Every handler starts from an empty result, refuses attributes it does not
// know, reads its attributes, reads the actual object and makes each change
// through a HandlerRun (vorn/handler_contract.h). It never writes Messages
// or LogMessage, never changes the context and never closes the handle.
// Handlers that take a context get their own copy.

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ormo/agent/schedule.h"
#include "ormo/agent/step.h"
#include "ormo/server.h"
#include "vorn/parse_context.h"
#include "vorn/process_result.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn {

/// A setting of sys.configurations ("configuration").
ProcessResult processConfiguration(const ResourceBlock& rb, const ormo::Server& srv, bool apply);

/// A server login: SQL login, Windows login or group ("login").
ProcessResult processLoginContext(const ResourceBlock& rb, ParseContext ctx, const ormo::Server& srv, bool apply);

/// The differences of an Agent object from its resource: the T-SQL
/// parameters that mend them (name, value text), one message per
/// difference in the order found, and the error that stopped the reading.
struct AgentParms {
  std::vector<std::pair<std::string, std::string>> parms;
  std::vector<std::string> messages;
  base::Error err;
};

/// The step's differences from the resource ("missing 'step' attribute"
/// without a step name).
AgentParms jobStepParms(const ormo::agent::JobStep& step, const ResourceBlock& rb);

/// One step of an existing Agent job ("agent_job_step").
ProcessResult processAgentJobStep(const ResourceBlock& rb, const ormo::Server& srv, bool apply);

/// The schedule's differences from the resource.
AgentParms jobScheduleParms(const ormo::Server& srv, const ormo::agent::JobSchedule& sched, const ResourceBlock& rb);

/// The one schedule of an existing Agent job ("agent_job_schedule").
ProcessResult processAgentJobSchedule(const ResourceBlock& rb, const ormo::Server& srv, bool apply);

/// The name a schedule's jitter hashes by default: the server's domain,
/// computer name and instance-only name joined by colons.
std::string defaultJitterName(const ormo::Server& srv);

/// start moved forward by calcJitter(name, jitter), wrapping past
/// midnight (failure wrapped "starttime.add"); unchanged without jitter.
base::Result<ormo::agent::Time> jitteredStart(ormo::agent::Time start, std::string_view name,
                                              std::chrono::nanoseconds jitter);

}  // namespace tessaro::vorn
