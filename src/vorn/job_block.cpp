// The job block: decoding, the one "meta" resource it parses into, the
// desired job it builds, and its all-or-nothing processing.

#include "vorn/job_block.h"

#include <map>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/decode.h"
#include "ormo/quote.h"
#include "pkg/friendly/parseduration.h"
#include "vorn/handlers/agent_readings.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handler_contract.h"
#include "vorn/handlers/handler_transaction.h"
#include "vorn/handlers/handlers.h"
#include "vorn/handlers/job_text.h"
#include "vorn/handlers/server_refusals.h"

namespace tessaro::vorn {
namespace {

using hcl::BlockOccurs;
using hcl::BodySchema;

// The job block's schema: six attributes, plus any number of step and schedule blocks, each taking
// one label. The schema is built once, on first use, and shared by Decode and JobBlockSchemas.
const BodySchema& jobSchema() {
  static const BodySchema s{{{"name"}, {"description"}, {"enabled"}, {"owner"}, {"notify_on"}, {"operator"}},
                            {{"step", {"name"}, BlockOccurs::Many}, {"schedule", {"name"}, BlockOccurs::Many}}};
  return s;
}

// Step attributes. Decode reads them in this order into a JobStepBlock.
const BodySchema& stepSchema() {
  static const BodySchema s{{{"name"},
                             {"database"},
                             {"subsystem"},
                             {"command"},
                             {"proxy"},
                             {"capture_output"},
                             {"on_success"},
                             {"on_failure"},
                             {"retry_attempts"},
                             {"retry_interval"}},
                            {}};
  return s;
}

// Schedule attributes; days is the only one read as a list of texts.
const BodySchema& scheduleSchema() {
  static const BodySchema s{{{"name"},
                             {"frequency"},
                             {"interval"},
                             {"days"},
                             {"start_date"},
                             {"end_date"},
                             {"start_time"},
                             {"end_time"},
                             {"jitter"},
                             {"jitter_name"}},
                            {}};
  return s;
}

}  // namespace

// Pairs each schema with its path ("job", "job.step", "job.schedule"). The pointers are to the
// function-local statics, so they stay valid for the program's life.
std::vector<CompositeSchema> JobBlockSchemas() {
  return {{"job", &jobSchema()}, {"job.step", &stepSchema()}, {"job.schedule", &scheduleSchema()}};
}

// Every attribute read is optional and reports its own diagnostics without stopping. A bad value
// leaves its field unset, and Decode still returns the whole block.
JobBlock JobBlock::Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  JobBlock jb;
  // Label starts as the block's first label; Parse may later replace it with the name attribute,
  // while BlockLabel keeps the label as written.
  if (!block.labels.empty()) jb.Label = jb.BlockLabel = block.labels[0];
  auto c = hcl::Content(block.body, jobSchema(), diags);
  const auto& a = c.attributes;
  jb.Name = hcl::ReadText(a, "name", ctx, diags);
  jb.Description = hcl::ReadText(a, "description", ctx, diags);
  jb.Enabled = hcl::ReadBool(a, "enabled", ctx, diags);
  jb.Owner = hcl::ReadText(a, "owner", ctx, diags);
  jb.NotifyOn = hcl::ReadText(a, "notify_on", ctx, diags);
  jb.Operator = hcl::ReadText(a, "operator", ctx, diags);
  // Step and schedule names are unique within a job, as the server keeps
  // them (without regard to case): a second one is refused here, where its
  // block stands, rather than by the server in the middle of an apply.
  std::map<std::string, hcl::Range> steps, schedules;
  // Keys on base::Fold(name), so "Backup" and "backup" collide. emplace keeps the first block's
  // range, and the error is reported at the second block while naming where the first one stands.
  auto unique = [&](std::map<std::string, hcl::Range>& seen, std::string_view kind, const std::string& name,
                    const hcl::Block& b) {
    // at points at the entry already present when fresh is false; its range goes into the message.
    auto [at, fresh] = seen.emplace(base::Fold(name), b.DefRange());
    if (fresh) return;
    diags.Error(base::Sprintf("Duplicate %s name", kind),
                base::Sprintf("The job \"%s\" has a %s \"%s\" already, at %s; %s names must be unique within a job.",
                              jb.Name.value_or(jb.Label), kind, name, at->second.String(), kind),
                b.DefRange());
  };
  // Any nested block that is not a step is read as a schedule; the schema admits only these two
  // types.
  for (const auto& b : c.blocks) {
    std::string label = b.labels.empty() ? "" : b.labels[0];
    if (b.type == "step") {
      auto s = hcl::Content(b.body, stepSchema(), diags);
      const auto& sa = s.attributes;
      jb.Steps.push_back(JobStepBlock{
          label, hcl::ReadText(sa, "name", ctx, diags), hcl::ReadText(sa, "database", ctx, diags),
          hcl::ReadText(sa, "subsystem", ctx, diags), hcl::ReadText(sa, "command", ctx, diags),
          hcl::ReadText(sa, "proxy", ctx, diags), hcl::ReadBool(sa, "capture_output", ctx, diags),
          hcl::ReadText(sa, "on_success", ctx, diags), hcl::ReadText(sa, "on_failure", ctx, diags),
          hcl::ReadInt(sa, "retry_attempts", ctx, diags), hcl::ReadInt(sa, "retry_interval", ctx, diags)});
      // The name attribute when given, else the label, is what must be unique, matching what Read
      // uses as the step's name.
      unique(steps, "step", jb.Steps.back().Name.value_or(label), b);
    } else {
      auto s = hcl::Content(b.body, scheduleSchema(), diags);
      const auto& sa = s.attributes;
      jb.Schedules.push_back(JobScheduleBlock{
          label, hcl::ReadText(sa, "name", ctx, diags), hcl::ReadText(sa, "frequency", ctx, diags),
          hcl::ReadText(sa, "interval", ctx, diags), hcl::ReadTextList(sa, "days", ctx, diags),
          hcl::ReadText(sa, "start_date", ctx, diags), hcl::ReadText(sa, "end_date", ctx, diags),
          hcl::ReadText(sa, "start_time", ctx, diags), hcl::ReadText(sa, "end_time", ctx, diags),
          hcl::ReadText(sa, "jitter", ctx, diags), hcl::ReadText(sa, "jitter_name", ctx, diags)});
      unique(schedules, "schedule", jb.Schedules.back().Name.value_or(label), b);
    }
  }
  return jb;
}

