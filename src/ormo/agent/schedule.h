#pragma once
// One schedule of a SQL Server Agent job as msdb.dbo.sysschedules keeps it,
// the configuration words that fill its frequency, and the text of the call
// that adds it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/agent/date.h"
#include "ormo/agent/fwd.h"
#include "ormo/agent/timeofday.h"

namespace tessaro::ormo::agent {

/// One schedule attached to a job.
struct JobSchedule {
  std::string Name;                      // schedule_name
  std::int64_t ID = 0;                   // schedule_id
  std::string Job;                       // job_name
  std::string Owner;                     // owner login name
  std::int64_t FreqType = 0;             // 1 once, 4 daily, 8 weekly
  std::int64_t FreqInterval = 0;         // daily: 1; weekly: weekday mask
  std::int64_t FreqSubdayType = 0;       // 1 at the start time only, else a sub-day unit
  std::int64_t FreqSubdayInterval = 0;   // count of sub-day units
  std::int64_t FreqRecurrenceFactor = 0; // weekly: 1
  Date StartDate;                        // active_start_date
  bool StartDateGiven = true;            // false: a once schedule made on the server's today (TodaysOnce)
  Date EndDate;                          // active_end_date
  Time StartTime;                        // active_start_time
  Time EndTime;                          // active_end_time
  Date Written;                          // modified_date: the day it was last written; 0 for one not read
  bool Exists = false;
  const Server* server = nullptr;        // the handle it was read through; not owned

  /// Sets the frequency fields from the frequency type (1 once, 4 daily, 8
  /// weekly; the configuration's words are the resource lists' business),
  /// an optional sub-day interval such as 15m (daily and weekly) and the
  /// weekdays (required for weekly). Fails with "frequency is required",
  /// "unknown frequency type: %d", "days is required for weekly
  /// schedules", or the parsers' errors unchanged.
  base::Error SetFrequency(std::optional<std::int64_t> type,
                           const std::optional<std::string>& interval,
                           const std::optional<std::vector<std::string>>& days);

  /// The call that adds this schedule to its job:
  /// "dbo.sp_add_jobschedule @job_name=..."; no EXEC and no semicolon. The
  /// owner is not part of it. Fails only for a name that cannot be quoted
  /// (one holding a NUL character).
  base::Result<std::string> MakeAddStatement() const;

  /// The result columns that fill the fields.
  void Columns(lake::Fields& f);
};

/// The number of schedules attached to a job, as the count query gives it.
struct ScheduleCount {
  std::int64_t Schedules = 0;  // schedules

  /// The result column that fills the field.
  void Columns(lake::Fields& f);
};

/// Whether a schedule of freq_type that the server stores with the start
/// date stored, last written on the day written (0: not known), starts as
/// one given the start date desired does. The server replaces a start date
/// before the day it writes a weekly or monthly schedule (freq_type 8, 16,
/// 32) with that day, and such a schedule runs the same from any day that
/// has passed: two start dates on or before the day it was written are one.
bool SameStartDate(std::int64_t freq_type, Date desired, Date stored, Date written);
/// Whether a schedule of the type without a start date of its own starts on
/// the server's today: a once schedule, which sp_add_schedule starts on the
/// day it is made when no start date is sent (a date in the past would
/// never fire). Such a schedule is sent without a start date and compares
/// as the same whatever day it was made.
inline bool TodaysOnce(std::int64_t freq_type, bool start_date_given) { return freq_type == 1 && !start_date_given; }


/// A schedule with the defaults of a new one: owner sa, from 2020-07-20 to
/// the end of time, all day long.
JobSchedule NewJobSchedule(const Server* server);

/// The start of the failure of GetJobSchedule for a job with several.
inline constexpr std::string_view kTooManySchedules = "expected 0 or 1 schedules";

/// Reads the only schedule of the named job from msdb, over the starting
/// values of NewJobSchedule; a job without one gives those values with
/// Exists false. Fails with "job name is required", "job schedules aren't
/// supported on Azure SQLDatabase", "expected 0 or 1 schedules; got: %d",
/// the count's error wrapped "getschedulecount", "srv.open: ..." or the
/// query's error wrapped "pool.getcontext".
base::WithError<JobSchedule> GetJobSchedule(const Server& server, std::string_view job);

/// The number of schedules attached to the named job. Fails with "job name
/// is required", "job schedules aren't supported on Azure SQLDatabase",
/// "srv.open: ..." or the query's error wrapped "pool.getcontext".
base::Result<std::int64_t> getScheduleCount(const Server& server, std::string_view job);

/// The number of jobs the schedule of the named job is attached to:
/// sp_update_schedule changes it for every one of them. From the snapshot
/// of every job's schedules that GetJobSchedule reads when it answers, else
/// counted in msdb.
base::Result<std::int64_t> ScheduleJobCount(const Server& server, std::string_view job, std::int64_t schedule_id);

}  // namespace tessaro::ormo::agent
