#include "ormo/agent/step.h"

#include "base/format.h"
#include "ormo/agent/joblist.h"
#include "ormo/agent/msdb.h"
#include "ormo/agent/queries.h"
#include "ormo/lake/scan.h"
#include "ormo/quote.h"
#include "ormo/server.h"

namespace tessaro::ormo::agent {

JobStep NewJobStep(const Server* server) {
  JobStep s;
  s.Database = "master";
  s.Subsystem = "TSQL";
  s.SuccessAction = ActionNext;
  s.FailureAction = ActionQuitFailure;
  s.server = server;
  return s;
}

base::Result<std::string> JobStep::MakeAddStatement() const {
  std::string out = "dbo.sp_add_jobstep";
  base::Error err;
  // Appends the text parameter as a Unicode literal: every text parameter
  // of the procedure is nvarchar or sysname, and a plain literal would lose
  // the characters outside the server's code page. The first failure sticks.
  auto text = [&](const char* format, const std::string& value) {
    auto quoted = QuoteUnicode(value);
    if (!quoted) {
      if (!err) err = quoted.error();
      return;
    }
    out += base::Sprintf(format, *quoted);
  };
  text(" @job_name=%s", Job);
  text(", @step_name=%s", Name);
  out += base::Sprintf(", @step_id=%d", ID);
  out += base::Sprintf(", @on_success_action=%d", SuccessAction.value);
  if (FailureAction.value != 0) out += base::Sprintf(", @on_fail_action=%d", FailureAction.value);
  text(", @subsystem=%s", Subsystem);
  if (!Database.empty()) text(", @database_name=%s", Database);
  if (!Proxy.empty()) text(", @proxy_name=%s", Proxy);
  if (Flags != 0) out += base::Sprintf(", @flags=%d", Flags);
  if (RetryAttempts != 0) out += base::Sprintf(", @retry_attempts=%d", RetryAttempts);
  if (RetryInterval != 0) out += base::Sprintf(", @retry_interval=%d", RetryInterval);
  if (!Command.empty()) text(",\r\n    @command=%s", Command);
  if (err) return base::Fail(base::Wrap("makeaddstatement", err));
  return out;
}

void JobStep::Columns(lake::Fields& f) {
  f.Add("step_name", Name);
  f.Add("step_id", ID);
  f.Add("job_name", Job);
  f.Add("subsystem", Subsystem);
  f.Add("command", Command);
  f.Add("proxy_name", Proxy);
  f.Add("database_name", Database);
  f.Add("flags", Flags);
  f.Add("on_success_action", SuccessAction.value);
  f.Add("on_fail_action", FailureAction.value);
  f.Add("retry_attempts", RetryAttempts);
  f.Add("retry_interval", RetryInterval);
}

base::WithError<JobStep> GetJobStep(const Server& server, std::string_view job, std::int64_t step_id) {
  JobStep step;
  step.server = &server;
  if (job.empty() || step_id == 0) return {step, base::New("job name and step name are required")};
  if (server.AzureDB()) return {step, base::New("job steps aren't supported on Azure SQLDatabase")};
  // The job's steps come from the snapshot of every job's; asked by name,
  // only the one step is read.
  JobList<JobStep> list;
  auto got = GetJobList<JobStep>(
      server, "job_steps", job, std::string(queries::kSteps) + queries::kStepOrder, list,
      [&](JobList<JobStep>& l) -> base::Result<bool> {
        JobStep one = step;
        auto read = GetOneFromMsdb(server, one,
                                   std::string(queries::kSteps) + queries::kOfJob + "\nAND js.step_id = @p2",
                                   {std::string(job), step_id});
        // A failed read may have filled part of the step: it comes back.
        if (!read || *read) l.Rows.push_back(std::move(one));
        return read;
      });
  if (!got) return {list.Rows.empty() ? step : list.Rows.front(), got.error()};
  for (JobStep& s : list.Rows) {
    if (s.ID != step_id) continue;
    s.server = &server;
    s.Exists = true;
    return {s, {}};
  }
  return {step, {}};
}

}  // namespace tessaro::ormo::agent
