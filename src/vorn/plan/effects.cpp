// What the drops of the run take with them, as each type names what its
// objects live in.

#include "vorn/plan/effects.h"

#include <optional>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/job.h"
#include "ormo/databases.h"
#include "ormo/schemas.h"
#include "vorn/plan/catalog_refusals.h"
#include "vorn/types/permissions.h"
#include "vorn/types/principals.h"
#include "vorn/types/agent_job_step.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {

const RunObjects::Change* TakenBefore(const RunObjects& run, const ResourceReading& reading, std::size_t index,
                                      const ormo::Server& srv) {
  const std::string_view collation = srv.Collation;
  const TypeDescription* type = FindResourceType(reading.type);
  if (type == nullptr || type->within == nullptr) return nullptr;
  const RunObjects::Change* taken = nullptr;
  for (const ServerObject& o : type->within(reading)) {
    if (o.name.empty()) continue;
    RunObjects::Around a = run.Find(o.kind, o.name, o.database, index, collation);
    // The last change before the resource counts: a drop and then a
    // create leave a new, empty object.
    if (a.before == nullptr || !a.before->drops || (taken != nullptr && a.before->index > taken->index)) continue;
    if (o.kind == ObjectKind::Database) {
      auto [db, err] = ormo::GetDatabase(srv, o.name);
      if (err || (db.Exists && !db.Writable)) continue;
    }
    taken = a.before;
  }
  return taken;
}

namespace {

// One step of a job as the run leaves it so far.
struct ModelStep {
  std::int64_t serverID = 0;  // its id on the server before the run; 0: added by the run
  std::string name;           // its name as the run leaves it
  const ResourceBlock* setBy = nullptr;  // the present resource that last set it
};

// The steps of one job, in step order, as the run leaves them so far.
struct ModelJob {
  std::vector<ModelStep> steps;
  std::string job;  // as the first step resource names it
  bool onServer = false;
  // The absent step resources without a name: their ids must be past the
  // last step when the run ends.
  std::vector<std::pair<std::size_t, std::int64_t>> unnamed;
};

// The job's steps on the server, none when it is not there.
void stepsOnServer(const ormo::Server& srv, ModelJob& job) {
  auto [found, err] = ormo::agent::GetJob(srv, job.job);
  if (err || !found.Exists) return;
  job.onServer = true;
  for (const auto& s : found.Steps) job.steps.push_back({s.ID, s.Name, nullptr});
}

}  // namespace

StepModel StepModel::Of(const std::vector<const ResourceBlock*>& resources,
                        const std::vector<const ResourceReading*>& readings, const ormo::Server& srv,
                        const RunObjects& run) {
  StepModel out;
  if (!srv.HasAgent()) return out;
  std::unordered_map<std::string, ModelJob> jobs;
  for (std::size_t i = 0; i < resources.size() && i < readings.size(); ++i) {
    const ResourceReading* reading = readings[i];
    if (reading == nullptr || reading->type != "agent_job_step" || !reading->faults.empty()) continue;
    const auto& want = As<JobStepReading>(*reading);
    if (want.job.empty() || want.id < 1) continue;
    std::string key = base::CollationFold(want.job, srv.Collation);
    auto [at, fresh] = jobs.try_emplace(key);
    ModelJob& job = at->second;
    if (fresh) {
      job.job = want.job;
      stepsOnServer(srv, job);
    }
    // A job an earlier resource drops takes its steps (the step resource
    // is gone or refused); a job block defines its steps itself.
    RunObjects::Around a = run.Find(ObjectKind::Job, want.job, "", i, srv.Collation);
    if (a.before != nullptr && (a.before->drops || a.before->jobBlock)) continue;
    const auto n = static_cast<std::size_t>(want.id);
    ModelStep* step = n <= job.steps.size() ? &job.steps[n - 1] : nullptr;
    out.met[i] = step != nullptr ? step->serverID : 0;
    const ResourceBlock& rb = *resources[i];
    if (want.ensure == "absent") {
      if (!want.name) job.unnamed.emplace_back(i, want.id);
      if (step == nullptr || (want.name && !base::CollationEqual(*want.name, step->name, srv.Collation))) continue;
      // Every step after it moves down one id: one an earlier resource
      // set is then found at the wrong id by the next run.
      for (std::size_t k = n; k < job.steps.size(); ++k)
        if (const ResourceBlock* setter = job.steps[k].setBy) {
          out.faults.emplace_back(
              i, base::Errorf("removing step %d of job '%s' moves step %d, which %s sets before it, to step %d: the "
                              "next run would find another step at %d; number the steps as the removal leaves them",
                              want.id, want.job, static_cast<std::int64_t>(k + 1), setter->Place(),
                              static_cast<std::int64_t>(k), static_cast<std::int64_t>(k + 1)));
          break;
        }
      job.steps.erase(job.steps.begin() + static_cast<std::ptrdiff_t>(n - 1));
      continue;
    }
    if (want.ensure != "present" && want.ensure != "alter") continue;
    if (step != nullptr) {
      step->setBy = &rb;
      if (want.name) step->name = *want.name;
    } else if (want.ensure == "present" && n == job.steps.size() + 1) {
      job.steps.push_back({0, want.name.value_or(""), &rb});
    } else if (want.ensure == "present" && (job.onServer || a.before != nullptr)) {
      // A step past the last plus one: sp_add_jobstep takes an id up to
      // one past the job's last step. A job neither on the server nor
      // created before has its reference refused.
      out.faults.emplace_back(i, RefuseStepID(want.job, want.id, static_cast<std::int64_t>(job.steps.size())));
    }
  }
  // An absent step without a name whose id a step still holds when the
  // run ends: the next run removes that step too.
  for (const auto& [key, job] : jobs)
    for (const auto& [i, id] : job.unnamed)
      if (static_cast<std::size_t>(id) <= job.steps.size())
        out.faults.emplace_back(
            i, base::Errorf("job '%s' still has a step %d when the run ends (the steps after a removed one move down "
                            "one id): the next run would remove it too; name the step it removes with step, or "
                            "remove the steps after it first",
                            job.job, id));
  return out;
}

