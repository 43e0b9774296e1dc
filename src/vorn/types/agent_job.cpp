// The Agent job handler: one job's header (presence, owner, e-mail notify
// level and operator, enabled). Steps and schedules are resources of their
// own. A new job and its target server are created in one transaction, so
// a failure of the second leaves no job that would never run.

#include "vorn/types/agent_job.h"

#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/job.h"
#include "vorn/kit/agent_text.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/kit/handler_transaction.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"

namespace tessaro::vorn {

const AttributeList& agentJobAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{"agent_job",
                                  {attrName("job"), attrBool("enabled"), attrName("owner"),
                                   attrText("notify_on")
                                       .OneOf({"never", "success", "failure", "completion"}, Letters::AnyCase,
                                              "invalid notify level: {lower}; want {set}"),
                                   attrName("operator")},
                                  Refused,
                                  {},
                                  {},
                                  {"job"}};
  return rows;
}

AgentJobReading readAgentJob(const ResourceBlock& rb, const ParseContext& ctx) {
  AgentJobReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.ObjectName()) out.name = *name;
  // The name check is skipped when ensure is "absent", so a resource can still remove a job whose
  // name RefuseAgentName would reject for creation.
  if (base::Error e = RefuseAgentName("@job_name", out.name); e && rb.Ensure != "absent") r.Fault(e);
  out.owner = r.Text("owner");
  if (auto level = r.Code("notify_on")) out.notify = ormo::agent::Level{*level};
  out.op = r.Text("operator");
  out.enabled = r.Bool("enabled");
  // Attributes not read above are taken here, before Finish completes out with the faults the
  // reader gathered.
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

JobParms jobParms(const ormo::Server& srv, const ormo::agent::Job& job, const AgentJobReading& want) {
  JobParms out;
  const std::string& name = want.name;
  auto add = [&](std::string parm, std::string value, std::string message) {
    out.parms.emplace_back(std::move(parm), std::move(value));
    out.messages.push_back(std::move(message));
  };
  // Quoting failures are left in q.Err and copied to out.err at the end, so callers must check err
  // before using parms.
  agenttext::Quoter q;
  if (want.owner && !base::CollationEqual(*want.owner, job.Owner, srv.Collation))
    add("@owner_login_name", q(*want.owner),
        base::Sprintf("Job: '%s' Owner is '%s'; should be '%s'", name, job.Owner, *want.owner));
  if (want.notify && *want.notify != job.Notify)
    add("@notify_level_email", want.notify->SQLParameter(),
        base::Sprintf("Job: '%s' Notify On is '%s'; should be '%s'", name, job.Notify.String(), want.notify->String()));
  if (want.op && !base::CollationEqual(*want.op, job.Operator, srv.Collation))
    add("@notify_email_operator_name", q(*want.op),
        base::Sprintf("Job: '%s' Operator is '%s'; should be '%s'", name, job.Operator, *want.op));
  // Enabled is sent as the literal 1 or 0, and the message prints both sides as numbers.
  if (want.enabled && *want.enabled != job.Enabled)
    add("@enabled", *want.enabled ? "1" : "0",
        base::Sprintf("Job: '%s' Enabled is '%d'; should be '%d'", name, job.Enabled ? 1 : 0, *want.enabled ? 1 : 0));
  out.err = q.Err;
  return out;
}

namespace {

// head followed by ", name=value" for each parameter.
std::string withParms(std::string head, const std::vector<std::pair<std::string, std::string>>& parms) {
  // Example: head "sp_update_job @job_name=N'x'" with {("@enabled","0")} gives "sp_update_job
  // @job_name=N'x', @enabled=0".
  for (const auto& [name, value] : parms) head += ", " + name + "=" + value;
  return head;
}

// Exact, case-sensitive match on the parameter name, as jobParms spells it.
bool has(const JobParms& p, std::string_view name) {
  for (const auto& [n, v] : p.parms)
    if (n == name) return true;
  return false;
}

// Converges the header of an existing job.
ProcessResult update(HandlerRun& run, const ormo::Server& srv, const std::string& quoted, const ormo::agent::Job& job,
                     const AgentJobReading& want) {
  // Every difference is reported through Found; a statement runs only when at least one parameter
  // differs.
  JobParms p = jobParms(srv, job, want);
  if (p.err) return run.Fail(base::Wrap("jobparms", p.err));
  for (const auto& m : p.messages) run.Found(m);
  if (p.parms.empty()) return run.Done();
  run.Run(withParms("sp_update_job @job_name=" + quoted, p.parms), "alter-s.execute");
  return run.Done();
}

}  // namespace

