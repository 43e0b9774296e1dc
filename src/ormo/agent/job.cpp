#include "ormo/agent/job.h"

#include <algorithm>

#include "base/utf8.h"
#include "ormo/agent/joblist.h"
#include "ormo/agent/msdb.h"
#include "ormo/agent/queries.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo::agent {

Job NewJob(const Server* server) {
  Job j;
  j.Enabled = true;
  j.Owner = "sa";
  j.server = server;
  return j;
}

namespace {

bool equalStep(const JobStep& a, const JobStep& b) {
  return base::EqualFold(a.Name, b.Name) && a.Command == b.Command && a.Database == b.Database &&
         a.Flags == b.Flags && base::EqualFold(a.Subsystem, b.Subsystem) &&
         a.SuccessAction == b.SuccessAction && a.FailureAction == b.FailureAction &&
         a.RetryAttempts == b.RetryAttempts && a.RetryInterval == b.RetryInterval;
}

bool equalSchedule(const JobSchedule& a, const JobSchedule& b) {
  return a.Name == b.Name && a.FreqType == b.FreqType && a.FreqInterval == b.FreqInterval &&
         a.FreqSubdayType == b.FreqSubdayType && a.FreqSubdayInterval == b.FreqSubdayInterval &&
         a.FreqRecurrenceFactor == b.FreqRecurrenceFactor &&
         SameStartDate(a.FreqType, a.StartDate, b.StartDate, std::max(a.Written, b.Written)) &&
         a.EndDate == b.EndDate && a.StartTime == b.StartTime && a.EndTime == b.EndTime;
}

template <class T, class Eq>
bool equalLists(const std::vector<T>& a, const std::vector<T>& b, Eq eq) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!eq(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace

bool Job::Equal(const Job& other) const {
  // Login names compare without regard to case like every other server
  // name: "SA" and "sa" are one owner, and recreating the job would lose
  // its history. The server gives back the operator in its own spelling,
  // so the operator compares the same way.
  if (!base::EqualFold(Name, other.Name) || Enabled != other.Enabled ||
      !base::EqualFold(Owner, other.Owner) || Description != other.Description ||
      Notify != other.Notify || !base::EqualFold(Operator, other.Operator)) {
    return false;
  }
  return equalLists(Steps, other.Steps, equalStep) && equalLists(Schedules, other.Schedules, equalSchedule);
}

void Job::Columns(lake::Fields& f) {
  f.Add("job_id", JobID);
  f.Add("name", Name);
  f.Add("description", Description);
  f.Add("enabled", Enabled);
  f.Add("owner", Owner);
  f.Add("notify_level_email", Notify.value);
  f.Add("operator", Operator);
}

namespace {

constexpr const char* kJob =
    "SELECT j.job_id, COALESCE(j.[name], '') AS [name], j.[enabled], "
    "COALESCE(j.[description], '') AS [description], COALESCE(sp.[name], '') AS [owner], "
    "j.notify_level_email, COALESCE(o.[name], '') AS [operator]\n"
    "FROM dbo.sysjobs j\n"
    "LEFT JOIN sys.server_principals sp ON sp.sid = j.owner_sid\n"
    "LEFT JOIN dbo.sysoperators o ON o.id = j.notify_email_operator_id";

// What msdb stores for a job created without a description.
constexpr std::string_view kNoDescription = "No description available.";

}  // namespace

base::WithError<Job> GetJobRow(const Server& server, std::string_view name) {
  Job job;
  job.server = &server;
  if (name.empty()) return {job, base::New("name is required")};
  if (server.AzureDB()) return {job, base::New("jobs aren't supported on Azure SQLDatabase")};
  Job found = job;
  auto got = catalog::GetByKey<Job>(
      server, "jobs", "msdb", std::string(name), found,
      [&] { return catalog::SelectAll<Job>(server, "msdb", kJob); }, [](const Job& j) { return j.Name; },
      [&](Job& j) { return GetOneFromMsdb(server, j, std::string(kJob) + queries::kOfJob, {std::string(name)}); });
  found.server = &server;
  if (!got) return {found, got.error()};
  if (!*got) return {job, {}};
  found.Exists = true;
  if (found.Description == kNoDescription) found.Description.clear();
  return {found, {}};
}

base::WithError<Job> GetJob(const Server& server, std::string_view name) {
  auto got = GetJobRow(server, name);
  if (got.err || !got.value.Exists) return got;
  Job& found = got.value;
  base::Error err = found.GetSteps(server);
  if (!err) err = found.GetSchedules(server);
  return {found, err};
}

namespace {

// Reads the rows of one of the job's lists from msdb, each with the handle.
template <class T>
base::Error selectList(const Server& server, std::vector<T>& dest, const std::string& query, const std::string& job) {
  auto pool = server.Open({}, "msdb");
  if (!pool) return base::Wrap("srv.open", pool.error());
  std::vector<T> rows;
  base::Error err = lake::Select(**pool, rows, query, {job});
  dest = std::move(rows);
  return base::Wrap("pool.selectcontext", err);
}

// One of the job's lists, from the snapshot of every job's (see GetJobList)
// or else by name, each row with the handle.
template <class T>
base::Error getList(const Server& server, std::vector<T>& dest, std::string_view catalog, const char* query,
                    const char* order, const std::string& job) {
  JobList<T> list;
  auto got = GetJobList<T>(server, catalog, job, std::string(query) + order, list, [&](JobList<T>& l) -> base::Result<bool> {
    if (base::Error err = selectList(server, l.Rows, std::string(query) + queries::kOfJob + order, job))
      return base::Fail(err);
    return !l.Rows.empty();
  });
  for (auto& r : list.Rows) r.server = &server;
  dest = std::move(list.Rows);
  return got ? base::Error() : got.error();
}

}  // namespace

base::Error Job::GetSteps(const Server& server) {
  return getList(server, Steps, "job_steps", queries::kSteps, queries::kStepOrder, Name);
}

base::Error Job::GetSchedules(const Server& server) {
  return getList(server, Schedules, "job_schedules", queries::kSchedules, queries::kScheduleOrder, Name);
}

}  // namespace tessaro::ormo::agent
