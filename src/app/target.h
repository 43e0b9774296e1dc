#pragma once
// Processing one target inside a pass: connect, check the login's rights,
// record the server in the domain map, read the target's configuration,
// and hand each resource to its handler, auditing what apply ran.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/pass.h"
#include "ormo/server.h"
#include "vorn/run/process_result.h"

namespace tessaro::app {

/// Carries one target from connection to result. Every return after the
/// connection closes the server handle.
TaskResult processTarget(const Task& task);

/// The resource loop of a target: calls process for each of count
/// resources in order, prints each result's messages, counts it and adds
/// its dirty flag. When applying it first proves that the audit file can
/// be written, and the handlers record every statement they send in it as
/// it runs (AuditTrail); a record that cannot be written ends the target.
/// Stops at the first result with an error (its failure audited) or when
/// the run is interrupted. Sets Rules, Dirty and Err of result; Err does
/// not name the target, which the pass adds when it reports it.
void processResources(const Task& task, const ormo::Server& srv, size_t count,
                      const std::function<vorn::ProcessResult(size_t)>& process, TaskResult& result);

}  // namespace tessaro::app
