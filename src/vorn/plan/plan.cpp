// The plan of one target's pass: each resource read once, what the run
// creates in processing order, the check before sending, and the
// processing of each resource with what its plan knows.

#include "vorn/plan/plan.h"

#include <optional>
#include <utility>

#include "base/format.h"
#include "base/utf8.h"
#include "log/log.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/plan/effects.h"
#include "vorn/config/resource_map.h"
#include "vorn/run/dispatch.h"

namespace tessaro::vorn {
namespace {

// The database a part of a login block's database sub-block works in (its
// user, the user's roles and permissions), which the block gives as a
// constant; none for any other resource.
std::optional<std::string> loginBlockDatabase(const ResourceBlock& rb, const ParseContext& ctx) {
  if (!rb.WaitsForDatabase || !rb.Exists("database")) return std::nullopt;
  auto db = ReadText(rb, ctx, "database", true);
  if (!db) return std::nullopt;
  return std::move(*db);
}

}  // namespace

bool PlanView::CreatedBefore(ObjectKind kind, std::string_view name, std::string_view database) const {
  RunObjects::Around a = objects.Find(kind, name, database, index, collation);
  return a.before != nullptr && !a.before->drops;
}

std::optional<std::int64_t> PlanView::StepMet() const {
  if (steps == nullptr) return std::nullopt;
  auto it = steps->met.find(index);
  if (it == steps->met.end()) return std::nullopt;
  return it->second;
}

bool PlanView::PermissionsDroppedBefore(std::string_view database, std::string_view schema) const {
  return owners != nullptr && OwnerChangeBefore(*owners, index, database, schema, collation) != nullptr;
}

Plan Plan::Make(const std::vector<const ResourceBlock*>& resources, const ParseContext& ctx,
                const ormo::Server& srv) {
  Plan p;
  p.collation = srv.Collation;
  // The parts of a login block in a database the server does not have
  // wait for the run after it exists: a database this run creates has no
  // user yet.
  std::vector<const ResourceBlock*> kept;
  std::vector<std::pair<const ResourceBlock*, std::string>> waiting;  // the users left out, with their databases
  for (const ResourceBlock* rb : resources) {
    auto db = loginBlockDatabase(*rb, ctx);
    if (!db || ctx.DatabaseExists(*db)) {
      kept.push_back(rb);
      continue;
    }
    if (rb->ResourceType == "database_user") waiting.emplace_back(rb, std::move(*db));
  }
  // Each resource that runs is read once; its reading goes to its handler.
  p.steps.resize(kept.size());
  std::vector<const ResourceReading*> readings(kept.size(), nullptr);
  std::vector<bool> runs(kept.size(), false);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    Step& s = p.steps[i];
    s.resource = kept[i];
    if (OutsideVersions(*kept[i], ctx)) continue;
    s.runs = runs[i] = true;
    s.reading = ReadResource(*kept[i], ctx);
    readings[i] = s.reading.get();
  }
  p.objects = RunObjects::Of(kept, readings);
  for (const auto& [rb, db] : waiting) {
    RunObjects::Around a = p.objects.Find(ObjectKind::Database, db, "", kept.size(), p.collation);
    if (a.before == nullptr || a.before->drops) continue;
    auto user = ReadText(*rb, ctx, "user", true);
    log::Warnf("%slogin %s: database %s is created in this run; its user follows on the next run",
               ctx.ServerName.empty() ? "" : "[" + ctx.ServerName + "] ", user ? *user : rb->ResourceID, db);
  }
  p.jobSteps = StepModel::Of(kept, readings, srv, p.objects);
  p.owners = SchemaOwnerChanges(kept, readings, srv);
  std::vector<std::pair<std::size_t, base::Error>> effects = p.jobSteps.faults;
  for (auto& f : OwnerChangeFaults(p.owners, readings, p.collation)) effects.push_back(std::move(f));
  p.check = CheckBeforeSending(kept, readings, runs, ctx, srv, p.objects, p.owners, effects);
  return p;
}

base::Error Plan::Refusal(std::string_view target) const {
  for (const auto& w : check.warnings) log::Warnf("[%s] %s", target, w);
  const std::vector<base::Error>& failures = check.faults;
  if (failures.empty()) return {};
  // The pass names the target when it reports the error; the lines of
  // several failures are logged here and name it themselves.
  if (failures.size() == 1) return failures.front();
  for (const auto& f : failures) log::Errorf("[%s] %s", target, log::Said(f));
  return base::Errorf("%d resources (%d faults) can never be applied as written; nothing was sent", check.resources,
                      failures.size());
}

ProcessResult Plan::Process(std::size_t i, ParseContext& ctx, const ormo::Server& srv, bool apply) const {
  const Step& s = steps[i];
  // What an earlier drop takes with it is gone when this resource runs:
  // there is nothing left for it to remove or change.
  const std::string& ensure = s.resource->Ensure;
  if (s.runs && s.reading && (ensure == "absent" || ensure == "alter"))
    if (const RunObjects::Change* drop = TakenBefore(objects, *s.reading, i, srv)) {
      log::Verbose(base::Sprintf("[%s] %s", srv.InstanceName, TakenLine(s.resource->Place(), ensure, *drop)));
      return NewProcessResult();
    }
  PlanView view{objects, i, collation, &jobSteps, &owners};
  return ProcessResource(*s.resource, s.reading.get(), &ctx, srv, apply, &view);
}

}  // namespace tessaro::vorn
