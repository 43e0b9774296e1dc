// The Agent job step handler: one step of an existing job, identified by
// the job's name and the step number. Attributes are literals. The command
// is compared in its normal form (fixCommand) without regard to case. Texts
// are written as Unicode literals so that characters outside the server's
// code page survive and the step compares equal on the next run.

#include <map>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/step.h"
#include "ormo/quote.h"
#include "pkg/hclx/printable.h"
#include "vorn/handlers/handler_contract.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handlers.h"
#include "vorn/handlers/job_text.h"

namespace tessaro::vorn {

namespace {

// ", @p=v" for every parameter.
std::string parmText(const JobParms& p) {
  std::string out;
  for (const auto& [name, value] : p.parms) out += base::Sprintf(", %s=%s", name, value);
  return out;
}

}  // namespace

// Compares each given attribute with the step it is given and records a parameter and a message
// for each difference. For a new step the caller passes a blank step, so nearly every given
// attribute is recorded. Reading stops with out.err on a missing step name, a failed quote, or a
// bad bool or integer.
JobParms jobStepParms(const ormo::agent::JobStep& step, const ResourceBlock& rb) {
  JobParms out;
  auto texts = rb.GetMapOfStrings();
  auto text = [&](const char* name) -> const std::string* {
    auto it = texts.find(name);
    return it == texts.end() ? nullptr : &it->second;
  };
  // The step attribute is the step's name and is required; the step is identified by its number,
  // so this name is compared like any other field.
  const std::string* name = text("step");
  if (!name) {
    out.err = base::New("missing 'step' attribute");
    return out;
  }
  const std::string prefix = base::Sprintf("Job: '%s' Step: %d  ", step.Job, step.ID);
  auto differ = [&](std::string parm, std::string value, std::string message) {
    out.parms.emplace_back(std::move(parm), std::move(value));
    out.messages.push_back(prefix + message);
  };
  // A Unicode literal (every parameter is nvarchar or sysname); the first
  // failure sticks.
  auto quote = [&](std::string_view v) {
    auto q = ormo::QuoteUnicode(v);
    if (!q) {
      // Returning an empty literal keeps the comparison going; the first error is kept and checked
      // at the guard further down, before any parameters are used.
      if (!out.err) out.err = q.error();
      return std::string();
    }
    return *q;
  };
  // Name, database, subsystem and command are all compared without regard to case.
  auto same = [](std::string_view a, std::string_view b) { return base::EqualFold(a, b); };

  if (!same(*name, step.Name))
    differ("@step_name", quote(*name), base::Sprintf("Name is '%s'; should be '%s'", step.Name, *name));
  if (const std::string* db = text("database"); db && !same(*db, step.Database))
    differ("@database_name", quote(*db), base::Sprintf("Database is '%s'; should be '%s'", step.Database, *db));
  if (const std::string* sub = text("subsystem"); sub && !same(*sub, step.Subsystem))
    differ("@subsystem ", quote(*sub), base::Sprintf("Subsystem is '%s'; should be '%s'", step.Subsystem, *sub));
  if (const std::string* w = text("on_success")) {
    auto action = ormo::agent::ParseStepAction(*w);
    // The actions are compared as parsed values, and SQLParameter supplies the text written to the
    // procedure.
    if (action != step.SuccessAction)
      differ("@on_success_action", action.SQLParameter(),
             base::Sprintf("Success Action is %d; should be '%s'", step.SuccessAction.value, action.String()));
  }
  if (const std::string* w = text("on_failure")) {
    auto action = ormo::agent::ParseStepAction(*w);
    if (action != step.FailureAction)
      differ("@on_fail_action", action.SQLParameter(),
             base::Sprintf("Failure Action is %d; should be '%s'", step.FailureAction.value, action.String()));
  }
  if (const std::string* c = text("command")) {
    // The command is normalized before it is compared and before it is written, so the stored text
    // matches on the next run.
    std::string cmd = fixCommand(*c);
    if (!same(cmd, step.Command))
      differ("@command", quote(cmd),
             base::Sprintf("Command is '%s'; should be '%s'", hclx::PrintableString(step.Command, 14),
                           hclx::PrintableString(cmd, 14)));
  }
  // Quoting failures end the read here, before the boolean and integer attributes are read.
  if (out.err) return out;
  if (rb.Exists("capture_output")) {
    auto capture = rb.GetBool("capture_output");
    if (!capture) {
      out.err = base::Wrap("rb.getbool", capture.error());
      return out;
    }
    // capture_output maps to flags 12 when true and 0 when false; any other stored flags value
    // counts as different and is overwritten.
    std::int64_t flags = *capture ? 12 : 0;
    if (flags != step.Flags)
      differ("@flags", std::to_string(flags), base::Sprintf("Flags is '%d'; should be '%d'", step.Flags, flags));
  }
  struct IntRow {
    const char* attr;
    const char* parm;
    std::int64_t actual;
    const char* message;
  };
  // The two retry attributes share one read, compare and record path, driven by this table.
  for (const IntRow& row : {IntRow{"retry_attempts", "@retry_attempts", step.RetryAttempts, "Retries is %d; should be %d"},
                            IntRow{"retry_interval", "@retry_interval", step.RetryInterval,
                                   "Retry Interval is %d; should be %d"}}) {
    if (!rb.Exists(row.attr)) continue;
    auto v = rb.GetInt(row.attr);
    if (!v) {
      out.err = base::Wrap(row.attr, v.error());
      return out;
    }
    // Given retry_attempts 3 against an actual 0, this records ("@retry_attempts", "3") and
    // "Retries is 0; should be 3".
    if (*v != row.actual) differ(row.parm, std::to_string(*v), base::Sprintf(row.message, row.actual, *v));
  }
  return out;
}

ProcessResult processAgentJobStep(const ResourceBlock& rb, const ormo::Server& srv, bool apply) {
  HandlerRun run(srv, apply, "msdb");
  if (!srv.HasAgent()) return run.Done();
  if (base::Error err = RefuseOtherAttributes(rb, "agent_job_step")) return run.Fail(err);
  // The step number is required; a missing or unreadable step_id fails the resource.
  auto id = rb.GetInt("step_id");
  if (!id) return run.Fail(base::New("missing 'id' attribute"));
  auto texts = rb.GetMapOfStrings();
  auto job = texts.find("job");
  if (job == texts.end()) return run.Fail(base::New("missing 'job' attribute"));
  const std::string& J = job->second;
  auto quotedJob = ormo::QuoteUnicode(J);
  if (!quotedJob) return run.Fail(quotedJob.error());

  // The step is fetched by job name and step number together.
  auto [step, err] = ormo::agent::GetJobStep(srv, J, *id);
  if (err) return run.Fail(base::Wrap("agent.getjobstep", err));

  if (step.Exists && rb.Ensure == "absent") {
    run.Change(base::Sprintf("Job: '%s' Step: %d (%s) is present; should be ABSENT", J, *id, step.Name),
               base::Sprintf("sp_delete_jobstep @job_name=%s, @step_id=%d;", *quotedJob, *id), "drop-s.execute",
               Tone::Removal);
    return run.Done();
  }
  if (!step.Exists && rb.Ensure == "present") {
    // The blank step gets the number and job for the message prefix, so the add statement carries
    // every differing attribute.
    step.ID = *id;
    step.Job = J;
    run.Found(base::Sprintf("Job: '%s' Step: %d is absent; should be PRESENT", J, *id));
    JobParms p = jobStepParms(step, rb);
    if (p.err) return run.Fail(base::Wrap("jobstepparms", p.err));
    std::string stmt = base::Sprintf("EXEC sp_add_jobstep @job_name=%s, @step_id=%d", *quotedJob, *id) + parmText(p);
    // A failed add or a test pass stops here; otherwise the re-read step replaces the blank one,
    // and the block below compares it and updates anything the add left different.
    if (!run.Run(stmt, "add-s.execute") || !run.applying()) return run.Done();
    auto again = ormo::agent::GetJobStep(srv, J, *id);
    if (again.err) return run.Fail(again.err);
    if (!again.value.Exists) return run.Fail(base::Errorf("created job step doesn't exist: %s #%d", J, *id));
    step = std::move(again.value);
  }
  // This branch also runs right after a real create; messages are logged even when nothing needs
  // updating.
  if (step.Exists && rb.Ensure != "absent") {
    JobParms p = jobStepParms(step, rb);
    if (p.err) return run.Fail(base::Wrap("jobstepparms", p.err));
    for (const auto& m : p.messages) logMessage(srv.InstanceName, m);
    if (!p.parms.empty()) {
      run.result.Dirty = true;
      run.Run(base::Sprintf("sp_update_jobstep @job_name=%s, @step_id=%d", *quotedJob, *id) + parmText(p),
              "alter-s.execute");
    }
  }
  return run.Done();
}

}  // namespace tessaro::vorn