std::vector<OwnerChange> SchemaOwnerChanges(const std::vector<const ResourceBlock*>& resources,
                                            const std::vector<const ResourceReading*>& readings,
                                            const ormo::Server& srv) {
  std::vector<OwnerChange> out;
  for (std::size_t i = 0; i < resources.size() && i < readings.size(); ++i) {
    const ResourceReading* reading = readings[i];
    if (reading == nullptr || reading->type != "schema" || reading->ensure == "absent" || !reading->faults.empty())
      continue;
    const auto& want = As<PrincipalReading>(*reading);
    if (want.desired.empty() || want.database.empty()) continue;
    auto [found, err] = ormo::GetSchema(srv, want.database, want.name);
    if (err || !found.Exists || base::CollationEqual(found.Owner, want.desired, srv.Collation)) continue;
    out.push_back({i, want.database, want.name, want.desired, resources[i]});
  }
  return out;
}

const OwnerChange* OwnerChangeBefore(const std::vector<OwnerChange>& changes, std::size_t index,
                                     std::string_view database, std::string_view schema, std::string_view collation) {
  const OwnerChange* out = nullptr;
  for (const OwnerChange& c : changes)
    if (c.index < index && base::CollationEqual(c.database, database, collation) &&
        base::CollationEqual(c.schema, schema, collation))
      out = &c;
  return out;
}

std::vector<std::pair<std::size_t, base::Error>> OwnerChangeFaults(const std::vector<OwnerChange>& changes,
                                                                  const std::vector<const ResourceReading*>& readings,
                                                                  std::string_view collation) {
  std::vector<std::pair<std::size_t, base::Error>> out;
  for (std::size_t i = 0; i < readings.size(); ++i) {
    const ResourceReading* reading = readings[i];
    if (reading == nullptr || reading->ensure != "present" ||
        (reading->type != "schema_permission" && reading->type != "object_permission"))
      continue;
    const auto& p = As<PermissionReading>(*reading);
    for (const OwnerChange& c : changes)
      if (c.index > i && base::CollationEqual(c.database, p.database, collation) &&
          base::CollationEqual(c.schema, p.schema, collation)) {
        out.emplace_back(i, base::Errorf("the owner of schema '%s' changes after it, by %s, and the change drops "
                                         "every permission on the schema: the next run would grant it again; make "
                                         "this resource follow it with depends_on = [\"%s\"]",
                                         c.schema, c.resource->Place(), c.resource->URN));
        break;
      }
  }
  return out;
}

std::string TakenLine(std::string_view place, std::string_view ensure, const RunObjects::Change& drop) {
  return base::Sprintf("%s: nothing to %s: it goes with '%s', which %s drops before it", place,
                       ensure == "absent" ? "remove" : "change", drop.name, drop.place);
}

}  // namespace tessaro::vorn