// Decision order: no Agent means nothing to do; a reading error fails; then the job row picks
// delete (exists, absent), update (exists, present or alter), or create (missing, present). Every
// other combination, such as a missing job with "alter" or "absent", ends with no change.
ProcessResult processAgentJob(const AgentJobReading& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  const bool apply = t.apply;
  HandlerRun run(srv, apply, "msdb");
  if (!srv.HasAgent()) return run.Done();
  if (base::Error err = want.First()) return run.Fail(err);
  const std::string* name = &want.name;
  auto [job, err] = ormo::agent::GetJobRow(srv, *name);
  if (err) return run.Fail(err);
  auto quoted = ormo::QuoteUnicode(*name);
  if (!quoted) return run.Fail(quoted.error());

  if (job.Exists && want.ensure == "absent") {
    run.Change(base::Sprintf("Job: '%s' is present; should be ABSENT", *name),
               "sp_delete_job @delete_unused_schedule=1, @job_name=" + *quoted + ";", "drop-s.execute", Tone::Removal);
    return run.Done();
  }
  if (job.Exists && (want.ensure == "present" || want.ensure == "alter")) return update(run, srv, *quoted, job, want);
  if (job.Exists || want.ensure != "present") return run.Done();

  run.Found(base::Sprintf("Job: '%s' is absent; should be PRESENT", *name));
  // Compared against the row of the failed lookup, so every given field that differs from that
  // empty row becomes a creation parameter.
  JobParms p = jobParms(srv, job, want);
  if (p.err) return run.Fail(base::Wrap("jobparms", p.err));
  // With no owner given, the new job is owned by sa; the parameter goes first in the list.
  if (!has(p, "@owner_login_name")) p.parms.insert(p.parms.begin(), {"@owner_login_name", "N'sa'"});
  // A new job is enabled unless told otherwise, so a given enabled is
  // always written: what the test pass shows is what apply creates.
  if (!has(p, "@enabled") && want.enabled) p.parms.emplace_back("@enabled", "0");

  TransactionRun tx(run, srv, "msdb");
  // Each step runs only if the one before it succeeded; the first false ends the chain. In a test
  // pass (apply false) nothing was created, so there is nothing to read back.
  if (!tx.Begin("begin-s.execute") ||
      !tx.Run(withParms("EXEC sp_add_job @job_name=" + *quoted, p.parms), "add-job-s.execute") ||
      !tx.Run("EXEC sp_add_jobserver @job_name=" + *quoted + ", @server_name = N'(local)'",
              "add-job-server-s.execute") ||
      !tx.Commit("commit-s.execute") || !apply)
    return run.Done();

  // The created job is read again and converged by update, so any header value the server set
  // differently from the request is reported and corrected.
  auto [created, rerr] = ormo::agent::GetJobRow(srv, *name);
  if (rerr) return run.Fail(rerr);
  if (!created.Exists) return run.Fail(base::Errorf("created job doesn't exist: %s", *name));
  return update(run, srv, *quoted, created, want);
}

TypeDescription agentJobType() {
  // The key is the job name under "/agent/job/"; creates declares the Job object this resource
  // provides, and references tie operator and owner to objects of those kinds, the owner with a
  // server-style refusal message.
  TypeDescription d = Describe<AgentJobReading, readAgentJob, processAgentJob>(
      "agent_job", [](const ResourceBlock& rb, const ParseContext&) { return NamedKey(rb, "/agent/job/"); },
      agentJobAttributeRows);
  d.creates = [](const ResourceReading& r) {
    return std::vector<ServerObject>{{ObjectKind::Job, As<AgentJobReading>(r).name}};
  };
  d.references = {
      {"operator", ObjectKind::Operator, [](const ResourceReading& r) { return NamesOf(As<AgentJobReading>(r).op); }},
      {.attribute = "owner",
       .kind = ObjectKind::Login,
       .names = [](const ResourceReading& r) { return NamesOf(As<AgentJobReading>(r).owner); },
       .refusal = [](const ResourceReading&, const std::string& name) {
         return base::Sprintf("The specified @owner_login_name ('%s') does not exist.", name);
       }}};
  return d;
}

}  // namespace tessaro::vorn
