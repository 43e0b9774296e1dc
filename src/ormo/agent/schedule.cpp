/*
 * Builds, compares and reads the schedules of Agent jobs. NewJobSchedule gives the starting values
 * that GetJobSchedule reads over, SetFrequency fills the frequency fields from configuration, and
 * MakeAddStatement turns the fields into an sp_add_jobschedule call. Reads try the handle's
 * snapshot of every job's schedules first, grouped by job name; otherwise the job's schedules are
 * counted in msdb and a lone one is read by name. ScheduleJobCount counts from the same snapshot
 * how many jobs share one schedule id.
 */
#include "ormo/agent/schedule.h"

#include <algorithm>

#include "base/format.h"
#include "ormo/agent/frequency.h"
#include "ormo/agent/joblist.h"
#include "ormo/agent/msdb.h"
#include "ormo/agent/queries.h"
#include "ormo/lake/scan.h"
#include "ormo/quote.h"
#include "ormo/server.h"

namespace tessaro::ormo::agent {

JobSchedule NewJobSchedule(const Server* server) {
  JobSchedule s;
  s.Owner = "sa";
  s.StartDate = Date{20200720};
  s.EndDate = DateMax;
  s.StartTime = Time{0};
  s.EndTime = Time{235959};
  s.server = server;
  return s;
}

// A desired date before the written day and a stored date equal to that day both give the written
// day as their max and match; a desired date after it keeps its own value and must equal the
// stored one.
bool SameStartDate(std::int64_t freq_type, Date desired, Date stored, Date written) {
  if (desired == stored) return true;
  // The Agent ignores a start date in the past for a weekly or monthly
  // schedule and starts it on the day it is made; the day of the last
  // write is a day that has passed.
  bool replaced = freq_type == 8 || freq_type == 16 || freq_type == 32;
  // Once, daily and other types, and rows with no known written day, match only on equal dates.
  if (!replaced || written.value == 0) return false;
  return std::max(desired, written) == std::max(stored, written);
}

namespace {

// Applies a sub-day interval such as 15m to the schedule; no interval
// leaves the fields as they are.
base::Error applyInterval(JobSchedule& s, const std::optional<std::string>& interval) {
  if (!interval) return {};
  // The parsed unit and count replace the start-time-only values the caller has just set.
  auto parsed = ParseInterval(*interval);
  if (!parsed) return parsed.error();
  s.FreqSubdayType = parsed->unit;
  s.FreqSubdayInterval = parsed->count;
  return {};
}

}  // namespace

base::Error JobSchedule::SetFrequency(std::optional<std::int64_t> type,
                                      const std::optional<std::string>& interval,
                                      const std::optional<std::vector<std::string>>& days) {
  if (!type) return base::New("frequency is required");
  // A once schedule changes only FreqType; the other frequency fields keep what they held.
  if (*type == 1) {
    FreqType = 1;
    return {};
  }
  // The sub-day fields are reset first, so a missing interval leaves a daily schedule running
  // once, at its start time.
  if (*type == 4) {
    FreqType = 4;
    FreqInterval = 1;
    FreqSubdayType = 1;
    FreqSubdayInterval = 0;
    return applyInterval(*this, interval);
  }
  if (*type == 8) {
    FreqType = 8;
    FreqSubdayType = 1;
    FreqSubdayInterval = 0;
    FreqRecurrenceFactor = 1;
    // This check comes after the other weekly fields are set, so they stay changed when it fails.
    if (!days) return base::New("days is required for weekly schedules");
    auto mask = ParseDays(*days);
    // The mask is stored before its error is checked, so a failed parse still leaves ParseDays'
    // value in FreqInterval.
    FreqInterval = mask.value;
    if (mask.err) return mask.err;
    return applyInterval(*this, interval);
  }
  // Types 16 and 32, which SameStartDate knows, are rejected here.
  return base::Errorf("unknown frequency type: %d", *type);
}

base::Result<std::string> JobSchedule::MakeAddStatement() const {
  auto job = QuoteUnicode(Job);
  if (!job) return base::Fail(base::Wrap("makeaddstatement", job.error()));
  auto name = QuoteUnicode(Name);
  if (!name) return base::Fail(base::Wrap("makeaddstatement", name.error()));
  std::string out = "dbo.sp_add_jobschedule";
  out += base::Sprintf(" @job_name=%s", *job);
  out += base::Sprintf(", @name=%s", *name);
  // A zero freq_type, sub-day interval or recurrence factor is left out of the call; the interval
  // and sub-day type are always sent.
  if (FreqType != 0) out += base::Sprintf(", @freq_type=%d", FreqType);
  out += base::Sprintf(", @freq_interval=%d", FreqInterval);
  out += base::Sprintf(", @freq_subday_type=%d", FreqSubdayType);
  if (FreqSubdayInterval != 0) out += base::Sprintf(", @freq_subday_interval=%d", FreqSubdayInterval);
  if (FreqRecurrenceFactor != 0) out += base::Sprintf(", @freq_recurrence_factor=%d", FreqRecurrenceFactor);
  // A once schedule without a start date of its own sends none, so the server starts it on the day
  // it is made.
  if (!TodaysOnce(FreqType, StartDateGiven)) out += base::Sprintf(", @active_start_date=%d", StartDate.value);
  out += base::Sprintf(", @active_end_date=%d", EndDate.value);
  out += base::Sprintf(", @active_start_time=%d", StartTime.value);
  out += base::Sprintf(", @active_end_time=%d", EndTime.value);
  return out;
}

// The names match the aliases of queries::kSchedules; StartDateGiven and Exists are not read.
void JobSchedule::Columns(lake::Fields& f) {
  f.Add("schedule_name", Name);
  f.Add("schedule_id", ID);
  f.Add("job_name", Job);
  f.Add("owner", Owner);
  f.Add("freq_type", FreqType);
  f.Add("freq_interval", FreqInterval);
  f.Add("freq_subday_type", FreqSubdayType);
  f.Add("freq_subday_interval", FreqSubdayInterval);
  f.Add("freq_recurrence_factor", FreqRecurrenceFactor);
  f.Add("active_start_date", StartDate.value);
  f.Add("active_end_date", EndDate.value);
  f.Add("active_start_time", StartTime.value);
  f.Add("active_end_time", EndTime.value);
  f.Add("modified_date", Written.value);
}

void ScheduleCount::Columns(lake::Fields& f) { f.Add("schedules", Schedules); }

namespace {

// Counts the schedules attached to the job named by @p1.
constexpr const char* kScheduleCount =
    "SELECT COUNT(*) AS schedules\n"
    "FROM msdb.dbo.sysschedules s\n"
    "JOIN msdb.dbo.sysjobschedules js ON js.schedule_id = s.schedule_id\n"
    "JOIN msdb.dbo.sysjobs j ON j.job_id = js.job_id\n"
    "WHERE j.[name] = @p1";

// Counts the jobs a schedule id is attached to; the alias lets ScheduleCount hold the result.
constexpr const char* kScheduleJobs =
    "SELECT COUNT(*) AS schedules\n"
    "FROM msdb.dbo.sysjobschedules js\n"
    "WHERE js.schedule_id = @p1";

}  // namespace

base::Result<std::int64_t> ScheduleJobCount(const Server& server, std::string_view job, std::int64_t schedule_id) {
  // Every job's schedules read whole hold one row per job the schedule is
  // attached to; asked by name, the attachments are counted in msdb.
  auto answer = FindJobLists<JobSchedule>(server, "job_schedules", job,
                                          std::string(queries::kSchedules) + queries::kScheduleOrder);
  // Each list holds one row per job a schedule is attached to, so a schedule attached to two jobs
  // appears in both lists and counts 2.
  if (answer.table) {
    std::int64_t jobs = 0;
    for (const auto& list : answer.table->rows)
      for (const JobSchedule& s : list.Rows) jobs += s.ID == schedule_id ? 1 : 0;
    return jobs;
  }
  // Here the job name plays no part: msdb counts the attachments by id alone.
  ScheduleCount row;
  auto found = GetOneFromMsdb(server, row, kScheduleJobs, {schedule_id});
  if (!found) return base::Fail(found.error());
  return row.Schedules;
}

base::Result<std::int64_t> getScheduleCount(const Server& server, std::string_view job) {
  if (job.empty()) return base::Fail(base::New("job name is required"));
  if (server.AzureDB()) return base::Fail(base::New("job schedules aren't supported on Azure SQLDatabase"));
  ScheduleCount row;
  auto found = GetOneFromMsdb(server, row, kScheduleCount, {std::string(job)});
  if (!found) return base::Fail(found.error());
  return row.Schedules;
}

base::WithError<JobSchedule> GetJobSchedule(const Server& server, std::string_view job) {
  JobSchedule schedule = NewJobSchedule(&server);
  if (job.empty()) return {schedule, base::New("job name is required")};
  if (server.AzureDB()) return {schedule, base::New("job schedules aren't supported on Azure SQLDatabase")};
  // The job's schedules come from the snapshot of every job's; asked by
  // name, they are counted first and the only one is read.
  JobList<JobSchedule> list;
  // Stays -1 unless the by-name path counted; a count then decides over the list's size.
  std::int64_t counted = -1;
  auto got = GetJobList<JobSchedule>(
      server, "job_schedules", job, std::string(queries::kSchedules) + queries::kScheduleOrder, list,
      [&](JobList<JobSchedule>& l) -> base::Result<bool> {
        auto count = getScheduleCount(server, job);
        if (!count) return base::Fail(base::Wrap("getschedulecount", count.error()));
        counted = *count;
        // With several schedules nothing is read and the list stays empty; the count check below
        // then fails with the number.
        if (counted > 1) return true;
        // A copy of the starting values, so any column the read does not fill keeps its default.
        JobSchedule one = schedule;
        auto read = GetOneFromMsdb(server, one, std::string(queries::kSchedules) + queries::kOfJob, {std::string(job)});
        // A failed read may have filled part of the schedule: it comes back.
        if (!read || *read) l.Rows.push_back(std::move(one));
        return read;
      });
  // A failure gives the schedule read so far, or the starting values when nothing was read.
  if (!got) return {list.Rows.empty() ? schedule : list.Rows.front(), got.error()};
  std::int64_t count = counted >= 0 ? counted : static_cast<std::int64_t>(list.Rows.size());
  if (count > 1) return {schedule, base::Errorf("%s; got: %d", kTooManySchedules, count)};
  if (list.Rows.empty()) return {schedule, {}};
  JobSchedule found = std::move(list.Rows.front());
  // Rows from the snapshot carry no handle, so the one read through is set here.
  found.server = &server;
  found.Exists = true;
  return {found, {}};
}

}  // namespace tessaro::ormo::agent
