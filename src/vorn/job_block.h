#pragma once
// The job block: a whole SQL Server Agent job with its steps and schedules
// in one place. It parses into one resource of type "meta" that carries the
// block; processing that resource compares the job built from the block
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
#include "vorn/composite.h"
#include "vorn/parse_context.h"
#include "vorn/resource_block.h"

namespace tessaro::vorn {

/// A step sub-block.
struct JobStepBlock {
  std::string Label;
  std::optional<std::string> Name;
  std::optional<std::string> Database;
  std::optional<std::string> Subsystem;
  std::optional<std::string> Command;
  std::optional<std::string> Proxy;
  std::optional<bool> CaptureOutput;
  std::optional<std::string> OnSuccess;
  std::optional<std::string> OnFailure;
  std::optional<std::int64_t> RetryAttempts;
  std::optional<std::int64_t> RetryInterval;
};

/// A schedule sub-block.
struct JobScheduleBlock {
  std::string Label;
  std::optional<std::string> Name;
  std::optional<std::string> Frequency;
  std::optional<std::string> Interval;
  std::optional<std::vector<std::string>> Days;
  std::optional<std::string> StartDate;
  std::optional<std::string> EndDate;
  std::optional<std::string> StartTime;
  std::optional<std::string> EndTime;
  std::optional<std::string> Jitter;
  std::optional<std::string> JitterName;
};

/// The desired job a block describes and every fault of the block that no
/// server could accept.
struct JobBlockReading {
  ormo::agent::Job job;
  std::vector<base::Error> faults;
};

/// A job block.
class JobBlock : public MetaBlocker {
 public:
  std::string Label;  // after Parse: the job name
  std::string BlockLabel;  // the block's label as written
  std::optional<std::string> Name;
  std::optional<std::string> Description;
  std::optional<bool> Enabled;
  std::optional<std::string> Owner;
  std::optional<std::string> NotifyOn;
  std::optional<std::string> Operator;
  std::vector<JobStepBlock> Steps;
  std::vector<JobScheduleBlock> Schedules;

  /// Decodes the block with ctx's variables; failures go to diags.
  static JobBlock Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags);

  /// Settles the name (name, else the label), enabled (true) and owner
  /// ("sa"), checks every schedule has a frequency, and gives the one
  /// resource that stands for the block.
  base::Result<std::vector<ResourceBlock>> Parse(const ParseContext& ctx, const hcl::Block& block);

  /// The desired job, built afresh, and the block's faults: a value
  /// outside its set or range, a date, time, duration or interval that does
  /// not read, a weekly schedule without days, a description longer than
  /// the server keeps. Without a server (the check before sending) the
  /// jitter offsets count from an empty default name.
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