// Changes this block before copying it: Label takes the name attribute, and Enabled and Owner get
// their defaults. The copy held in MetaBlock therefore carries the resolved values into Read and
// Process.
base::Result<std::vector<ResourceBlock>> JobBlock::Parse(const ParseContext&, const hcl::Block& block) {
  if (block.labels.size() != 1) return base::Fail(base::New("expected 'job \"job_name\" {...}"));
  Label = Name.value_or(Label);
  // Also reached when a name attribute is given as an empty text, since it replaces the label.
  if (Label.empty()) return base::Fail(base::New("job_name is empty"));
  if (!Enabled) Enabled = true;
  if (!Owner) Owner = "sa";
  // A schedule without frequency is refused here, at parse, rather than in Read, where a missing
  // frequency would only skip SetFrequency.
  for (const auto& s : Schedules)
    if (!s.Frequency) return base::Fail(base::Errorf("schedule %q: frequency is required", s.Label));

  std::string lower = base::Lower(Label);
  // The resource name and URN use the lower-cased label, so jobs "Nightly" and "nightly" get the
  // same "job_nightly" and "/agent/job/nightly".
  ResourceBlock rb = NewResourceBlock("meta", "job_" + lower);
  rb.Ensure = "present";
  rb.URN = "/agent/job/" + lower;
  rb.MetaBlock = std::make_shared<JobBlock>(*this);
  return std::vector<ResourceBlock>{std::move(rb)};
}

