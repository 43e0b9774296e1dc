#pragma once
// The checks a target's resources pass before the first statement of a
// pass reaches the target: every value that no server could accept, and
// the references to objects that apply could not find (a user's login, a
// job's operator, ...). A target that fails any of them gets nothing sent
// to it.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/plan/effects.h"
#include "vorn/plan/references.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// What the checks found: the faults, each wrapped with its resource's
/// place ("type::id (file:line)") and naming the resource no further; the
/// warnings, each starting with that place; and how many resources have
/// faults.
struct Preflight {
  std::vector<base::Error> faults;
  std::vector<std::string> warnings;
  std::size_t resources = 0;
};

/// Every failure of the resources: resource by resource in processing
/// order, the faults of its reading (vorn/kit/reading.h) in the order
/// of its file, then its references (vorn/plan/references.h) that
/// resolve nowhere. Each resource comes with its reading (none: a
/// composite block, which checks itself) and whether it runs; those that
/// do not are left out. run is what the resources that run create. srv is
/// only read, from its catalog snapshots where they answer. The target's
/// plan (vorn/plan/plan.h) makes this check; effects are the faults of
/// what the run's statements do (vorn/plan/effects.h), by resource index,
/// which come after a resource's references.
Preflight CheckBeforeSending(const std::vector<const ResourceBlock*>& resources,
                             const std::vector<const ResourceReading*>& readings, const std::vector<bool>& runs,
                             const ParseContext& ctx, const ormo::Server& srv, const RunObjects& run,
                             const std::vector<OwnerChange>& owners,
                             const std::vector<std::pair<std::size_t, base::Error>>& effects);

}  // namespace tessaro::vorn
