#pragma once
// Processing one target inside a pass: connect, check the login's rights,
// record the server in the domain map, read the target's configuration,
// and hand each resource to its handler, auditing what apply ran.

#include <cstddef>
#include <functional>

#include "app/pass.h"
#include "ormo/server.h"
#include "vorn/process_result.h"

namespace tessaro::app {

/// Carries one target from connection to result. Every return after the
/// connection closes the server handle.
TaskResult processTarget(const Task& task);

/// The resource loop of a target: calls process for each of count
/// resources in order, prints each result's messages, counts it, adds its
/// dirty flag and, when applying, writes its audit records. Stops at the
/// first result with an error (recorded in the same way, its statements and
/// the failure audited) or when the run is interrupted. Sets Rules, Dirty
/// and Err of result.
void processResources(const Task& task, const ormo::Server& srv, size_t count,
                      const std::function<vorn::ProcessResult(size_t)>& process, TaskResult& result);

}  // namespace tessaro::app