// srv is null when called from Check. Read then works without a server: the server's default
// jitter name is not used. Every fault is collected rather than returned at the first, so Check
// can report them all at once.
JobBlockReading JobBlock::Read(const ormo::Server* srv) const {
  namespace agent = ormo::agent;
  JobBlockReading out;
  // A fault with an empty where is kept bare; otherwise it is wrapped with the step or schedule it
  // belongs to.
  auto fault = [&](const std::string& where, base::Error err) {
    out.faults.push_back(where.empty() ? std::move(err) : base::Wrap(where, err));
  };
  // The values with a fixed set or a range are those of the job, step and
  // schedule resources, read as their lists say.
  auto spec = [](std::string_view type, std::string_view attr) -> const AttributeSpec& {
    return HandlerAttributeList(type).attribute(attr);
  };
  // Checks value against the attribute's fixed set and returns its position in that set. On a
  // refusal it notes the fault and returns nothing, so the caller leaves the field at its default.
  auto word = [&](std::string_view type, std::string_view attr, const std::string& value,
                  const std::string& where) -> std::optional<size_t> {
    const AttributeSpec& a = spec(type, attr);
    if (base::Error err = a.CheckText(value, Label)) {
      fault(where, err);
      return std::nullopt;
    }
    return a.Position(value);
  };
  // Step numbers are checked against agent_job_step's ranges. The caller still stores the value
  // after a fault; the fault alone stops MakeORMO.
  auto number = [&](std::string_view attr, std::int64_t value, const std::string& where) {
    if (base::Error err = spec("agent_job_step", attr).CheckNumber(value, Label)) fault(where, err);
  };
  if (Label.empty()) fault("", base::New("j.label should never be empty"));
  if (base::Error e = RefuseAgentName("@job_name", Label)) fault("", e);
  agent::Job& job = out.job;
  job = agent::NewJob(srv);
  job.Name = Label;
  job.Enabled = Enabled.value_or(true);
  job.Owner = Owner.value_or("sa");
  // sp_add_job keeps an nvarchar(512) description.
  static const AttributeSpec description = AttributeSpec{"description"}.AtMost(512);
  if (Description) {
    // The length is checked on the text after fixCommand, which is what the server receives.
    job.Description = fixCommand(*Description);
    if (base::Error err = description.CheckText(job.Description, Label)) fault("", err);
  }
  if (NotifyOn)
    if (auto at = word("agent_job", "notify_on", *NotifyOn, "")) job.Notify = agent::Level{static_cast<std::int64_t>(*at)};
  if (Operator) job.Operator = *Operator;

  for (size_t i = 0; i < Steps.size(); ++i) {
    const JobStepBlock& b = Steps[i];
    std::string where = base::Sprintf("step '%s'", b.Name.value_or(b.Label));
    agent::JobStep s = agent::NewJobStep(srv);
    // Step IDs run from 1 in the order the steps are written.
    s.ID = static_cast<std::int64_t>(i + 1);
    s.Name = b.Name.value_or(b.Label);
    s.Job = Label;
    // The last step defaults to quitting with success. An on_success given for it, read below,
    // overrides this default.
    if (i + 1 == Steps.size()) s.SuccessAction = agent::ActionQuitSuccess;
    if (b.Database) s.Database = *b.Database;
    if (b.Proxy) s.Proxy = *b.Proxy;
    // capture_output true sets the flags to 12, false clears them; when absent the step keeps
    // NewJobStep's flags.
    if (b.CaptureOutput) s.Flags = *b.CaptureOutput ? 12 : 0;
    if (b.Command) s.Command = fixCommand(*b.Command);
    // The action stored is the code at the matched position, not the written word.
    if (b.OnSuccess)
      if (auto at = word("agent_job_step", "on_success", *b.OnSuccess, where))
        s.SuccessAction = agent::StepAction{spec("agent_job_step", "on_success").codes[*at]};
    if (b.OnFailure)
      if (auto at = word("agent_job_step", "on_failure", *b.OnFailure, where))
        s.FailureAction = agent::StepAction{spec("agent_job_step", "on_failure").codes[*at]};
    if (b.Subsystem)
      if (auto at = word("agent_job_step", "subsystem", *b.Subsystem, where))
        s.Subsystem = spec("agent_job_step", "subsystem").values[*at];
    if (b.RetryAttempts) {
      number("retry_attempts", *b.RetryAttempts, where);
      s.RetryAttempts = *b.RetryAttempts;
    }
    if (b.RetryInterval) {
      number("retry_interval", *b.RetryInterval, where);
      s.RetryInterval = *b.RetryInterval;
    }
    job.Steps.push_back(std::move(s));
  }

  for (const JobScheduleBlock& b : Schedules) {
    std::string where = base::Sprintf("schedule '%s'", b.Name.value_or(b.Label));
    agent::JobSchedule s = agent::NewJobSchedule(srv);
    s.Name = b.Name.value_or(b.Label);
    s.Job = Label;
    if (b.StartDate) {
      if (auto d = agent::ParseDate(*b.StartDate)) s.StartDate = *d;
      else fault(where, base::Wrap(base::Sprintf("invalid date: %s", *b.StartDate), d.error()));
    }
    if (b.EndDate) {
      if (auto d = agent::ParseDate(*b.EndDate)) s.EndDate = *d;
      else fault(where, base::Wrap(base::Sprintf("invalid date: %s", *b.EndDate), d.error()));
    }
    // Runs on whatever dates the schedule holds, including NewJobSchedule's defaults when a date
    // was not given or failed to parse.
    if (base::Error e = CheckScheduleDates(s.StartDate, s.EndDate)) fault(where, e);
    // Order of choice: the jitter_name attribute, then the server's default, then empty when there
    // is no server.
    std::string jitter_name = b.JitterName ? *b.JitterName : srv ? defaultJitterName(*srv) : "";
    std::chrono::nanoseconds jitter{0};
    if (b.Jitter) {
      if (auto d = friendly::ParseDuration(*b.Jitter)) jitter = std::chrono::nanoseconds(*d);
      else fault(where, base::Wrap(base::Sprintf("invalid jitter duration: %s", *b.Jitter), d.error()));
    }
    // With no start_time, the jitter is applied from time 0.
    agent::Time start{0};
    if (b.StartTime) {
      if (auto t = agent::ParseTime(*b.StartTime)) start = *t;
      else fault(where, base::Wrap(base::Sprintf("invalid start time: %s", *b.StartTime), t.error()));
    }
    // Called even with zero jitter, so the start time always comes from jitteredStart.
    if (auto moved = jitteredStart(start, jitter_name, jitter)) s.StartTime = *moved;
    else fault(where, moved.error());
    if (b.EndTime) {
      if (auto t = agent::ParseTime(*b.EndTime)) s.EndTime = *t;
      else fault(where, base::Wrap(base::Sprintf("invalid end time: %s", *b.EndTime), t.error()));
    }
    std::optional<std::int64_t> type;
    // word's result is used only as a test; the type itself comes from FrequencyType.
    if (b.Frequency && word("agent_job_schedule", "frequency", *b.Frequency, where)) type = FrequencyType(*b.Frequency);
    // The server refuses a sub-day interval below 10 seconds; "once" reads
    // none.
    std::optional<std::string> interval = b.Interval;
    // Type 1 reads no interval, so an interval given with it is not parsed here. A sub-day
    // interval that fails is noted once and dropped, so SetFrequency is called as if none were
    // given.
    if (interval && type && *type != 1) {
      if (auto sub = ReadSubdayInterval(*interval); !sub) {
        fault(where, sub.error());
        interval.reset();
      }
    }
    // With a refused or missing frequency, SetFrequency is skipped and the schedule keeps its
    // defaults.
    if (type)
      if (base::Error err = s.SetFrequency(type, interval, b.Days)) fault(where, err);
    job.Schedules.push_back(std::move(s));
  }
  return out;
}

