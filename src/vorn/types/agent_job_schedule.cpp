// The Agent job schedule handler: the one schedule of an existing job.
// Attributes are literals. The start time may move forward by an offset
// that a hash of a name picks within the jitter, so that many servers do
// not all start the same job at the same second.

#include "vorn/types/agent_job_schedule.h"

#include <chrono>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/frequency.h"
#include "ormo/agent/schedule.h"
#include "ormo/quote.h"
#include "pkg/friendly/parseduration.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/kit/job_text.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/types/agent_job.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"
#include "vorn/plan/catalog_refusals.h"

namespace tessaro::vorn {

const AttributeList& agentJobScheduleAttributeRows() {
  using enum OtherAttributes;
  // The table is built once and reused. "job" is required; frequency must match exactly and is
  // sent as 1, 4 or 8, the codes readAgentJobSchedule tests for daily and weekly.
  static const AttributeList rows{
      "agent_job_schedule",
      {attrName("schedule"), attrName("job").Required(Need::Always, "missing 'job' attribute"), attrText("interval"),
       attrText("frequency")
           .OneOf({"once", "daily", "weekly"}, Letters::Exact, "unknown frequency: {value}; want {set,}")
           .Sends({1, 4, 8}),
       attrText("start_date"), attrText("end_date"), attrText("start_time"), attrText("end_time"), attrList("days"),
       attrText("jitter"), attrText("jitter_name")},
      Refused,
      {},
      {},
      {"schedule"}};
  return rows;
}

std::string defaultJitterName(const ormo::Server& srv) {
  // Example: Domain "CORP", ComputerName "DB1", InstanceOnly "SQL" give "CORP:DB1:SQL".
  return base::Sprintf("%s:%s:%s", srv.Domain, srv.ComputerName, srv.InstanceOnly);
}

base::Result<ormo::agent::Time> jitteredStart(ormo::agent::Time start, std::string_view name,
                                              std::chrono::nanoseconds jitter) {
  // Zero or negative jitter returns the start untouched, skipping calcJitter altogether.
  if (jitter <= std::chrono::nanoseconds(0)) return start;
  auto moved = start.Add(calcJitter(name, jitter));
  if (!moved) return base::Fail(base::Wrap("starttime.add", moved.error()));
  return *moved;
}

// Checks run in order: parse, a zero count is refused, then a seconds interval under 10. Example:
// "5s" parses to count 5 in seconds and fails the minimum; "15m" passes because its unit is not
// seconds.
base::Result<ormo::agent::Interval> ReadSubdayInterval(std::string_view text) {
  namespace agent = ormo::agent;
  auto parsed = agent::ParseInterval(text);
  if (!parsed) return base::Fail(base::Wrap("invalid interval", parsed.error()));
  if (base::Error e = RefuseZeroInterval(parsed->count)) return base::Fail(e);
  if (parsed->unit == agent::IntervalSeconds && parsed->count < 10)
    return base::Fail(base::New("minimum subday interval is 10 seconds"));
  return *parsed;
}

// Faults are gathered on the reader rather than returned early, so one block can report several
// bad attributes at once.
JobScheduleReading readAgentJobSchedule(const ResourceBlock& rb, const ParseContext& ctx) {
  namespace agent = ormo::agent;
  JobScheduleReading out;
  AttributeReader r(rb, ctx);
  auto fault = [&](std::string_view label, const base::Error& err) { r.Fault(base::Wrap(label, err)); };
  if (auto job = r.Text("job")) out.job = *job;
  if (auto name = r.ObjectName()) out.name = *name;
  if (auto t = r.Text("start_date")) {
    out.startDateGiven = true;
    if (auto d = agent::ParseDate(*t)) out.startDate = *d;
    else fault("invalid start date", d.error());
  }
  if (auto t = r.Text("end_date")) {
    if (auto d = agent::ParseDate(*t)) out.endDate = *d;
    else fault("invalid end date", d.error());
  }
  // Dates not given, or not parsed, are still at DateZero and DateMax when checked together here.
  if (base::Error e = CheckScheduleDates(out.startDate, out.endDate)) r.Fault(e);
  if (auto t = r.Text("jitter")) {
    // jitter_name is read only when jitter is given; otherwise it stays unset.
    out.jitterName = r.Text("jitter_name");
    if (auto d = friendly::ParseDuration(*t)) out.jitter = std::chrono::nanoseconds(*d);
    else fault("invalid jitter", d.error());
  }
  if (auto t = r.Text("start_time")) {
    if (auto parsed = agent::ParseTime(*t)) out.startTime = *parsed;
    else fault("invalid start time", parsed.error());
  } else if (r.Has("jitter") && !r.Has("start_time")) {
    // Jitter without start_time is a fault because there is no start time for the offset to move.
    r.Fault(base::New("jitter needs start_time: the offset moves the start time forward"));
  }
  if (auto t = r.Text("end_time")) {
    if (auto parsed = agent::ParseTime(*t)) out.endTime = *parsed;
    else fault("invalid end time", parsed.error());
  }
  // The weekday mask stays 0 unless days is given and parsed.
  std::int64_t days = 0;
  bool daysRefused = false;  // a refused day is the fault; no second one for weekly
  if (auto list = r.List("days")) {
    auto mask = agent::ParseDays(*list);
    if (mask.err) fault("agent.parsedays", mask.err);
    days = mask.value;
    daysRefused = bool(mask.err);
  } else {
    // A days attribute that was present but not read as a list counts as refused, so the weekly
    // check below does not add a second fault.
    daysRefused = r.Has("days");
  }
  if (auto type = r.Code("frequency")) {
    // Example: "daily" gives {4, 1, 0}; "weekly" with a parsed mask m gives {8, m, 1}; "once"
    // gives {1, 0, 0}.
    Frequency f{*type, 0, 0};
    if (*type == 4) f.interval = 1;
    if (*type == 8) {
      f.interval = days;
      f.recurrence = 1;
      if (days == 0 && !daysRefused) r.Fault(base::New("weekly jobs must set the 'days' attribute"));
    }
    out.frequency = f;
  }
  // Without interval, subday keeps the reading's default {1, 0}, which is still compared.
  if (auto t = r.Text("interval")) {
    if (auto sub = ReadSubdayInterval(*t)) out.subday = *sub;
    else r.Fault(sub.error());
  }
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

namespace {

// The schedule's differences from its reading.
JobParms jobScheduleParms(const ormo::Server& srv, const ormo::agent::JobSchedule& sched,
                          const JobScheduleReading& want) {
  JobParms out;
  // Without start_time the desired start time is 0, and it is still compared below, so an unset
  // start time converges to 0.
  ormo::agent::Time start_time{0};
  if (want.startTime) {
    // The jitter name is the resource's when given, otherwise the server's default; the moved time
    // replaces the start time in every comparison.
    auto moved = jitteredStart(*want.startTime, want.jitterName.value_or(defaultJitterName(srv)), want.jitter);
    if (!moved) {
      out.err = moved.error();
      return out;
    }
    start_time = *moved;
  }
  const std::string prefix = base::Sprintf("Job: '%s' Schedule: '%s'  ", sched.Job, sched.Name);
  // A parameter and its message are added only on a difference; the desired value is sent as
  // decimal text, and the message gets the actual value first, then the desired one.
  auto compare = [&](const char* parm, const char* message, std::int64_t actual, std::int64_t desired) {
    if (actual == desired) return;
    out.parms.emplace_back(parm, std::to_string(desired));
    out.messages.push_back(prefix + base::Sprintf(message, actual, desired));
  };
  // A start date the server replaced, or one that makes no difference to
  // the schedule's type, is no difference.
  std::int64_t type = want.frequency ? want.frequency->type : sched.FreqType;
  if (!ormo::agent::TodaysOnce(type, want.startDateGiven) &&
      !ormo::agent::SameStartDate(type, want.startDate, sched.StartDate, sched.Written))
    compare("@active_start_date", "Start Date is %d; should be %d", sched.StartDate.value, want.startDate.value);
  // End date, both times and the subday columns are always compared, using the reading's defaults
  // (DateMax, 235959, {1, 0}) when the resource leaves them out.
  compare("@active_end_date", "End Date is %d; should be %d", sched.EndDate.value, want.endDate.value);
  compare("@active_start_time", "Start Time is %d; should be %d", sched.StartTime.value, start_time.value);
  compare("@active_end_time", "End Time is %d; should be %d", sched.EndTime.value, want.endTime.value);
  // Frequency columns are compared only when the resource gives a frequency.
  if (const auto& f = want.frequency) {
    compare("@freq_type", "Frequency Type is %d; should be %d", sched.FreqType, f->type);
    compare("@freq_interval", "Frequency Interval is %d; should be %d", sched.FreqInterval, f->interval);
    compare("@freq_recurrence_factor", "Recurrence Factor is %d; should be %d", sched.FreqRecurrenceFactor,
            f->recurrence);
  }
  compare("@freq_subday_type", "Subday Frequency Type is %d; should be %d", sched.FreqSubdayType, want.subday.unit);
  compare("@freq_subday_interval", "Subday Interval is %d; should be %d", sched.FreqSubdayInterval,
          want.subday.count);
  return out;
}

}  // namespace

// One schedule per job is looked up by job name. Drop when present and ensure is absent, add when
// missing and ensure is present, otherwise update in place; a schedule shared with other jobs is
// replaced by one of the job's own instead of changed.
ProcessResult processAgentJobSchedule(const JobScheduleReading& want, const HandlerTarget& t) {
  namespace agent = ormo::agent;
  const ormo::Server& srv = t.srv;
  HandlerRun run(srv, t.apply, "msdb");
  if (!srv.HasAgent()) return run.Done();
  if (base::Error err = want.First()) return run.Fail(err);
  const std::string& J = want.job;
  const std::string& name = want.name;
  auto quotedJob = ormo::QuoteUnicode(J);
  if (!quotedJob) return run.Fail(quotedJob.error());

  auto [sched, err] = agent::GetJobSchedule(srv, J);
  if (err) return run.Fail(base::Wrap("agent.getjobschedule", err));

  if (sched.Exists && want.ensure == "absent") {
    run.Change(
        base::Sprintf("Job: '%s' Schedule: '%s' (%d) is present; should be ABSENT", J, sched.Name, sched.ID),
        base::Sprintf("sp_detach_schedule @job_name=%s, @schedule_id=%d, @delete_unused_schedule=1;", *quotedJob,
                      sched.ID),
        "drop-s.execute", Tone::Removal);
    return run.Done();
  }
  // The statement that adds the job a schedule of its own, as want has it.
  auto added = [&]() -> base::Result<std::string> {
    // The fresh schedule supplies the new-schedule defaults, so only values that differ from those
    // defaults become parameters of the add statement.
    agent::JobSchedule fresh = agent::NewJobSchedule(&srv);
    fresh.Job = J;
    auto quotedName = ormo::QuoteUnicode(name);
    if (!quotedName) return base::Fail(quotedName.error());
    JobParms p = jobScheduleParms(srv, fresh, want);
    if (p.err) return base::Fail(base::Wrap("jobscheduleparms", p.err));
    std::string stmt = base::Sprintf("EXEC sp_add_jobschedule @job_name=%s, @name=%s", *quotedJob, *quotedName);
    // A new schedule's start date defaults to today on the server, not to
    // the starting value it is compared with: always write it, but for a
    // once schedule without one, which starts on that today.
    bool hasStart = ormo::agent::TodaysOnce(want.frequency ? want.frequency->type : 0, want.startDateGiven);
    // If the parameters already carry @active_start_date, no second one is written; otherwise the
    // fresh schedule's start date is added.
    for (const auto& [parm, value] : p.parms) hasStart = hasStart || parm == "@active_start_date";
    if (!hasStart) stmt += base::Sprintf(", @active_start_date=%d", fresh.StartDate.value);
    for (const auto& [parm, value] : p.parms) stmt += base::Sprintf(", %s=%s", parm, value);
    return stmt;
  };
  if (!sched.Exists && want.ensure == "present") {
    run.Found(base::Sprintf("Job: '%s' Schedule: '%s' is absent; should be PRESENT", J, name));
    auto stmt = added();
    if (!stmt) return run.Fail(stmt.error());
    // In a test pass, or after a failed run, nothing is read back. When applying, the reread only
    // confirms that the schedule exists.
    if (!run.Run(*stmt, "add-s.execute") || !run.applying()) return run.Done();
    auto again = agent::GetJobSchedule(srv, J);
    if (again.err) return run.Fail(again.err);
    if (!again.value.Exists) return run.Fail(base::Errorf("created schedule doesn't exist: %s", J));
    return run.Done();
  }
  if (sched.Exists) {
    std::string stmt = base::Sprintf("sp_update_schedule @schedule_id=%d", sched.ID);
    // Names are compared under the server's collation, so on a case-insensitive collation a change
    // of letter case alone is no rename.
    bool renamed = !base::CollationEqual(sched.Name, name, srv.Collation);
    if (renamed) {
      auto quoted = ormo::QuoteUnicode(name);
      if (!quoted) return run.Fail(quoted.error());
      stmt += base::Sprintf(", @new_name=%s", *quoted);
      logMessage(srv.InstanceName, base::Sprintf("Job: '%s' Schedule: '%s' Name should be '%s'", J, sched.Name, name));
    }
    JobParms p = jobScheduleParms(srv, sched, want);
    if (p.err) return run.Fail(base::Wrap("jobscheduleparms", p.err));
    for (const auto& [parm, value] : p.parms) stmt += base::Sprintf(", %s=%s", parm, value);
    for (const auto& m : p.messages) logMessage(srv.InstanceName, m);
    // With the same name and no differing parameter, nothing runs.
    if (!renamed && p.parms.empty()) return run.Done();
    // The result is marked dirty before any statement is chosen, whether or not apply is on.
    run.result.Dirty = true;
    // sp_update_schedule changes the schedule for every job it is
    // attached to: one the job shares is detached from it (the others
    // keep it) and the job is given its own.
    auto jobs = agent::ScheduleJobCount(srv, J, sched.ID);
    if (!jobs) return run.Fail(base::Wrap("agent.schedulejobcount", jobs.error()));
    if (*jobs > 1) {
      logMessage(srv.InstanceName, base::Sprintf("Job: '%s' Schedule: '%s' (%d) is shared with %d other job%s: it "
                                                 "gets a schedule of its own",
                                                 J, sched.Name, sched.ID, *jobs - 1, *jobs == 2 ? "" : "s"));
      // The add statement is built before the detach, so a quoting or parameter error fails before
      // anything is detached. It also carries the resource's name, so a rename takes effect on the
      // new schedule.
      auto add = added();
      if (!add) return run.Fail(add.error());
      // If the detach fails, the add is not run.
      if (!run.Run(base::Sprintf("sp_detach_schedule @job_name=%s, @schedule_id=%d, @delete_unused_schedule=1;",
                                 *quotedJob, sched.ID),
                   "drop-s.execute"))
        return run.Done();
      run.Run(*add, "add-s.execute");
      return run.Done();
    }
    // A schedule only this job uses is updated in place with the rename and the differing columns.
    run.Run(stmt, "alter-s.execute");
  }
  return run.Done();
}

TypeDescription agentJobScheduleType() {
  // The key is the job name under "/agent/job/", ending in "/schedule"; example: job "Nightly"
  // gives "/agent/job/Nightly/schedule", so a job has at most one schedule resource.
  TypeDescription d = Describe<JobScheduleReading, readAgentJobSchedule, processAgentJobSchedule>(
      "agent_job_schedule",
      [](const ResourceBlock& rb, const ParseContext& ctx) -> base::Result<std::string> {
        auto job = RequiredText(rb, ctx, agentJobScheduleAttributeRows(), "job");
        if (!job) return job;
        return base::Sprintf("/agent/job/%s/schedule", *job);
      },
      agentJobScheduleAttributeRows);
  d.references = {{"job", ObjectKind::Job,
                   [](const ResourceReading& r) { return NamesOf(As<JobScheduleReading>(r).job); }, nullptr, true}};
  // sp_delete_job takes the job's schedule attachments with it.
  d.within = [](const ResourceReading& r) {
    // The schedule is declared to lie within its job's Job object.
    return std::vector<ServerObject>{{ObjectKind::Job, As<JobScheduleReading>(r).job}};
  };
  return d;
}

}  // namespace tessaro::vorn
