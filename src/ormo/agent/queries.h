#pragma once
// The msdb queries the job, step and schedule readers share. Each reads the
// rows of every job; with kOfJob the rows of one job by name (@p1). The
// readers add their own ordering or filter.

namespace tessaro::ormo::agent::queries {

/// Jobs' steps; the readers add ORDER BY js.step_id, or kOfJob and AND
/// js.step_id = @p2.
inline constexpr const char* kSteps =
    "SELECT j.[name] AS job_name, js.step_id, COALESCE(js.step_name, '') AS step_name, "
    "COALESCE(js.subsystem, '') AS subsystem, COALESCE(js.command, '') AS command, "
    "COALESCE(js.[database_name], '') AS database_name, COALESCE(p.[name], '') AS proxy_name, js.flags, "
    "on_success_action, on_fail_action, retry_attempts, retry_interval\n"
    "FROM dbo.sysjobsteps js\n"
    "JOIN dbo.sysjobs j ON j.job_id = js.job_id\n"
    "LEFT JOIN dbo.sysproxies p ON p.proxy_id = js.proxy_id";

/// Jobs' schedules. The owner's login may have been dropped: SUSER_SNAME
/// then gives NULL, read as an empty owner (the owner is never compared).
/// modified_date is the day the schedule was last written (yyyymmdd).
inline constexpr const char* kSchedules =
    "SELECT j.[name] AS job_name, s.schedule_id, s.[name] AS schedule_name, "
    "COALESCE(SUSER_SNAME(s.[owner_sid]), '') AS [owner], s.freq_type, s.freq_interval, s.freq_subday_type, "
    "s.freq_subday_interval, s.active_start_date, s.active_end_date, s.active_start_time, s.active_end_time, "
    "s.freq_recurrence_factor, CONVERT(INT, CONVERT(CHAR(8), s.date_modified, 112)) AS modified_date\n"
    "FROM dbo.sysschedules s\n"
    "JOIN dbo.sysjobschedules js ON js.schedule_id = s.schedule_id\n"
    "JOIN dbo.sysjobs j ON j.job_id = js.job_id";

/// The filter to one job's rows.
inline constexpr const char* kOfJob = "\nWHERE j.[name] = @p1";

/// The orders of the lists.
inline constexpr const char* kStepOrder = "\nORDER BY js.step_id";
inline constexpr const char* kScheduleOrder = "\nORDER BY s.schedule_id";

}  // namespace tessaro::ormo::agent::queries
