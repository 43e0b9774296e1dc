// What the drops of the run take with them, as each type names what its
// objects live in.

#include "vorn/plan/effects.h"

#include "base/format.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {

const RunObjects::Change* TakenBefore(const RunObjects& run, const ResourceReading& reading, std::size_t index,
                                      std::string_view collation) {
  const TypeDescription* type = FindResourceType(reading.type);
  if (type == nullptr || type->within == nullptr) return nullptr;
  const RunObjects::Change* taken = nullptr;
  for (const ServerObject& o : type->within(reading)) {
    if (o.name.empty()) continue;
    RunObjects::Around a = run.Find(o.kind, o.name, o.database, index, collation);
    // The last change before the resource counts: a drop and then a
    // create leave a new, empty object.
    if (a.before != nullptr && a.before->drops && (taken == nullptr || a.before->index < taken->index))
      taken = a.before;
  }
  return taken;
}

std::string TakenLine(std::string_view place, const RunObjects::Change& drop) {
  return base::Sprintf("%s: nothing to remove: it goes with '%s', which %s drops before it", place, drop.name,
                       drop.place);
}

}  // namespace tessaro::vorn
