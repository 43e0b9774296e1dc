#pragma once
// The checks a target's resources pass before the first statement of a
// pass reaches the target: every value that no server could accept, and
// the references to objects that apply could not find (a user's login, a
// job's operator, ...). A target that fails any of them gets nothing sent
// to it.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"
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
  /// Each resource's reading, at its place in the list: what its handler
  /// is given. None for a resource that does not run and for a composite
  /// block, which reads itself.
  std::vector<std::unique_ptr<ResourceReading>> readings;
};

/// Every failure of the resources: resource by resource in processing
/// order, the faults of its reading (vorn/handlers/reading.h) in the order
/// of its file, then its references (vorn/handlers/references.h) that
/// resolve nowhere. Resources that the version filter skips are left out.
/// srv is only read, from its catalog snapshots where they answer.
Preflight CheckBeforeSending(const std::vector<const ResourceBlock*>& resources, const ParseContext& ctx,
                             const ormo::Server& srv);

}  // namespace tessaro::vorn
