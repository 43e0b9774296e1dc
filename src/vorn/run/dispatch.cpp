// ProcessResource: the version filter, then the handler of the resource's
// type, whose result comes back unchanged.

#include "vorn/run/dispatch.h"

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/format.h"
#include "log/log.h"
#include "vorn/types/registry.h"
#include "vorn/config/resource_block.h"
#include "vorn/config/resource_map.h"

namespace tessaro::vorn {
namespace {

// A result that fails with text, also printed as a message.
ProcessResult ownFailure(base::Error err, std::string message) {
  ProcessResult r = NewProcessResult();
  r.Error = std::move(err);
  r.AddMessage(std::move(message));
  return r;
}

}  // namespace

std::vector<std::string_view> HandledResourceTypes() {
  std::vector<std::string_view> types;
  for (const TypeDescription& t : ResourceTypes())
    if (!t.compositeBlock) types.push_back(t.type);
  return types;
}

std::string KnownResourceTypes() {
  std::string list;
  for (std::string_view t : HandledResourceTypes()) {
    if (!list.empty()) list += ", ";
    list += t;
  }
  return " (known types: " + list + ")";
}

ProcessResult ProcessResource(const ResourceBlock& rb, const ResourceReading* reading, ParseContext* ctx,
                              const ormo::Server& srv, bool apply, const PlanView* plan) {
  if (!ctx) {
    base::Error err = base::New("empty parse context");
    return ownFailure(err, err.Message());
  }
  auto skip = SkipThis(rb, *ctx);
  if (!skip) return ownFailure(base::Wrap("excludeinstance", skip.error()), skip.error().Message());
  if (*skip) return NewProcessResult();
  log::Tracef("ProcessContext: %s (%s)", rb.ResourceID, rb.ResourceType);

  const TypeDescription* type = FindResourceType(rb.ResourceType);
  if (type == nullptr) {
    base::Error err =
        base::Errorf("file: %s; invalid resource type: %s%s", rb.FileName, rb.ResourceType, KnownResourceTypes());
    return ownFailure(err, err.Message());
  }
  // The plan hands over the reading it made; a resource processed alone is
  // read here, once.
  std::unique_ptr<ResourceReading> own;
  if (reading == nullptr) {
    own = ReadResource(rb, *ctx);
    reading = own.get();
  }
  return type->handle(*reading, HandlerTarget{srv, apply, *ctx, rb.ProcessConfig.PushFile, plan});
}

}  // namespace tessaro::vorn
