// The checks before the first statement of a pass: each resource's
// reading, then its references to other objects.

#include "vorn/plan/preflight.h"

#include <algorithm>
#include <string>
#include <vector>

#include "vorn/kit/reading.h"
#include "vorn/plan/references.h"

namespace tessaro::vorn {

Preflight CheckBeforeSending(const std::vector<const ResourceBlock*>& resources,
                             const std::vector<const ResourceReading*>& readings, const std::vector<bool>& runs,
                             const ParseContext& ctx, const ormo::Server& srv, const RunObjects& run,
                             const std::vector<OwnerChange>& owners,
                             const std::vector<std::pair<std::size_t, base::Error>>& effects) {
  Preflight out;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const ResourceBlock& rb = *resources[i];
    if (!runs[i]) continue;
    // A composite block checks itself; a type without a description is
    // refused here, before anything is sent. The faults placed at an
    // attribute come in the order the attributes are written.
    std::vector<Fault> faults = readings[i] ? readings[i]->faults : ReadingFaults(rb, ctx);
    std::stable_sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) { return a.Order() < b.Order(); });
    ReferenceFaults refs = CheckReferences(rb, readings[i], i, ctx, srv, run, owners);
    faults.insert(faults.end(), refs.faults.begin(), refs.faults.end());
    for (const auto& [at, err] : effects)
      if (at == i) faults.push_back(err);
    for (const auto& w : refs.warnings) out.warnings.push_back(rb.Place() + ": " + w);
    if (faults.empty()) continue;
    ++out.resources;
    // The resource is named by its place alone; the attribute by its range.
    for (const auto& f : faults) out.faults.push_back(base::Wrap(rb.Place(), f.InPlace()));
  }
  return out;
}

}  // namespace tessaro::vorn
