// The Agent job step handler: one step of an existing job, identified by
// the job's name and the step number. Attributes are literals. The command
// is compared in its normal form (fixCommand) without regard to case. Texts
// are written as Unicode literals so that characters outside the server's
// code page survive and the step compares equal on the next run.

#include "vorn/types/agent_job_step.h"

#include <map>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/step.h"
#include "ormo/quote.h"
#include "pkg/hclx/printable.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/kit/job_text.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/plan/plan.h"

namespace tessaro::vorn {

namespace {

// A step action: exactly one of three words, sent as the Agent numbers the
// action (quit with success 1, quit with failure 2, next step 3).
AttributeSpec attrStepAction(std::string_view name) {
  return attrText(name).OneOf({"next", "failure", "success"}).Sends({3, 2, 1});
}

// ", @p=v" for every parameter.
std::string parmText(const JobParms& p) {
  std::string out;
  for (const auto& [name, value] : p.parms) out += base::Sprintf(", %s=%s", name, value);
  return out;
}

}  // namespace

const AttributeList& agentJobStepAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "agent_job_step",
      {attrName("step").Required(Need::UnlessAbsent, "missing 'step' attribute"),
       attrName("job").Required(Need::Always, "missing 'job' attribute"), attrName("database"),
       attrNumber("step_id")
           .Required(Need::Always, "missing 'id' attribute")
           .Between(1, kMaxRows, "{attr} must be {least} or more: {value}"),
       attrText("command"), attrBool("capture_output"), attrStepAction("on_success"), attrStepAction("on_failure"),
       // The subsystems any version of SQL Server Agent names.
       attrText("subsystem")
           .OneOf({"TSQL", "CmdExec", "PowerShell", "SSIS", "ActiveScripting", "Snapshot", "LogReader", "Distribution",
                   "Merge", "QueueReader", "ANALYSISQUERY", "ANALYSISCOMMAND"},
                  Letters::AnyCase),
       attrNumber("retry_interval")
           .Between(0, 9999, "The specified '@{attr}' is invalid (valid values are: {least}..{most})."),
       attrNumber("retry_attempts")
           .Between(0, 9999, "The specified '@{attr}' is invalid (valid values are: {least}..{most}).")},
      Refused};
  return rows;
}

JobStepReading readAgentJobStep(const ResourceBlock& rb, const ParseContext& ctx) {
  JobStepReading out;
  AttributeReader r(rb, ctx);
  out.id = r.Number("step_id").value_or(0);
  out.job = r.Text("job").value_or("");
  out.name = r.Text("step");
  out.database = r.Text("database");
  out.subsystem = r.Text("subsystem");
  if (auto action = r.Code("on_success")) out.onSuccess = ormo::agent::StepAction{*action};
  if (auto action = r.Code("on_failure")) out.onFailure = ormo::agent::StepAction{*action};
  if (auto command = r.Text("command")) out.command = fixCommand(*command);
  out.captureOutput = r.Bool("capture_output");
  out.retryAttempts = r.Number("retry_attempts");
  out.retryInterval = r.Number("retry_interval");
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

JobParms jobStepParms(const ormo::Server& srv, const ormo::agent::JobStep& step, const JobStepReading& want) {
  JobParms out;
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
      if (!out.err) out.err = q.error();
      return std::string();
    }
    return *q;
  };
  auto same = [](std::string_view a, std::string_view b) { return base::EqualFold(a, b); };
  auto sameName = [&](std::string_view a, std::string_view b) { return base::CollationEqual(a, b, srv.Collation); };

  const std::string name = want.name.value_or("");
  if (!sameName(name, step.Name))
    differ("@step_name", quote(name), base::Sprintf("Name is '%s'; should be '%s'", step.Name, name));
  if (const auto& db = want.database; db && !sameName(*db, step.Database))
    differ("@database_name", quote(*db), base::Sprintf("Database is '%s'; should be '%s'", step.Database, *db));
  if (const auto& sub = want.subsystem; sub && !same(*sub, step.Subsystem))
    differ("@subsystem ", quote(*sub), base::Sprintf("Subsystem is '%s'; should be '%s'", step.Subsystem, *sub));
  if (const auto& action = want.onSuccess; action && *action != step.SuccessAction)
    differ("@on_success_action", action->SQLParameter(),
           base::Sprintf("Success Action is %d; should be '%s'", step.SuccessAction.value, action->String()));
  if (const auto& action = want.onFailure; action && *action != step.FailureAction)
    differ("@on_fail_action", action->SQLParameter(),
           base::Sprintf("Failure Action is %d; should be '%s'", step.FailureAction.value, action->String()));
  if (const auto& cmd = want.command; cmd && !same(*cmd, step.Command))
    differ("@command", quote(*cmd),
           base::Sprintf("Command is '%s'; should be '%s'", hclx::PrintableString(step.Command, 14),
                         hclx::PrintableString(*cmd, 14)) +
               hclx::FirstDifference(step.Command, *cmd, 14));
  if (out.err) return out;
  if (want.captureOutput) {
    std::int64_t flags = *want.captureOutput ? 12 : 0;
    if (flags != step.Flags)
      differ("@flags", std::to_string(flags), base::Sprintf("Flags is '%d'; should be '%d'", step.Flags, flags));
  }
  if (const auto& v = want.retryAttempts; v && *v != step.RetryAttempts)
    differ("@retry_attempts", std::to_string(*v), base::Sprintf("Retries is %d; should be %d", step.RetryAttempts, *v));
  if (const auto& v = want.retryInterval; v && *v != step.RetryInterval)
    differ("@retry_interval", std::to_string(*v),
           base::Sprintf("Retry Interval is %d; should be %d", step.RetryInterval, *v));
  return out;
}

