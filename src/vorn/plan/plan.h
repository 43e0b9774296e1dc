#pragma once
// The plan of one target's pass, made once after its server is read: its
// resources in processing order, each read once with its reading kept
// beside it, the objects the run creates and drops in that order (names
// compared as the server's collation compares them), and the faults and
// warnings of the check before sending. The driver and the tests make and
// run this one plan: a plan with faults is sent nothing, and each handler
// is given its resource's reading and a view of what the resources before
// it create.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"
#include "vorn/plan/effects.h"
#include "vorn/plan/preflight.h"
#include "vorn/plan/references.h"
#include "vorn/config/parse_context.h"
#include "vorn/run/process_result.h"
#include "vorn/config/resource_block.h"
#include "vorn/types/registry.h"
#include "vorn/types/resource_reading.h"

namespace tessaro::vorn {

/// What a handler sees of the plan: the objects the run creates and drops,
/// its own resource's place in the order, and the server's collation.
struct PlanView {
  const RunObjects& objects;
  std::size_t index;
  std::string_view collation;

  /// The plan's model of the jobs' steps; none: not known.
  const StepModel* steps = nullptr;
  /// The schemas whose owner the run changes; none: not known.
  const std::vector<OwnerChange>* owners = nullptr;

  /// Whether a resource before this one creates the object, and none after
  /// that one and before this one drops it, names compared by collation.
  bool CreatedBefore(ObjectKind kind, std::string_view name, std::string_view database = {}) const;

  /// For a job step resource: the id on the server, as read before the
  /// run, of the step it meets when it runs (0: none); none when the plan
  /// does not know it.
  std::optional<std::int64_t> StepMet() const;

  /// Whether a resource before this one changes the owner of the schema,
  /// which drops the permissions on it and on its objects.
  bool PermissionsDroppedBefore(std::string_view database, std::string_view schema) const;
};

struct Plan {
  /// One resource of the plan.
  struct Step {
    const ResourceBlock* resource = nullptr;
    /// Its reading, made once; none for a resource that does not run and
    /// for a composite block, which reads itself.
    std::unique_ptr<ResourceReading> reading;
    /// False when the version filter skips it.
    bool runs = false;
  };
  /// In processing order. The parts of a login block in a database the
  /// server does not have are left out: its user follows on the run after
  /// the database exists.
  std::vector<Step> steps;
  RunObjects objects;       // what the steps that run create and drop
  StepModel jobSteps;       // the jobs' steps as each step resource meets them
  std::vector<OwnerChange> owners;  // the schemas whose owner the run changes
  Preflight check;          // the faults and warnings found before sending
  std::string collation;    // the server's, by which objects compares names

  /// The plan of resources (in processing order, each outliving the plan)
  /// on srv with ctx: each resource that runs is read once, then what the
  /// run creates is gathered and the check before sending is made. srv is
  /// only read.
  static Plan Make(const std::vector<const ResourceBlock*>& resources, const ParseContext& ctx,
                   const ormo::Server& srv);

  std::size_t size() const { return steps.size(); }

  /// Logs each warning of the check ("[target] place: text") and gives the
  /// refusal of a plan with faults, none for one without: one fault is the
  /// refusal itself; several are logged one a line and the refusal counts
  /// them and their resources. A refused plan is sent nothing.
  base::Error Refusal(std::string_view target) const;

  /// Processes step i (vorn::ProcessResource) with its reading and the
  /// plan's view from it.
  ProcessResult Process(std::size_t i, ParseContext& ctx, const ormo::Server& srv, bool apply) const;
};

}  // namespace tessaro::vorn
