#pragma once
// Handing a resource to its handler: the version filter, then the handler
// its type's description names, whose result comes back unchanged.

#include <string>
#include <string_view>
#include <vector>

#include "ormo/server.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"
#include "vorn/run/process_result.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// Processes rb: the version filter, then a composite block's own
/// processing or the handler of rb's type, given reading (rb's reading by
/// its type; none: rb is read here) and the plan's view from rb (none: no
/// resource runs before it). A null ctx, a type without a description and
/// a version filter that fails are refused.
ProcessResult ProcessResource(const ResourceBlock& rb, const ResourceReading* reading, ParseContext* ctx,
                              const ormo::Server& srv, bool apply, const PlanView* plan = nullptr);

/// Every resource type a resource block may name that the dispatcher has a
/// handler for, sorted (the composite job block's own type is not among
/// them).
std::vector<std::string_view> HandledResourceTypes();
/// " (known types: agent, agent_alert, ...)", for the errors that refuse an
/// unknown resource type.
std::string KnownResourceTypes();

}  // namespace tessaro::vorn