ProcessResult processAgentJobStep(const JobStepReading& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  HandlerRun run(srv, t.apply, "msdb");
  if (!srv.HasAgent()) return run.Done();
  if (base::Error err = want.First()) return run.Fail(err);
  const std::string& J = want.job;
  const std::int64_t* id = &want.id;
  auto quotedJob = ormo::QuoteUnicode(J);
  if (!quotedJob) return run.Fail(quotedJob.error());

  // In test the catalog is as it was before the run: the step met is the
  // one the plan says the earlier removals of the run move to this id.
  // In apply the server is read as the earlier statements left it.
  std::int64_t readAt = *id;
  if (!t.apply && t.plan != nullptr)
    if (auto met = t.plan->StepMet()) readAt = *met;
  ormo::agent::JobStep step;
  if (readAt > 0) {
    auto [found, err] = ormo::agent::GetJobStep(srv, J, readAt);
    if (err) return run.Fail(base::Wrap("agent.getjobstep", err));
    step = std::move(found);
    step.ID = *id;
  }
  // An absent step that names its step is that step: one of another name
  // at its id is not it.
  if (step.Exists && want.ensure == "absent" && want.name &&
      !base::CollationEqual(*want.name, step.Name, srv.Collation))
    return run.Done();

  if (step.Exists && want.ensure == "absent") {
    run.Change(base::Sprintf("Job: '%s' Step: %d (%s) is present; should be ABSENT", J, *id, step.Name),
               base::Sprintf("sp_delete_jobstep @job_name=%s, @step_id=%d;", *quotedJob, *id), "drop-s.execute",
               Tone::Removal);
    return run.Done();
  }
  if (!step.Exists && want.ensure == "present") {
    step.ID = *id;
    step.Job = J;
    run.Found(base::Sprintf("Job: '%s' Step: %d is absent; should be PRESENT", J, *id));
    JobParms p = jobStepParms(srv, step, want);
    if (p.err) return run.Fail(base::Wrap("jobstepparms", p.err));
    std::string stmt = base::Sprintf("EXEC sp_add_jobstep @job_name=%s, @step_id=%d", *quotedJob, *id) + parmText(p);
    if (!run.Run(stmt, "add-s.execute") || !run.applying()) return run.Done();
    auto again = ormo::agent::GetJobStep(srv, J, *id);
    if (again.err) return run.Fail(again.err);
    if (!again.value.Exists) return run.Fail(base::Errorf("created job step doesn't exist: %s #%d", J, *id));
    step = std::move(again.value);
  }
  if (step.Exists && want.ensure != "absent") {
    JobParms p = jobStepParms(srv, step, want);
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

namespace {

// "/agent/job/<job>/step/<step_id>": a step is known by its job and its id.
base::Result<std::string> stepKey(const ResourceBlock& rb, const ParseContext& ctx) {
  const AttributeList& rows = agentJobStepAttributeRows();
  auto job = RequiredText(rb, ctx, rows, "job");
  if (!job) return job;
  if (!rb.Exists("step_id")) return base::Fail(base::New(std::string(rows.attribute("step_id").missing)));
  auto step = SaidBy(rb, ReadNumber(rb, LiteralContext(), "step_id"));
  if (!step) return base::Fail(step.error());
  return base::Sprintf("/agent/job/%s/step/%d", *job, *step);
}

}  // namespace

TypeDescription agentJobStepType() {
  TypeDescription d =
      Describe<JobStepReading, readAgentJobStep, processAgentJobStep>("agent_job_step", stepKey, agentJobStepAttributeRows);
  d.references = {{"job", ObjectKind::Job, [](const ResourceReading& r) { return NamesOf(As<JobStepReading>(r).job); },
                   nullptr, true},
                  {"database", ObjectKind::Database,
                   [](const ResourceReading& r) { return NamesOf(As<JobStepReading>(r).database); }}};
  d.creates = [](const ResourceReading& r) {
    const auto& step = As<JobStepReading>(r);
    if (step.job.empty() || step.id < 1) return std::vector<ServerObject>{};
    return std::vector<ServerObject>{{ObjectKind::JobStep, std::to_string(step.id), step.job}};
  };
  // sp_delete_job takes the job's steps with it.
  d.within = [](const ResourceReading& r) {
    return std::vector<ServerObject>{{ObjectKind::Job, As<JobStepReading>(r).job}};
  };
  return d;
}

}  // namespace tessaro::vorn
