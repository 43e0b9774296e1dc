#pragma once
// A SQL Server Agent job with its steps and schedules, as read from msdb,
// and the comparison that tells whether a job must be recreated.

#include <string>
#include <string_view>
#include <vector>

#include "ormo/agent/schedule.h"
#include "ormo/agent/step.h"
#include "ormo/agent/notify.h"

namespace tessaro::ormo::agent {

/// One field in which a job read from the server differs from the desired
/// one: where it is ("" for the job itself, "Step: 2", "Schedule: 'daily'"),
/// the field as messages name it, and the two values as text. A step or
/// schedule that only one of the jobs has is one difference without a
/// field, its values "present" and "absent". The values' form tells a
/// message how to show them: a long text (a command, a description) may be
/// shortened, a number is not quoted.
struct JobDifference {
  enum class Form { Text, LongText, Number };
  std::string where;
  std::string field;
  std::string actual, desired;
  Form form = Form::Text;
};

/// One job. A record copies freely; its lists and texts are its own.
struct Job {
  std::string JobID;                   // job_id as text
  std::string Name;                    // name
  std::string Description;             // description; empty when none
  bool Enabled = false;                // enabled
  std::string Owner;                   // owner; empty when the SID matches no login
  Level Notify;                        // notify_level_email
  std::string Operator;                // operator e-mailed; empty when none
  std::vector<JobStep> Steps;          // in step order
  std::vector<JobSchedule> Schedules;  // in schedule id order
  bool Exists = false;
  const Server* server = nullptr;      // the handle it was read through; not owned

  /// True when the two jobs agree in every compared field: names, owners,
  /// operators and step names and subsystems without regard to case,
  /// everything else exactly. Step ids, jobs and proxies, schedule ids, jobs and owners,
  /// JobID and Exists are not compared.
  bool Equal(const Job& other) const;

  /// Every field in which this job differs from desired, compared as Equal
  /// compares them: the job's own fields, then each step and each schedule
  /// in order. Empty exactly when Equal.
  std::vector<JobDifference> Differences(const Job& desired) const;

  /// Replace Steps (in step order) or Schedules (in schedule id order) with
  /// those of the job called Name in msdb. Fail with "srv.open: ..." or the
  /// query's error wrapped "pool.selectcontext", keeping the rows read.
  base::Error GetSteps(const Server& server);
  base::Error GetSchedules(const Server& server);

  /// The result columns that fill the fields.
  void Columns(lake::Fields& f);
};

/// A job with the defaults of a new one: enabled, owned by sa.
Job NewJob(const Server* server);

/// Reads the named job with its steps and schedules from msdb. A missing job
/// is no error: it reads with Exists false and nothing else but the handle.
/// Fails with "name is required", "jobs aren't supported on Azure
/// SQLDatabase", "srv.open: ..." or the query's error wrapped
/// "pool.getcontext"; the steps' and schedules' errors come as they are,
/// each with the job read so far.
base::WithError<Job> GetJob(const Server& server, std::string_view name);

/// GetJob without the steps and schedules: the job's own row only, for a
/// caller that compares nothing else. Fails as GetJob, without the lists'
/// errors.
base::WithError<Job> GetJobRow(const Server& server, std::string_view name);

/// The names of the jobs whose owner is login (as the server's collation
/// compares names), from the snapshot the look-ups of GetJobRow share: one
/// read per pass. None on Azure SQL Database; fails when the catalog cannot
/// be read whole.
base::Result<std::vector<std::string>> JobsOwnedBy(const Server& server, std::string_view login);

}  // namespace tessaro::ormo::agent
