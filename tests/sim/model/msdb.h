#pragma once
// The simulated msdb: SQL Server Agent jobs with their steps, schedules and
// links, operators, proxies, alerts with their notifications, and the
// agent's properties, kept as the "agent" section of the instance state
// (see README.md for its format). Each function answers one catalog query
// or performs one procedure call from that section.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "sim/collation.h"
#include "sim/model/proccall.h"
#include "sim/value.h"

namespace tessaro::sim::msdb {

using Json = nlohmann::ordered_json;

/// Tells whether a login of that name exists on the instance; job and
/// schedule owners whose login is gone read as unknown.
using LoginExists = std::function<bool(std::string_view)>;

// The readers below answer for the named job or alert, or for every one
// when given no name. Names compare as names says: the instance's
// collation (State::Names), the default one when not given.

/// The job header row of the named job (no row when there is none).
ResultSet JobRow(const Json& agent, const std::optional<std::string>& job, const LoginExists& login_exists,
                 const Collation& names = Collation());

/// The steps of the named job in step order, or only the step with the
/// given id.
ResultSet StepRows(const Json& agent, const std::optional<std::string>& job, std::optional<std::int64_t> step_id,
                   const Collation& names = Collation());

/// The schedules attached to the named job in schedule id order.
ResultSet ScheduleRows(const Json& agent, const std::optional<std::string>& job, const LoginExists& login_exists,
                       const Collation& names = Collation());

/// One row with the number of schedules attached to the named job.
ResultSet ScheduleCount(const Json& agent, std::string_view job, const Collation& names = Collation());
/// The number of jobs attached to the schedule (sysjobschedules).
ResultSet ScheduleJobCount(const Json& agent, std::int64_t schedule_id);

/// The named alert's row.
ResultSet AlertRow(const Json& agent, const std::optional<std::string>& alert, const Collation& names = Collation());

/// The names of the operators the named alert notifies by e-mail (method
/// bit 1), in the order the state lists them; for every alert, each with
/// the alert's name first (alert_name).
ResultSet EmailOperatorRows(const Json& agent, const std::optional<std::string>& alert,
                            const Collation& names = Collation());

/// The one row of the agent properties procedure: every column it has on a
/// server, NULL where the state gives none.
ResultSet PropertiesRow(const Json& agent);

/// An error as the server reports it.
struct ServerError {
  int number = 0;
  std::string message;
};

/// Performs sp_add_jobstep: inserts the step at its id (later steps move
/// up one), with the procedure's defaults for what is not given.
std::optional<ServerError> AddJobStep(Json& agent, const ProcCall& call, const Collation& names = Collation());

/// Performs sp_add_jobschedule: creates a schedule owned by login and
/// attaches it to the job. A schedule given no start date starts today:
/// the agent section's "today" (yyyymmdd), else kToday; so does a weekly
/// or monthly one given a day before today. A start date before 19900101
/// (or no day of the calendar) is refused (14266). The schedule keeps the
/// day it was made as date_created and date_modified.
std::optional<ServerError> AddJobSchedule(Json& agent, const ProcCall& call, std::string_view login,
                                          const Collation& names = Collation());

/// The date a state without "today" in its agent section has as today.
inline constexpr std::int64_t kToday = 20240102;

/// Performs sp_update_jobstep: changes the given members of step @step_id.
std::optional<ServerError> UpdateJobStep(Json& agent, const ProcCall& call, const Collation& names = Collation());

/// Performs sp_delete_jobstep: removes step @step_id; later steps move
/// down one. Step 0 removes every step.
std::optional<ServerError> DeleteJobStep(Json& agent, const ProcCall& call, const Collation& names = Collation());

/// Performs sp_update_schedule: changes the given members of schedule
/// @schedule_id, its name through @new_name, and keeps today as its
/// date_modified. A start date is refused as sp_add_jobschedule refuses it
/// and otherwise kept as given.
std::optional<ServerError> UpdateSchedule(Json& agent, const ProcCall& call);

/// Performs sp_detach_schedule: detaches schedule @schedule_id (or @schedule_name)
/// from the job and, with @delete_unused_schedule=1, deletes it when no
/// other job uses it.
std::optional<ServerError> DetachSchedule(Json& agent, const ProcCall& call, const Collation& names = Collation());

}  // namespace tessaro::sim::msdb
