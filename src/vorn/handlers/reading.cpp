// The faults of a resource's reading, by its type's description.

#include "vorn/handlers/reading.h"

#include "base/format.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {

std::vector<Fault> ReadingFaults(const ResourceBlock& rb, const ParseContext& ctx) {
  auto reading = ReadResource(rb, ctx);
  // A type nothing handles: refused here, before any resource is sent.
  if (!reading) return {base::Errorf("invalid resource type: %s%s", rb.ResourceType, KnownResourceTypes())};
  return reading->faults;
}

}  // namespace tessaro::vorn
