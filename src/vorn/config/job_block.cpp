// The job block: decoding, the one resource it parses into, the
// desired job it builds, and its all-or-nothing processing.

#include "vorn/config/job_block.h"

#include <map>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/decode.h"
#include "ormo/quote.h"
#include "pkg/hclx/printable.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/config/block_rows.h"
#include "vorn/kit/attribute_lists.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_contract.h"
#include "vorn/kit/handler_transaction.h"
#include "vorn/kit/job_text.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/types/agent_job.h"
#include "vorn/types/agent_job_schedule.h"
#include "vorn/types/agent_job_step.h"
#include "vorn/types/job_block_type.h"

namespace tessaro::vorn {
namespace {

using hcl::BlockOccurs;

// Every part's name: the name attribute, the label when it is missing.
const AttributeSpec kName{"name"};

// The job's attributes are those of agent_job, a step's those of
// agent_job_step and a schedule's those of agent_job_schedule; the job
// block fills in the job's name, the step's number and name and the
// schedule's name.
const BlockRows& jobRows() {
  // sp_add_job keeps an nvarchar(512) description.
  static const BlockRows p{"agent_job",
                           {"job"},
                           {"job", {kName, AttributeSpec{"description"}.AtMost(512)}},
                           {{"step", {"name"}, BlockOccurs::Many}, {"schedule", {"name"}, BlockOccurs::Many}}};
  return p;
}

const BlockRows& stepRows() {
  // The proxy is sent and never compared: the step resource has none.
  static const BlockRows p{"agent_job_step", {"job", "step_id", "step"}, {"job.step", {kName, {"proxy"}}}, {}};
  return p;
}

const BlockRows& scheduleRows() {
  static const BlockRows p{"agent_job_schedule", {"job", "schedule"}, {"job.schedule", {kName}}, {}};
  return p;
}

// The part that block b is, decoded with the rows of its kind; blocks
// receives its sub-blocks.
JobBlockPart decodePart(const hcl::Block& b, const BlockRows& rows, const hcl::EvalContext& ctx,
                        hcl::Diagnostics& diags, std::vector<hcl::Block>* blocks = nullptr) {
  std::string label = b.labels.empty() ? "" : b.labels[0];
  DecodedBlock d = DecodeByRows(b.body, rows, label, ctx, diags);
  JobBlockPart part{label, label, b.DefRange(), std::move(d.typed), std::move(d.own)};
  part.Typed.Ensure = part.Own.Ensure = "present";
  part.Typed.DefRange = part.Own.DefRange = part.DefRange;
  if (auto name = AttributeReader(part.Own, DecodedContext(), rows.own).Text("name")) part.Name = *name;
  // The description is kept, compared and limited in its normal form.
  if (const hcl::Attribute* a = part.Own.GetAttribute("description"))
    if (auto text = ReadText(part.Own, DecodedContext(), "description", false))
      part.Own.AddValue("description", hcl::Value::String(fixCommand(*text)), a->range);
  if (blocks) *blocks = std::move(d.content.blocks);
  return part;
}

// The part's attributes as a resource of its type: those the block gives
// with those the job block fills in.
ResourceBlock asResource(const JobBlockPart& part, std::initializer_list<std::pair<const char*, hcl::Value>> filled) {
  ResourceBlock rb = part.Typed.Copy();
  for (const auto& [name, value] : filled) rb.AddValue(name, value, part.DefRange);
  return rb;
}

// "Job: 'J' Step: 2  Command is 'a'; should be 'b'", long texts shortened
// as the step resource shortens its command and numbers unquoted; "Job:
// 'J' Step: 3 is absent; should be PRESENT" for a step or schedule only one
// side has.
std::string differenceMessage(std::string_view job, const ormo::agent::JobDifference& d) {
  using Form = ormo::agent::JobDifference::Form;
  if (d.field.empty())
    return base::Sprintf("Job: '%s' %s is %s; should be %s", job, d.where, d.actual, base::Upper(d.desired));
  auto shown = [&](const std::string& v) {
    if (d.form == Form::Number) return v;
    return "'" + (d.form == Form::LongText ? hclx::PrintableString(v, 14) : v) + "'";
  };
  return base::Sprintf("Job: '%s' %s%s is %s; should be %s", job, d.where.empty() ? "" : d.where + "  ", d.field,
                       shown(d.actual), shown(d.desired)) +
         (d.form == Form::LongText ? hclx::FirstDifference(d.actual, d.desired, 14) : "");
}

}  // namespace

std::vector<CompositeSchema> JobBlockSchemas() {
  return {{"job", &jobRows().schema}, {"job.step", &stepRows().schema}, {"job.schedule", &scheduleRows().schema}};
}

JobBlock JobBlock::Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  JobBlock jb;
  if (!block.labels.empty()) jb.Label = jb.BlockLabel = block.labels[0];
  std::vector<hcl::Block> blocks;
  jb.Job = decodePart(block, jobRows(), ctx, diags, &blocks);
  // Step and schedule names are unique within a job, as the server keeps
  // them (without regard to case): a second one is refused here, where its
  // block stands, rather than by the server in the middle of an apply.
  std::map<std::string, hcl::Range> steps, schedules;
  auto unique = [&](std::map<std::string, hcl::Range>& seen, std::string_view kind, const std::string& name,
                    const hcl::Block& b) {
    auto [at, fresh] = seen.emplace(base::Fold(name), b.DefRange());
    if (fresh) return;
    diags.Error(base::Sprintf("Duplicate %s name", kind),
                base::Sprintf("The job \"%s\" has a %s \"%s\" already, at %s; %s names must be unique within a job.",
                              jb.Job.Name, kind, name, at->second.String(), kind),
                b.DefRange());
  };
  for (const auto& b : blocks) {
    if (b.type == "step") {
      jb.Steps.push_back(decodePart(b, stepRows(), ctx, diags));
      unique(steps, "step", jb.Steps.back().Name, b);
    } else {
      jb.Schedules.push_back(decodePart(b, scheduleRows(), ctx, diags));
      unique(schedules, "schedule", jb.Schedules.back().Name, b);
    }
  }
  return jb;
}

