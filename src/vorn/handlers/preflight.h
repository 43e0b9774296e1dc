#pragma once
// The checks a target's resources pass before the first statement of a
// pass reaches the target: every value that no server could accept, and
// the users that apply could not create because their login exists
// nowhere. A target that fails any of them gets nothing sent to it.

#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn {

/// Every failure of the resources (in processing order), each wrapped with
/// the resource's place ("type::id (file:line)"): the attribute checks of
/// each resource type, the checks of composite blocks, and, for each
/// database user that apply would create, a login of its name on the
/// server or created by a login resource of the run. Resources that the
/// version filter skips are left out. srv is only read.
std::vector<base::Error> CheckBeforeSending(const std::vector<const ResourceBlock*>& resources, const ParseContext& ctx,
                                            const ormo::Server& srv);

}  // namespace tessaro::vorn
