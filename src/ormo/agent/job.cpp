#include "ormo/agent/job.h"

#include <algorithm>
#include <string>
#include <vector>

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

// Gathers the differences of two jobs, field by field.
class Differ {
 public:
  // Exact compares as written, Folded without regard to case, Named as
  // the server's collation compares names of its objects.
  enum class Case { Exact, Folded, Named };

  Differ(std::vector<JobDifference>& out, std::string_view collation) : out_(out), collation_(collation) {}

  // The fields that follow are those of where ("" the job's own).
  void In(std::string where) { where_ = std::move(where); }

  void Text(const char* field, const std::string& actual, const std::string& desired, Case c,
            JobDifference::Form form = JobDifference::Form::Text) {
    bool same = c == Case::Named    ? base::CollationEqual(actual, desired, collation_)
                : c == Case::Folded ? base::EqualFold(actual, desired)
                                    : actual == desired;
    if (same) return;
    out_.push_back({where_, field, actual, desired, form});
  }
  void Number(const char* field, std::int64_t actual, std::int64_t desired) {
    if (actual != desired)
      out_.push_back({where_, field, std::to_string(actual), std::to_string(desired), JobDifference::Form::Number});
  }
  // A step or schedule that one job has and the other has not.
  void Presence(bool actual) {
    out_.push_back({where_, "", actual ? "present" : "absent", actual ? "absent" : "present"});
  }

 private:
  std::vector<JobDifference>& out_;
  std::string_view collation_;
  std::string where_;
};

void stepDifferences(Differ& d, const JobStep& a, const JobStep& b) {
  using enum Differ::Case;
  d.Text("Name", a.Name, b.Name, Named);
  d.Text("Command", a.Command, b.Command, Exact, JobDifference::Form::LongText);
  d.Text("Database", a.Database, b.Database, Exact);
  d.Number("Flags", a.Flags, b.Flags);
  d.Text("Subsystem", a.Subsystem, b.Subsystem, Folded);
  d.Text("Success Action", a.SuccessAction.String(), b.SuccessAction.String(), Exact);
  d.Text("Failure Action", a.FailureAction.String(), b.FailureAction.String(), Exact);
  d.Number("Retries", a.RetryAttempts, b.RetryAttempts);
  d.Number("Retry Interval", a.RetryInterval, b.RetryInterval);
}

void scheduleDifferences(Differ& d, const JobSchedule& a, const JobSchedule& b) {
  d.Text("Name", a.Name, b.Name, Differ::Case::Exact);
  d.Number("Frequency Type", a.FreqType, b.FreqType);
  d.Number("Frequency Interval", a.FreqInterval, b.FreqInterval);
  d.Number("Subday Frequency Type", a.FreqSubdayType, b.FreqSubdayType);
  d.Number("Subday Interval", a.FreqSubdayInterval, b.FreqSubdayInterval);
  d.Number("Recurrence Factor", a.FreqRecurrenceFactor, b.FreqRecurrenceFactor);
  // A weekly or monthly schedule the server started on the day it was
  // written keeps no start date of its own to compare.
  // A once schedule without a start date of its own starts on the day it
  // is made.
  if (!TodaysOnce(b.FreqType, a.StartDateGiven && b.StartDateGiven) &&
      !SameStartDate(a.FreqType, a.StartDate, b.StartDate, std::max(a.Written, b.Written)))
    d.Number("Start Date", a.StartDate.value, b.StartDate.value);
  d.Number("End Date", a.EndDate.value, b.EndDate.value);
  d.Number("Start Time", a.StartTime.value, b.StartTime.value);
  d.Number("End Time", a.EndTime.value, b.EndTime.value);
}

}  // namespace

bool Job::Equal(const Job& other) const { return Differences(other).empty(); }

std::vector<JobDifference> Job::Differences(const Job& desired) const {
  using enum Differ::Case;
  std::vector<JobDifference> out;
  // Names of the server's objects compare as its collation does: where it
  // makes "SA" and "sa" one owner, recreating the job would lose its
  // history for nothing. The server gives back the operator in its own
  // spelling, so the operator compares the same way.
  const Server* via = server ? server : desired.server;
  Differ d(out, via ? std::string_view(via->Collation) : std::string_view());
  d.Text("Name", Name, desired.Name, Named);
  d.Number("Enabled", Enabled ? 1 : 0, desired.Enabled ? 1 : 0);
  d.Text("Owner", Owner, desired.Owner, Named);
  d.Text("Description", Description, desired.Description, Exact, JobDifference::Form::LongText);
  d.Text("Notify On", Notify.String(), desired.Notify.String(), Exact);
  d.Text("Operator", Operator, desired.Operator, Named);
  for (size_t i = 0; i < std::max(Steps.size(), desired.Steps.size()); ++i) {
    d.In("Step: " + std::to_string(i + 1));
    if (i < Steps.size() && i < desired.Steps.size()) stepDifferences(d, Steps[i], desired.Steps[i]);
    else d.Presence(i < Steps.size());
  }
  for (size_t i = 0; i < std::max(Schedules.size(), desired.Schedules.size()); ++i) {
    const JobSchedule& s = i < Schedules.size() ? Schedules[i] : desired.Schedules[i];
    d.In("Schedule: '" + s.Name + "'");
    if (i < Schedules.size() && i < desired.Schedules.size()) scheduleDifferences(d, Schedules[i], desired.Schedules[i]);
    else d.Presence(i < Schedules.size());
  }
  return out;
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

std::string jobKey(const Job& j) { return j.Name; }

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
      server, lake::catalogs::kJobs, "msdb", std::string(name), found,
      [&] { return catalog::SelectAll<Job>(server, "msdb", kJob); }, jobKey,
      [&](Job& j) { return GetOneFromMsdb(server, j, std::string(kJob) + queries::kOfJob, {std::string(name)}); },
      true);
  found.server = &server;
  if (!got) return {found, got.error()};
  if (!*got) return {job, {}};
  found.Exists = true;
  if (found.Description == kNoDescription) found.Description.clear();
  return {found, {}};
}

base::Result<std::vector<std::string>> JobsOwnedBy(const Server& server, std::string_view login) {
  if (server.AzureDB()) return std::vector<std::string>{};
  auto all = catalog::WholeCatalog<Job>(
      server, "jobs", "msdb", [&] { return catalog::SelectAll<Job>(server, "msdb", kJob); }, jobKey);
  if (!all) return base::Fail(all.error());
  std::vector<std::string> out;
  for (const Job& j : (*all)->rows)
    if (base::CollationEqual(j.Owner, login, server.Collation)) out.push_back(j.Name);
  return out;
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