base::Result<std::vector<ResourceBlock>> JobBlock::Parse(const ParseContext&, const hcl::Block& block) {
  if (block.labels.size() != 1) return base::Fail(base::New("expected 'job \"job_name\" {...}"));
  Label = Job.Name;
  if (Label.empty()) return base::Fail(base::New("job_name is empty"));
  for (const auto& s : Schedules)
    if (!s.Typed.Exists("frequency")) return base::Fail(base::Errorf("schedule %q: frequency is required", s.Label));

  ResourceBlock rb = NewResourceBlock(std::string(kJobBlockType), "job_" + base::Lower(Label));
  rb.Ensure = "present";
  rb.MetaBlock = std::make_shared<JobBlock>(*this);
  if (base::Error err = rb.SetURN()) return base::Fail(err);
  return std::vector<ResourceBlock>{std::move(rb)};
}

JobBlockReading JobBlock::Read(const ormo::Server* srv) const {
  namespace agent = ormo::agent;
  JobBlockReading out;
  // The job block names itself where its faults are printed: a fault of a
  // part is placed by the part and its attribute's range alone.
  auto keep = [&](const std::string& where, const std::vector<Fault>& faults) {
    for (const auto& f : faults) out.faults.push_back(where.empty() ? f.InPlace() : base::Wrap(where, f.InPlace()));
  };
  // The block's own attributes of a part, by its own rows: what is read,
  // then the faults of all.
  auto own = [&](const JobBlockPart& part, const BlockRows& rows, const std::string& where, std::string_view attr) {
    AttributeReader r(part.Own, DecodedContext(), rows.own);
    std::optional<std::string> text = attr.empty() ? std::nullopt : r.Text(attr);
    r.ReadTheRest();
    keep(where, r.Faults());
    return text;
  };
  if (Label.empty()) keep("", {base::New("j.label should never be empty")});
  agent::Job& job = out.job;
  job = agent::NewJob(srv);
  job.Name = Label;

  AgentJobReading header = readAgentJob(asResource(Job, {{"job", hcl::Value::String(Label)}}), DecodedContext());
  keep("", header.faults);
  job.Enabled = header.enabled.value_or(true);
  job.Owner = header.owner.value_or("sa");
  if ((out.notify = header.notify.has_value())) job.Notify = *header.notify;
  if ((out.op = header.op.has_value())) job.Operator = *header.op;
  if (auto d = own(Job, jobRows(), "", "description")) {
    out.description = true;
    job.Description = *d;
  }

  for (size_t i = 0; i < Steps.size(); ++i) {
    const JobBlockPart& b = Steps[i];
    std::string where = base::Sprintf("step '%s'", b.Name);
    auto id = static_cast<std::int64_t>(i + 1);
    JobStepReading r = readAgentJobStep(asResource(b, {{"job", hcl::Value::String(Label)},
                                                       {"step_id", hcl::Value::Int(id)},
                                                       {"step", hcl::Value::String(b.Name)}}),
                                        DecodedContext());
    keep(where, r.faults);
    agent::JobStep s = agent::NewJobStep(srv);
    s.ID = id;
    s.Name = b.Name;
    s.Job = Label;
    if (i + 1 == Steps.size()) s.SuccessAction = agent::ActionQuitSuccess;
    if (r.database) s.Database = *r.database;
    if (auto proxy = own(b, stepRows(), where, "proxy")) s.Proxy = *proxy;
    if (r.captureOutput) s.Flags = *r.captureOutput ? 12 : 0;
    if (r.command) s.Command = *r.command;
    if (r.onSuccess) s.SuccessAction = *r.onSuccess;
    if (r.onFailure) s.FailureAction = *r.onFailure;
    if (r.subsystem) s.Subsystem = *r.subsystem;
    if (r.retryAttempts) s.RetryAttempts = *r.retryAttempts;
    if (r.retryInterval) s.RetryInterval = *r.retryInterval;
    job.Steps.push_back(std::move(s));
  }

  for (const JobBlockPart& b : Schedules) {
    std::string where = base::Sprintf("schedule '%s'", b.Name);
    JobScheduleReading r = readAgentJobSchedule(
        asResource(b, {{"job", hcl::Value::String(Label)}, {"schedule", hcl::Value::String(b.Name)}}), DecodedContext());
    keep(where, r.faults);
    own(b, scheduleRows(), where, "");
    agent::JobSchedule s = agent::NewJobSchedule(srv);
    s.Name = b.Name;
    s.Job = Label;
    if (b.Typed.Exists("start_date")) s.StartDate = r.startDate;
    s.StartDateGiven = b.Typed.Exists("start_date");
    s.EndDate = r.endDate;
    std::string jitterName = r.jitterName ? *r.jitterName : srv ? defaultJitterName(*srv) : "";
    if (auto moved = jitteredStart(r.startTime.value_or(agent::Time{0}), jitterName, r.jitter)) s.StartTime = *moved;
    else keep(where, {moved.error()});
    s.EndTime = r.endTime;
    if (const auto& f = r.frequency) {
      s.FreqType = f->type;
      s.FreqInterval = f->interval;
      s.FreqRecurrenceFactor = f->recurrence;
      // A schedule that runs once runs at its start time: it keeps no
      // sub-day interval.
      if (f->type != 1) {
        s.FreqSubdayType = r.subday.unit;
        s.FreqSubdayInterval = r.subday.count;
      }
    }
    job.Schedules.push_back(std::move(s));
  }
  return out;
}

