// The faults of a resource's reading, by its type's description.

#include "vorn/kit/reading.h"

#include "base/format.h"
#include "vorn/types/registry.h"
#include "vorn/run/dispatch.h"

namespace tessaro::vorn {

std::vector<Fault> ReadingFaults(const ResourceBlock& rb, const ParseContext& ctx) {
  auto reading = ReadResource(rb, ctx);
  // A type nothing handles: refused here, before any resource is sent.
  if (!reading) return {base::Errorf("invalid resource type: %s%s", rb.ResourceType, KnownResourceTypes())};
  return reading->faults;
}

namespace {

thread_local ReadCounter* threadCounter = nullptr;

}  // namespace

ReadCounter::ReadCounter() : outer_(threadCounter) { threadCounter = this; }
ReadCounter::~ReadCounter() { threadCounter = outer_; }

void ReadCounter::Note(std::string_view type, std::string_view id) {
  if (threadCounter == nullptr) return;
  std::string key = std::string(type) + "::" + std::string(id);
  for (auto& [k, n] : threadCounter->counts_)
    if (k == key) {
      ++n;
      return;
    }
  threadCounter->counts_.emplace_back(std::move(key), 1);
}

}  // namespace tessaro::vorn
