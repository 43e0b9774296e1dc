// The Agent job schedule handler: the one schedule of an existing job.
// Attributes are literals. The start time may move forward by an offset
// that a hash of a name picks within the jitter, so that many servers do
// not all start the same job at the same second.

#include <chrono>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/frequency.h"
#include "ormo/agent/schedule.h"
#include "ormo/quote.h"
#include "pkg/friendly/parseduration.h"
#include "vorn/handlers/handler_contract.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handlers.h"
#include "vorn/handlers/job_text.h"

namespace tessaro::vorn {

// Converges the single schedule of an existing Agent job: processAgentJobSchedule reads it from
// msdb, then drops it, creates it or updates it to match the resource. jobScheduleParms compares
// the literal attributes with the schedule it is given and returns one stored-procedure parameter
// and one message for each field that differs, or an error. The start time can be moved forward by
// jitteredStart, which adds an offset that calcJitter takes from a name and the jitter duration.
// The default name joins the server's domain, computer and instance, so each instance gets its own
// offset for the same job.
std::string defaultJitterName(const ormo::Server& srv) {
  return base::Sprintf("%s:%s:%s", srv.Domain, srv.ComputerName, srv.InstanceOnly);
}

base::Result<ormo::agent::Time> jitteredStart(ormo::agent::Time start, std::string_view name,
                                              std::chrono::nanoseconds jitter) {
  // A zero or negative jitter leaves the start time as written, so a resource without a jitter
  // attribute never moves it.
  if (jitter <= std::chrono::nanoseconds(0)) return start;
  auto moved = start.Add(calcJitter(name, jitter));
  // If Add fails, the caller gets the wrapped error in place of a start time, and the schedule
  // parameters are never built.
  if (!moved) return base::Fail(base::Wrap("starttime.add", moved.error()));
  return *moved;
}

JobParms jobScheduleParms(const ormo::Server& srv, const ormo::agent::JobSchedule& sched, const ResourceBlock& rb) {
  namespace agent = ormo::agent;
  JobParms out;
  auto texts = rb.GetMapOfStrings();
  auto text = [&](const char* name) -> const std::string* {
    auto it = texts.find(name);
    return it == texts.end() ? nullptr : &it->second;
  };
  auto fail = [&](base::Error err) {
    out.err = std::move(err);
    return out;
  };

  // These defaults are compared even when the attributes are absent, so an unset start or end date
  // still sets the schedule to the full date range.
  agent::Date start_date = agent::DateZero, end_date = agent::DateMax;
  if (const std::string* t = text("start_date")) {
    auto d = agent::ParseDate(*t);
    if (!d) return fail(base::Wrap("invalid start date", d.error()));
    start_date = *d;
  }
  if (const std::string* t = text("end_date")) {
    auto d = agent::ParseDate(*t);
    if (!d) return fail(base::Wrap("invalid end date", d.error()));
    end_date = *d;
  }
  std::string jitter_name;
  std::chrono::nanoseconds jitter{0};
  // The jitter name is only read when jitter is set; an explicit jitter_name lets several
  // instances share one offset.
  if (const std::string* t = text("jitter")) {
    const std::string* n = text("jitter_name");
    jitter_name = n ? *n : defaultJitterName(srv);
    auto d = friendly::ParseDuration(*t);
    if (!d) return fail(base::Wrap("invalid jitter", d.error()));
    jitter = std::chrono::nanoseconds(*d);
  }
  // Jitter is applied only inside this branch, so jitter without start_time leaves the start time
  // at 0.
  agent::Time start_time{0};
  if (const std::string* t = text("start_time")) {
    auto parsed = agent::ParseTime(*t);
    if (!parsed) return fail(base::Wrap("invalid start time", parsed.error()));
    auto moved = jitteredStart(*parsed, jitter_name, jitter);
    if (!moved) return fail(moved.error());
    start_time = *moved;
  }
  // When end_time is absent, 235959, read as HHMMSS (23:59:59), is the value compared against.
  agent::Time end_time{235959};
  if (const std::string* t = text("end_time")) {
    auto parsed = agent::ParseTime(*t);
    if (!parsed) return fail(base::Wrap("invalid end time", parsed.error()));
    end_time = *parsed;
  }
  std::int64_t days = 0;
  if (rb.Exists("days")) {
    // An empty ParseContext reads the days as literals; ParseDays turns the list into the mask
    // that weekly schedules use as their interval.
    auto list = rb.GetStringArrayContext(ParseContext{}, "days");
    if (!list) return fail(base::Wrap("jobscheduleparms", list.error()));
    auto mask = agent::ParseDays(*list);
    if (mask.err) return fail(base::Wrap("agent.parsedays", mask.err));
    days = mask.value;
  }
  const std::string* frequency = text("frequency");
  std::int64_t type = 0, interval = 0, recurrence = 0;
  if (frequency) {
    if (*frequency == "daily") {
      type = 4, interval = 1;
    } else if (*frequency == "weekly") {
      // A weekly schedule carries its days mask as the interval and repeats every week; with no
      // days the mask would be 0, so it is refused.
      type = 8, interval = days, recurrence = 1;
      if (days == 0) return fail(base::New("weekly jobs must set the 'days' attribute"));
    } else if (*frequency == "once") {
      type = 1;
    } else {
      return fail(base::Errorf("invalid frequency: '%s'; want: 'once' or 'daily'", *frequency));
    }
  }
  // The subday pair is always compared, so without an interval attribute an existing schedule is
  // reset to unit 1, count 0.
  agent::Interval sub{1, 0};
  if (const std::string* t = text("interval")) {
    auto parsed = agent::ParseInterval(*t);
    if (!parsed) return fail(base::Wrap("invalid interval", parsed.error()));
    // Seconds intervals below 10 are refused: a count of 5 fails and 10 passes; other units have
    // no minimum here.
    if (parsed->unit == agent::IntervalSeconds && parsed->count < 10)
      return fail(base::New("minimum subday interval is 10 seconds"));
    sub = *parsed;
  }

  const std::string prefix = base::Sprintf("Job: '%s' Schedule: '%s'  ", sched.Job, sched.Name);
  // Only a difference records anything: an actual freq_type of 0 against a desired 4 appends
  // ("@freq_type", "4") and the message "Frequency Type is 0; should be 4".
  auto compare = [&](const char* parm, const char* message, std::int64_t actual, std::int64_t desired) {
    if (actual == desired) return;
    out.parms.emplace_back(parm, std::to_string(desired));
    out.messages.push_back(prefix + base::Sprintf(message, actual, desired));
  };
  compare("@active_start_date", "Start Date is %d; should be %d", sched.StartDate.value, start_date.value);
  compare("@active_end_date", "End Date is %d; should be %d", sched.EndDate.value, end_date.value);
  compare("@active_start_time", "Start Time is %d; should be %d", sched.StartTime.value, start_time.value);
  compare("@active_end_time", "End Time is %d; should be %d", sched.EndTime.value, end_time.value);
  // The frequency fields are compared only when frequency is given, unlike the dates, times and
  // subday fields, which are always compared against their defaults.
  if (frequency) {
    compare("@freq_type", "Frequency Type is %d; should be %d", sched.FreqType, type);
    compare("@freq_interval", "Frequency Interval is %d; should be %d", sched.FreqInterval, interval);
    compare("@freq_recurrence_factor", "Recurrence Factor is %d; should be %d", sched.FreqRecurrenceFactor,
            recurrence);
  }
  compare("@freq_subday_type", "Subday Frequency Type is %d; should be %d", sched.FreqSubdayType, sub.unit);
  compare("@freq_subday_interval", "Subday Interval is %d; should be %d", sched.FreqSubdayInterval, sub.count);
  return out;
}

ProcessResult processAgentJobSchedule(const ResourceBlock& rb, const ormo::Server& srv, bool apply) {
  namespace agent = ormo::agent;
  // Every statement of this handler runs in msdb; a server without Agent is finished with no work.
  HandlerRun run(srv, apply, "msdb");
  if (!srv.HasAgent()) return run.Done();
  if (base::Error err = RefuseOtherAttributes(rb, "agent_job_schedule")) return run.Fail(err);
  auto texts = rb.GetMapOfStrings();
  auto job = texts.find("job");
  if (job == texts.end()) return run.Fail(base::New("missing 'job' attribute"));
  const std::string& J = job->second;
  auto name = rb.GetName({"schedule"});
  if (!name) return run.Fail(name.error());
  auto quotedJob = ormo::QuoteUnicode(J);
  if (!quotedJob) return run.Fail(quotedJob.error());

  // The schedule is looked up by job name alone, which is why a job is handled as having one
  // schedule.
  auto [sched, err] = agent::GetJobSchedule(srv, J);
  if (err) return run.Fail(base::Wrap("agent.getjobschedule", err));

  if (sched.Exists && rb.Ensure == "absent") {
    // Detaching with @delete_unused_schedule=1 also removes the schedule once no job uses it.
    run.Change(
        base::Sprintf("Job: '%s' Schedule: '%s' (%d) is present; should be ABSENT", J, sched.Name, sched.ID),
        base::Sprintf("sp_detach_schedule @job_name=%s, @schedule_id=%d, @delete_unused_schedule=1;", *quotedJob,
                      sched.ID),
        "drop-s.execute", Tone::Removal);
    return run.Done();
  }
  if (!sched.Exists && rb.Ensure == "present") {
    // The blank schedule gets the job name for the message prefix, so every desired value that
    // differs from its empty fields becomes an add parameter.
    sched.Job = J;
    run.Found(base::Sprintf("Job: '%s' Schedule: '%s' is absent; should be PRESENT", J, *name));
    auto quotedName = ormo::QuoteUnicode(*name);
    if (!quotedName) return run.Fail(quotedName.error());
    JobParms p = jobScheduleParms(srv, sched, rb);
    if (p.err) return run.Fail(base::Wrap("jobscheduleparms", p.err));
    std::string stmt = base::Sprintf("EXEC sp_add_jobschedule @job_name=%s, @name=%s", *quotedJob, *quotedName);
    // A new schedule's start date defaults to today on the server, not to
    // the starting value it is compared with: always write it.
    bool hasStart = false;
    // Any recorded start date is already among the parameters; otherwise the compared default is
    // added explicitly.
    for (const auto& [parm, value] : p.parms) hasStart = hasStart || parm == "@active_start_date";
    if (!hasStart) stmt += base::Sprintf(", @active_start_date=%d", sched.StartDate.value);
    for (const auto& [parm, value] : p.parms) stmt += base::Sprintf(", %s=%s", parm, value);
    // A failed add, or a test pass, stops here; after a real add the schedule is read again to
    // confirm it now exists.
    if (!run.Run(stmt, "add-s.execute") || !run.applying()) return run.Done();
    auto again = agent::GetJobSchedule(srv, J);
    if (again.err) return run.Fail(again.err);
    if (!again.value.Exists) return run.Fail(base::Errorf("created schedule doesn't exist: %s", J));
    return run.Done();
  }
  if (sched.Exists) {
    std::string stmt = base::Sprintf("sp_update_schedule @schedule_id=%d", sched.ID);
    // The name is compared case-insensitively, so a change of case alone is not a rename.
    bool renamed = !base::EqualFold(sched.Name, *name);
    if (renamed) {
      auto quoted = ormo::QuoteUnicode(*name);
      if (!quoted) return run.Fail(quoted.error());
      stmt += base::Sprintf(", @new_name=%s", *quoted);
      logMessage(srv.InstanceName, base::Sprintf("Job: '%s' Schedule: '%s' Name should be '%s'", J, sched.Name, *name));
    }
    JobParms p = jobScheduleParms(srv, sched, rb);
    if (p.err) return run.Fail(base::Wrap("jobscheduleparms", p.err));
    for (const auto& [parm, value] : p.parms) stmt += base::Sprintf(", %s=%s", parm, value);
    for (const auto& m : p.messages) logMessage(srv.InstanceName, m);
    // The update runs, and the result is marked dirty, only for a rename or at least one differing
    // parameter.
    if (renamed || !p.parms.empty()) {
      run.result.Dirty = true;
      run.Run(stmt, "alter-s.execute");
    }
  }
  return run.Done();
}

}  // namespace tessaro::vorn
