/*
 * Compares what a resource's reading asks for with what the target server's catalogs report, and
 * turns each value the server would refuse into an error before any statement runs. Each
 * ServerFaults function casts the reading to its type's reading, returns nothing when the reading
 * already has faults or asks for nothing to check, then reads the server; a read that fails yields
 * no fault. RefuseJobHistory, RefuseStepID and ObjectTakes hold their rules apart from any server
 * read, so they can be called on their own. faultOf turns one error into the vector these
 * functions return.
 */
#include "vorn/plan/catalog_refusals.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/job.h"
#include "ormo/agent/properties.h"
#include "ormo/agent/schedule.h"
#include "ormo/configuration.h"
#include "ormo/databases.h"
#include "ormo/linkedservers.h"
#include "ormo/logins.h"
#include "ormo/schemas.h"
#include "vorn/types/agent.h"
#include "vorn/types/agent_job_schedule.h"
#include "vorn/types/configuration.h"
#include "vorn/types/database.h"
#include "vorn/types/linked_server.h"
#include "vorn/types/login.h"
#include "vorn/types/permissions.h"
#include "vorn/types/role_members.h"
#include "vorn/plan/server_refusals.h"

namespace tessaro::vorn {
namespace {

template <class R>
const R& readingAs(const ResourceReading& r) {
  // The cast is unchecked: the caller must pass a reading of the matching type.
  return static_cast<const R&>(r);
}

// The faults of one error: none when it is none.
std::vector<base::Error> faultOf(base::Error err) {
  // An empty error gives an empty vector, so a check's result can be returned as it is.
  if (!err) return {};
  return {std::move(err)};
}

}  // namespace

bool IgnoredConfiguration(std::string_view name, const ormo::Server& srv) {
  // True only for backup compression default on an edition that is neither Enterprise nor
  // Standard; any other name is never ignored.
  return base::EqualFold(name, "backup compression default") && srv.EngineEdition != ormo::EditionEnterprise &&
         srv.EngineEdition != ormo::EditionStandard;
}

bool ComputedConfiguration(std::string_view name, std::int64_t value) {
  // -1 means computed on the server only for these two names, compared exactly as the server
  // spells them; -1 for any other setting is checked like any value.
  return value == -1 && (name == "max degree of parallelism" || name == "max server memory (MB)");
}

std::vector<base::Error> ConfigurationServerFaults(const ResourceReading& reading, const ormo::Server& srv) {
  const auto& want = readingAs<ConfigurationReading>(reading);
  if (!want.faults.empty() || want.name.empty() || IgnoredConfiguration(want.name, srv)) return {};
  auto [cfg, err] = ormo::GetConfiguration(srv, want.name);
  if (err) {
    // A setting the server lacks; a read that failed is the handler's.
    if (err.Text().starts_with("invalid configuration")) return faultOf(err);
    return {};
  }
  // A value already settled, or -1 for a computed setting, needs no script, so nothing is refused.
  if (ComputedConfiguration(cfg.Name, want.value) || cfg.Settled(want.value)) return {};
  auto script = cfg.Script(want.value);
  // What RECONFIGURE refuses of min and max server memory together, and of
  // the recovery interval, is the statement's own precondition
  // (vorn/plan/preconditions.cpp), with the other memory setting as the
  // resources before this one leave it.
  if (!script) return faultOf(base::Wrap("ormo.serverconfiguration.set", script.error()));
  return {};
}

std::vector<base::Error> DatabaseServerFaults(const ResourceReading& reading, const ormo::Server& srv) {
  const auto& want = readingAs<DatabaseReading>(reading);
  // Nothing is checked for a reading with faults, a database to be removed, or a level not set or
  // -1.
  if (!want.faults.empty() || want.ensure == "absent" || !want.level || *want.level == -1) return {};
  auto levels = ormo::CompatLevels(&srv);
  // A list of levels that cannot be read is no fault; a level found in the list passes.
  if (!levels || std::find(levels->begin(), levels->end(), *want.level) != levels->end()) return {};
  // In the server's words, the levels from the lowest.
  std::string list;
  // Walks the levels from the back: {150, 140, 130} gives "130, 140, or 150", and {140, 130} gives
  // "130, or 140".
  for (auto l = levels->rbegin(); l != levels->rend(); ++l)
    list += (list.empty() ? "" : std::next(l) == levels->rend() ? ", or " : ", ") + std::to_string(*l);
  return faultOf(base::Errorf("compatibility_level %d: Valid values of the database compatibility level are %s.",
                              *want.level, list));
}

base::Error RefuseJobHistory(std::optional<std::int64_t> total, std::int64_t perJob) {
  // Compares the optional with -1, so a total not set is not refused here; a total of -1 refuses
  // any per-job limit.
  if (total == -1) return base::New("max_job_history can't be set if max_history = -1");
  // With a total of 1000 a per-job limit of 1001 is refused and 1000 passes; with no total nothing
  // is checked.
  if (total && perJob > *total)
    return base::Errorf("max_job_history must be 1..max_history (%s): %d", base::Comma(*total), perJob);
  return {};
}

std::vector<base::Error> AgentServerFaults(const ResourceReading& reading, const ormo::Server& srv) {
  const auto& want = readingAs<AgentReading>(reading);
  // A total the resource sets is checked with its reading.
  if (!want.faults.empty() || !want.maxJobHistory || want.maxHistory || !srv.HasAgent()) return {};
  auto [props, err] = ormo::agent::GetProperties(srv);
  // Properties that cannot be read are no fault.
  if (err) return {};
  return faultOf(RefuseJobHistory(props.HistoryMaxRows, *want.maxJobHistory));
}

base::Error RefuseStepID(std::string_view job, std::int64_t id, std::int64_t steps) {
  // A job with 3 steps takes step 4 and refuses step 5, naming 1..4 as valid; "step" loses its
  // plural only for exactly one step.
  if (id <= steps + 1) return {};
  return base::Errorf("job '%s' has %d step%s when step %d is added: apply would fail with The specified '@step_id' "
                      "is invalid (valid values are: 1..%d).",
                      job, steps, steps == 1 ? "" : "s", id, steps + 1);
}

std::vector<base::Error> JobScheduleServerFaults(const ResourceReading& reading, const ormo::Server& srv) {
  const auto& want = readingAs<JobScheduleReading>(reading);
  if (!want.faults.empty() || want.job.empty() || !srv.HasAgent()) return {};
  auto [sched, err] = ormo::agent::GetJobSchedule(srv, want.job);
  // Only the error that starts with kTooManySchedules becomes a fault; any other read error, or
  // one schedule, passes.
  if (err && err.Text().starts_with(ormo::agent::kTooManySchedules))
    return faultOf(base::Errorf("job '%s' has more than one schedule, and a schedule resource keeps a job's only one: %s",
                             want.job, err));
  return {};
}

std::vector<base::Error> ObjectPermissionServerFaults(const ResourceReading& reading, const ormo::Server& srv) {
  const auto& want = readingAs<PermissionReading>(reading);
  // Only a present grant naming a database, schema and object is checked.
  if (!want.faults.empty() || want.ensure != "present" || want.database.empty() || want.schema.empty() ||
      want.object.empty())
    return {};
  auto [db, dberr] = ormo::GetDatabase(srv, want.database);
  // A database that is missing or cannot be read leaves the check to the handler.
  if (dberr || !db.Exists) return {};
  auto [object, err] = ormo::GetObject(srv, want.database, want.schema, want.object);
  // A missing object, a failed read or a permission the type takes gives no fault.
  if (err || !object.Exists || ObjectTakes(object.Type, want.permission)) return {};
  return faultOf(
      base::Errorf("Granted or revoked privilege %s is not compatible with object.", base::Upper(want.permission)));
}

bool ObjectTakes(std::string_view type, std::string_view permission) {
  // A table or view is not executed or received from; a procedure is
  // executed, never read or written; a scalar function is executed or
  // referenced.
  auto among = [&](std::initializer_list<std::string_view> names) {
    for (std::string_view n : names)
      if (base::EqualFold(n, base::TrimSpace(permission))) return true;
    return false;
  };
  // The type is trimmed and upper-cased: EXECUTE on " u" is refused, SELECT on P is refused,
  // REFERENCES on FN passes.
  std::string t = base::Upper(base::TrimSpace(type));
  if (t == "U" || t == "V") return !among({"EXECUTE", "RECEIVE"});
  if (t == "P" || t == "PC" || t == "X")
    return !among({"SELECT", "INSERT", "UPDATE", "DELETE", "REFERENCES", "RECEIVE", "UNMASK", "VIEW CHANGE TRACKING"});
  if (t == "FN" || t == "FS")
    return !among({"SELECT", "INSERT", "UPDATE", "DELETE", "RECEIVE", "UNMASK", "VIEW CHANGE TRACKING"});
  // Any type not named above takes every permission here.
  return true;
}

std::vector<base::Error> LoginServerFaults(const ResourceReading& reading, const ormo::Server& srv) {
  const auto& want = readingAs<LoginReading>(reading);
  // Checked only when a login is removed whose trimmed name equals the connected login under the
  // server's collation.
  if (!want.faults.empty() || want.ensure != "absent" || srv.OriginalLogin.empty() ||
      !base::CollationEqual(base::TrimSpace(want.name), srv.OriginalLogin, srv.Collation))
    return {};
  auto [login, err] = ormo::GetLogin(srv, want.name);
  if (err || !login.Exists) return {};
  return faultOf(base::Errorf("Could not drop login '%s' as the user is currently logged in.", login.Name));
}

std::vector<base::Error> EditionFaults(const ResourceReading& reading, const ormo::Server& srv) {
  const ormo::Edition edition = srv.EngineEdition;
  // The edition refusal comes first, even for a reading with faults or a resource being removed.
  if (base::Error err = RefuseOnEdition(reading.type, reading.ensure, edition)) return faultOf(err);
  if (!reading.faults.empty() || reading.ensure == "absent") return {};
  const std::string& type = reading.type;
  if (type == "login") {
    const auto& want = readingAs<LoginReading>(reading);
    if (base::Error err = RefuseWindowsLoginOnEdition(want.name, edition)) return faultOf(err);
    // A SID is checked only for a SQL login; a name with a backslash is taken as a Windows login
    // and skipped.
    if (want.sid && !want.sid->empty() && want.name.find('\\') == std::string::npos)
      return faultOf(RefuseSQLLoginSID(*want.sid, edition));
    return {};
  }
  if (type == "server_role_member")
    return faultOf(RefuseFixedServerRoleOnEdition(readingAs<MembershipReading>(reading).role, edition, srv.Collation));
  auto major = srv.MajorVersion();
  // A major version that cannot be read skips every release-dependent check below.
  if (!major) return {};
  if (type == "linked_server") {
    // Only a creation names the provider: a linked server on the server
    // keeps the one it was made with.
    const auto& want = readingAs<LinkedServerReading>(reading);
    auto [found, err] = ormo::GetLinkedServer(srv, want.name);
    // A linked server that exists, or one that cannot be read, gives no fault.
    if (err || found.Exists) return {};
    return faultOf(RefuseLinkedServerWithoutProvider(want.provider, *major));
  }
  static const std::pair<std::string_view, PermissionClass> classes[] = {
      {"server_permission", PermissionClass::Server},
      {"database_permission", PermissionClass::Database},
      {"schema_permission", PermissionClass::Schema},
      {"object_permission", PermissionClass::Object}};
  // A type not in the table gets no fault.
  for (auto [name, cls] : classes)
    if (type == name)
      return faultOf(RefusePermissionOfRelease(cls, readingAs<PermissionReading>(reading).permission, edition, *major));
  return {};
}

}  // namespace tessaro::vorn
