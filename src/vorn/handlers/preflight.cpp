// The checks before the first statement of a pass: each resource's
// reading, then its references to other objects.

#include "vorn/handlers/preflight.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "vorn/handlers/reading.h"
#include "vorn/handlers/references.h"
#include "vorn/resource_map.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {
namespace {

// Whether the version filter lets the resource run; one it cannot decide
// on runs, and the dispatcher reports the filter's failure.
bool preflightRuns(const ResourceBlock& rb, const ParseContext& ctx) {
  auto skip = SkipThis(rb, ctx);
  return !skip || !*skip;
}

// A fault with where it stands in the resource's file: the attribute it is
// about, when its first link is an accessor's "type::id @ range" (the
// resource is then named by its place alone); 0 for a fault about none.
struct Located {
  std::uint32_t at = 0;
  base::Error err;
};

Located locate(const ResourceBlock& rb, const base::Error& err) {
  const std::string prefix = rb.ResourceType + "::" + rb.ResourceID + " @ ";
  if (!err.Text().starts_with(prefix) || !err.Unwrap()) return {0, err};
  std::string range = err.Text().substr(prefix.size());
  Located out{0, base::Wrap(range, err.Unwrap())};
  for (const auto& [name, a] : rb.Attributes)
    if (a.range.String() == range) out.at = a.range.start.byte + 1;
  return out;
}

}  // namespace

Preflight CheckBeforeSending(const std::vector<const ResourceBlock*>& resources, const ParseContext& ctx,
                             const ormo::Server& srv) {
  Preflight out;
  // Each resource that runs is read once; its reading goes to its handler.
  out.readings.resize(resources.size());
  std::vector<const ResourceReading*> readings(resources.size(), nullptr);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    if (!preflightRuns(*resources[i], ctx)) continue;
    out.readings[i] = ReadResource(*resources[i], ctx);
    readings[i] = out.readings[i].get();
  }
  RunObjects run = RunObjects::Of(resources, readings);
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const ResourceBlock& rb = *resources[i];
    if (!preflightRuns(rb, ctx)) continue;
    std::vector<Located> faults;
    // A composite block checks itself; a type without a description is
    // refused here, before anything is sent.
    std::vector<base::Error> own = readings[i] ? std::vector<base::Error>{} : ReadingFaults(rb, ctx);
    for (const auto& err : readings[i] ? readings[i]->faults : own) faults.push_back(locate(rb, err));
    std::stable_sort(faults.begin(), faults.end(), [](const Located& a, const Located& b) { return a.at < b.at; });
    ReferenceFaults refs = CheckReferences(rb, readings[i], i, ctx, srv, run);
    for (const auto& err : refs.faults) faults.push_back({0, err});
    for (const auto& w : refs.warnings) out.warnings.push_back(rb.Place() + ": " + w);
    if (faults.empty()) continue;
    ++out.resources;
    for (const auto& f : faults) out.faults.push_back(base::Wrap(rb.Place(), f.err));
  }
  return out;
}

}  // namespace tessaro::vorn
