#pragma once
// One step of a SQL Server Agent job as msdb.dbo.sysjobsteps keeps it, and
// the text of the call that adds it.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/agent/fwd.h"
#include "ormo/agent/stepaction.h"

namespace tessaro::ormo::agent {

/// One job step. Flags is 12 when the step's output is captured, else 0.
struct JobStep {
  std::string Name;           // step_name
  std::int64_t ID = 0;        // step_id, from 1
  std::string Job;            // job_name
  std::string Subsystem;      // subsystem, such as TSQL
  std::string Command;        // command
  std::string Proxy;          // proxy_name; empty when none
  std::string Database;       // database_name; empty when none
  std::int64_t Flags = 0;     // flags
  StepAction SuccessAction;        // on_success_action
  StepAction FailureAction;        // on_fail_action
  std::int64_t RetryAttempts = 0;  // retry_attempts
  std::int64_t RetryInterval = 0;  // retry_interval, minutes
  bool Exists = false;
  const Server* server = nullptr;  // the handle it was read through; not owned

  /// The call that adds this step: "dbo.sp_add_jobstep @job_name=..." with
  /// texts quoted, the optional parameters only when set and the command
  /// last on its own line as a Unicode literal. No EXEC and no semicolon:
  /// the text opens its batch. Fails only for a text that cannot be quoted
  /// (one holding a NUL character).
  base::Result<std::string> MakeAddStatement() const;

  /// The result columns that fill the fields.
  void Columns(lake::Fields& f);
};

/// A step with the defaults of a new one: database master, subsystem TSQL,
/// go to the next step on success and quit with failure on failure.
JobStep NewJobStep(const Server* server);

/// Reads step step_id of the named job from msdb. A missing step is no
/// error: it reads with Exists false. Fails with "job name and step name
/// are required" (empty name or step id 0), "job steps aren't supported on
/// Azure SQLDatabase", "srv.open: ..." or the query's error wrapped
/// "pool.getcontext", giving the step read so far.
base::WithError<JobStep> GetJobStep(const Server& server, std::string_view job, std::int64_t step_id);

}  // namespace tessaro::ormo::agent
