// The faults of a resource's reading, by its type's description.

#include "vorn/handlers/reading.h"

#include "vorn/types/registry.h"

namespace tessaro::vorn {

std::vector<base::Error> ReadingFaults(const ResourceBlock& rb, const ParseContext& ctx) {
  if (rb.ResourceType == "meta") return rb.MetaBlock ? rb.MetaBlock->Check() : std::vector<base::Error>{};
  auto reading = ReadResource(rb, ctx);
  if (!reading) return {};  // dispatch refuses a type without a description
  return reading->faults;
}

}  // namespace tessaro::vorn
