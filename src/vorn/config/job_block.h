#pragma once
// The job block: a whole SQL Server Agent job with its steps and schedules
// in one place. It parses into one resource that carries the block, of a
// type of its own (vorn/types/job_block_type.h); processing that resource compares the job built from the block
// with the job on the server as a whole, and when they differ drops the job
// and creates it again, in one transaction, with all its steps and
// schedules.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "hcl/ast.h"
#include "hcl/diagnostic.h"
#include "hcl/eval.h"
#include "ormo/agent/job.h"
#include "ormo/server.h"
#include "vorn/config/composite.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// One part of a job block (the job itself, a step or a schedule) as the
/// resource type it is read as: its label, its name (the name attribute,
/// else the label), the attributes that type has (each evaluated with the
/// target's variables and converted to its row's kind, at its place) and
/// the block's own attributes, which no resource type has.
struct JobBlockPart {
  std::string Label;
  std::string Name;
  hcl::Range DefRange;
  ResourceBlock Typed;  // of agent_job, agent_job_step or agent_job_schedule
  ResourceBlock Own;    // of the part's own rows
};

/// The desired job a block describes, which of the optional job attributes
/// it sends, and every fault of the block that no server could accept.
struct JobBlockReading {
  ormo::agent::Job job;
  bool description = false, notify = false, op = false;  // given: sent to sp_add_job
  std::vector<base::Error> faults;
};

/// A job block.
class JobBlock : public MetaBlocker {
 public:
  std::string Label;  // after Parse: the job name
  std::string BlockLabel;  // the block's label as written
  JobBlockPart Job;
  std::vector<JobBlockPart> Steps;
  std::vector<JobBlockPart> Schedules;

  /// Decodes the block with ctx's variables; failures go to diags.
  static JobBlock Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags);

  /// Settles the name (name, else the label), checks every schedule has a
  /// frequency, and gives the one resource that stands for the block.
  base::Result<std::vector<ResourceBlock>> Parse(const ParseContext& ctx, const hcl::Block& block);

  /// The desired job, built afresh, and the block's faults. The job's
  /// attributes are read as an agent_job resource's, each step as an
  /// agent_job_step and each schedule as an agent_job_schedule resource of
  /// the job (with their rows, rules and texts; a step's or schedule's
  /// faults begin "step 'NAME': " or "schedule 'NAME': "), the block's own
  /// attributes by its own rows. Without a server (the check before
  /// sending) the jitter offsets count from an empty default name.
  JobBlockReading Read(const ormo::Server* srv) const;

  /// The desired job, built afresh; the reading's first fault.
  base::Result<ormo::agent::Job> MakeORMO(const ormo::Server& srv) const;

  ProcessResult Process(const ParseContext& ctx, const ormo::Server& srv, bool apply) override;
  base::Result<std::string> TypeAndLabel() const override;
  /// "job::<label>", the label as the block writes it.
  std::string Written() const override;
  /// The faults of the reading.
  std::vector<base::Error> Check() const override;
};

/// The job block and its step and schedule sub-blocks ("job", "job.step",
/// "job.schedule") with their schemas.
std::vector<CompositeSchema> JobBlockSchemas();

}  // namespace tessaro::vorn
