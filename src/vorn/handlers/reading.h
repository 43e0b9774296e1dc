#pragma once
// The reading of a resource's configuration that needs no server: every
// attribute its handler uses, evaluated as the handler will use it, with
// every rule the configuration alone decides. The handler's change step
// takes the same reading, so what the check before sending accepts is what
// the handler accepts.

#include <vector>

#include "base/error.h"
#include "vorn/fault.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn {

/// Every fault of rb's configuration that no server could accept, as its
/// type's reading finds them (each one value, without rb's place); a
/// composite block runs its own checks. A type without a description has
/// none here: dispatch refuses it.
std::vector<Fault> ReadingFaults(const ResourceBlock& rb, const ParseContext& ctx);

}  // namespace tessaro::vorn