// Reads with the server, so its default jitter name applies. Only the first fault is returned.
base::Result<ormo::agent::Job> JobBlock::MakeORMO(const ormo::Server& srv) const {
  JobBlockReading r = Read(&srv);
  if (!r.faults.empty()) return base::Fail(r.faults.front());
  return std::move(r.job);
}

// Reads without a server and returns every fault, in the order found.
std::vector<base::Error> JobBlock::Check() const { return Read(nullptr).faults; }

base::Result<std::string> JobBlock::TypeAndLabel() const {
  if (Label.empty()) return base::Fail(base::New("empty job label"));
  return base::Sprintf("job: %s", Label);
}

// Uses the label as written, unlike Label, which Parse may replace with the name attribute.
std::string JobBlock::Written() const { return "job::" + BlockLabel; }

// Runs in msdb and compares the whole desired job with the server's. Any difference recreates the
// job: the old one is dropped and everything is added again, rather than altered in place.
ProcessResult JobBlock::Process(const ParseContext&, const ormo::Server& srv, bool apply) {
  HandlerRun run(srv, apply, "msdb");
  // Without the Agent there is nothing to manage, and the run finishes with no change.
  if (!srv.HasAgent()) return run.Done();
  if (Label.empty()) return run.Fail(base::New("contact support: jobblock.process: jobname is empty"));
  auto [actual, err] = ormo::agent::GetJob(srv, Label);
  if (err) return run.Fail(base::Wrap("agent.getjob", err));
  auto desired = MakeORMO(srv);
  if (!desired) return run.Fail(desired.error());
  // An identical existing job needs no statement at all.
  if (actual.Exists && actual.Equal(*desired)) return run.Done();

  if (actual.Exists)
    run.Found(base::Sprintf("Job: '%s' is different; will be RECREATED", Label), Tone::Removal);
  else
    run.Found(base::Sprintf("Job: '%s' is absent; should be PRESENT", Label));

  // Every statement is built before any runs: a text that cannot be quoted
  // fails before the job is touched. Texts go as Unicode literals: the
  // server keeps every character, so the job compares equal on the next run.
  const ormo::agent::Job& job = *desired;
  std::vector<std::pair<std::string, std::string>> stmts;  // statement, label
  // The job name is quoted once and reused in the drop, the add and the sp_add_jobserver
  // statement.
  auto name = ormo::QuoteUnicode(Label);
  if (!name) return run.Fail(name.error());
  // The drop goes first in the list, so the adds that follow do not meet the old job's name.
  if (actual.Exists)
    stmts.emplace_back(base::Sprintf("sp_delete_job @delete_unused_schedule=1, @job_name=%s;", *name),
                       "drop-s.execute");
  auto owner = ormo::QuoteUnicode(job.Owner);
  if (!owner) return run.Fail(owner.error());
  std::string add = base::Sprintf("EXEC sp_add_job @job_name=%s, @owner_login_name=%s", *name, *owner);
  if (Description) {
    auto d = ormo::QuoteUnicode(job.Description);
    if (!d) return run.Fail(d.error());
    add += base::Sprintf(", @description=%s", *d);
  }
  add += base::Sprintf(", @enabled=%d", job.Enabled ? 1 : 0);
  // Notify holds the position that Read derived from notify_on.
  if (NotifyOn) add += base::Sprintf(", @notify_level_email=%d", job.Notify.value);
  if (Operator) {
    auto op = ormo::QuoteUnicode(job.Operator);
    if (!op) return run.Fail(op.error());
    add += base::Sprintf(", @notify_email_operator_name=%s", *op);
  }
  stmts.emplace_back(std::move(add), "add-job-s.execute");
  // Targets the local server, so the job runs on the instance it is created on.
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
  // When begin fails, the method returns with no statement run.
  if (!tx.Begin("begin-s.execute")) return run.Done();
  // Stops at the first statement that fails, so Commit is never reached for a partial job.
  for (const auto& [text, label] : stmts)
    if (!tx.Run(text, label)) return run.Done();
  // Reached only after every statement in the list has run.
  tx.Commit("commit-s.execute");
  return run.Done();
}

}  // namespace tessaro::vorn