base::Result<ormo::agent::Job> JobBlock::MakeORMO(const ormo::Server& srv) const {
  JobBlockReading r = Read(&srv);
  if (!r.faults.empty()) return base::Fail(r.faults.front());
  return std::move(r.job);
}

std::vector<base::Error> JobBlock::Check() const { return Read(nullptr).faults; }

base::Result<std::string> JobBlock::TypeAndLabel() const {
  if (Label.empty()) return base::Fail(base::New("empty job label"));
  return base::Sprintf("job: %s", Label);
}

std::string JobBlock::Written() const { return "job::" + BlockLabel; }

ProcessResult JobBlock::Process(const ParseContext&, const ormo::Server& srv, bool apply) {
  HandlerRun run(srv, apply, "msdb");
  if (!srv.HasAgent()) return run.Done();
  if (Label.empty()) return run.Fail(base::New("contact support: jobblock.process: jobname is empty"));
  auto [actual, err] = ormo::agent::GetJob(srv, Label);
  if (err) return run.Fail(base::Wrap("agent.getjob", err));
  JobBlockReading reading = Read(&srv);
  if (!reading.faults.empty()) return run.Fail(reading.faults.front());
  const ormo::agent::Job& job = reading.job;
  if (actual.Exists && actual.Equal(job)) return run.Done();

  if (actual.Exists) {
    // Each difference first, as the job resource names its own: recreating
    // drops the job's history, so the user sees why.
    for (const auto& d : actual.Differences(job)) run.Found(differenceMessage(Label, d));
    run.Found(base::Sprintf("Job: '%s' is different; will be RECREATED", Label), Tone::Removal);
  } else
    run.Found(base::Sprintf("Job: '%s' is absent; should be PRESENT", Label));

  // Every statement is built before any runs: a text that cannot be quoted
  // fails before the job is touched. Texts go as Unicode literals: the
  // server keeps every character, so the job compares equal on the next run.
  std::vector<std::pair<std::string, std::string>> stmts;  // statement, label
  auto name = ormo::QuoteUnicode(Label);
  if (!name) return run.Fail(name.error());
  if (actual.Exists)
    stmts.emplace_back(base::Sprintf("sp_delete_job @delete_unused_schedule=1, @job_name=%s;", *name),
                       "drop-s.execute");
  auto owner = ormo::QuoteUnicode(job.Owner);
  if (!owner) return run.Fail(owner.error());
  std::string add = base::Sprintf("EXEC sp_add_job @job_name=%s, @owner_login_name=%s", *name, *owner);
  if (reading.description) {
    auto d = ormo::QuoteUnicode(job.Description);
    if (!d) return run.Fail(d.error());
    add += base::Sprintf(", @description=%s", *d);
  }
  add += base::Sprintf(", @enabled=%d", job.Enabled ? 1 : 0);
  if (reading.notify) add += base::Sprintf(", @notify_level_email=%d", job.Notify.value);
  if (reading.op) {
    auto op = ormo::QuoteUnicode(job.Operator);
    if (!op) return run.Fail(op.error());
    add += base::Sprintf(", @notify_email_operator_name=%s", *op);
  }
  stmts.emplace_back(std::move(add), "add-job-s.execute");
  stmts.emplace_back(base::Sprintf("EXEC sp_add_jobserver @job_name=%s, @server_name = N'(local)'", *name),
                     "add-job-server-s.execute");
  for (const auto& s : job.Steps) {
    auto text = s.MakeAddStatement();
    if (!text) return run.Fail(text.error());
    stmts.emplace_back(std::move(*text), "add-job-step.execute");
  }
  for (const auto& s : job.Schedules) {
    auto text = s.MakeAddStatement();
    if (!text) return run.Fail(text.error());
    stmts.emplace_back(std::move(*text), "add-job-schedule.execute");
  }

  // The drop and every add take effect together: a refused step or
  // schedule rolls back to the old job with its history.
  TransactionRun tx(run, srv, "msdb");
  if (!tx.Begin("begin-s.execute")) return run.Done();
  for (const auto& [text, label] : stmts)
    if (!tx.Run(text, label)) return run.Done();
  tx.Commit("commit-s.execute");
  return run.Done();
}

}  // namespace tessaro::vorn
