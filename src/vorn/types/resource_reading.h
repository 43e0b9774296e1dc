#pragma once
// What every resource type's reading holds beside its own values, and what
// a handler is given besides its reading. A handler sees its resource only
// through its reading: it gets no resource block, so it cannot evaluate an
// attribute its reading did not take.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/kit/fault.h"
#include "vorn/config/parse_context.h"

namespace tessaro::vorn {

struct PlanView;

/// The part of a reading every type shares: the resource's labels, its
/// place, its ensure and the faults its reading found (one value each, in
/// the order read). Each type's reading derives from it.
struct ResourceReading {
  std::string type;    // the resource's type
  std::string id;      // the resource's id
  std::string ensure;  // "present", "absent" or "alter"
  std::vector<Fault> faults;

  virtual ~ResourceReading() = default;
  ResourceReading() = default;
  ResourceReading(const ResourceReading&) = default;
  ResourceReading(ResourceReading&&) = default;
  ResourceReading& operator=(const ResourceReading&) = default;
  ResourceReading& operator=(ResourceReading&&) = default;

  /// The first fault as the handler reports it ("type::id @ range: cause"
  /// for one placed at an attribute), or none.
  base::Error First() const { return faults.empty() ? base::Error() : faults.front().Said(Named()); }
  /// "type::id", how a handler's own lines name the resource.
  std::string Named() const { return type + "::" + id; }
};

/// What a handler works on besides its reading: the server, the mode, the
/// run's knowledge of the target (its vault, its SID map), the script the
/// user pushes and what the resources before it create, as the target's
/// plan has it (vorn/plan/plan.h; none: nothing runs before it).
struct HandlerTarget {
  const ormo::Server& srv;
  bool apply;
  const ParseContext& run;
  std::string_view pushFile = {};
  const PlanView* plan = nullptr;
};

}  // namespace tessaro::vorn
