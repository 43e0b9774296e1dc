// The preconditions of every statement form the program sends, and the
// one evaluator that runs them on a target's plan.

#include "vorn/plan/preconditions.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "base/encoding.h"
#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/job.h"
#include "ormo/agent/properties.h"
#include "ormo/configuration.h"
#include "ormo/databases.h"
#include "ormo/dbprincipals.h"
#include "ormo/edition.h"
#include "ormo/logins.h"
#include "ormo/schemas.h"
#include "ormo/serverroles.h"
#include "vorn/kit/handler_util.h"
#include "vorn/plan/catalog_refusals.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/types/configuration.h"
#include "vorn/types/agent.h"
#include "vorn/types/agent_job_step.h"
#include "vorn/types/database.h"
#include "vorn/types/linked_server.h"
#include "vorn/types/login.h"
#include "vorn/types/permissions.h"
#include "vorn/types/principals.h"
#include "vorn/types/role_members.h"
#include "vorn/types/sql_script.h"
#include "vorn/types/type_description.h"

namespace tessaro::vorn {
namespace {

// A rule of the reading alone and the server, as the catalog refusals
// give them.
template <std::vector<base::Error> (*f)(const ResourceReading&, const ormo::Server&)>
std::vector<base::Error> onReading(const PreconditionSubject& s) {
  return f(s.reading, s.srv);
}

std::vector<base::Error> oneFault(base::Error err) {
  if (!err) return {};
  return {std::move(err)};
}

// Whether a resource before the subject drops the object.
bool droppedBefore(const PreconditionSubject& s, ObjectKind kind, std::string_view name,
                   std::string_view database = {}) {
  RunObjects::Around a = s.run.Find(kind, name, database, s.index, s.srv.Collation);
  return a.before != nullptr && a.before->drops;
}

// Whether a resource before the subject creates the object, and none
// drops it after.
bool createdBefore(const PreconditionSubject& s, ObjectKind kind, std::string_view name,
                   std::string_view database = {}) {
  RunObjects::Around a = s.run.Find(kind, name, database, s.index, s.srv.Collation);
  return a.before != nullptr && !a.before->drops;
}

// Whether a resource before the subject changes the object at all.
bool changedBefore(const PreconditionSubject& s, ObjectKind kind, std::string_view name,
                   std::string_view database = {}) {
  return s.run.Find(kind, name, database, s.index, s.srv.Collation).before != nullptr;
}

// Whether a SQL script runs before the subject: it may change anything.
bool scriptBefore(const PreconditionSubject& s) {
  return std::any_of(s.run.scripts.begin(), s.run.scripts.end(),
                     [&](const RunObjects::Script& sc) { return sc.index < s.index; });
}

// The last owner change of the schema by a resource before the subject;
// none when none changes it.
const OwnerChange* ownerChangeBefore(const PreconditionSubject& s, std::string_view database,
                                     std::string_view schema) {
  return OwnerChangeBefore(s.owners, s.index, database, schema, s.srv.Collation);
}

// The readings of the resources before the subject of one type.
template <class R>
std::vector<const R*> earlier(const PreconditionSubject& s, std::string_view type) {
  std::vector<const R*> out;
  for (std::size_t i = 0; i < s.index && i < s.run.readings.size(); ++i)
    if (const ResourceReading* r = s.run.readings[i]; r != nullptr && r->type == type && r->faults.empty())
      out.push_back(&As<R>(*r));
  return out;
}

bool same(const PreconditionSubject& s, std::string_view a, std::string_view b) {
  return base::CollationEqual(base::TrimSpace(a), base::TrimSpace(b), s.srv.Collation);
}

// DROP LOGIN of a login that owns a database or a job, none of which the
// resources before it drop or give to another owner.
std::vector<base::Error> loginOwnsNothing(const PreconditionSubject& s) {
  const auto& want = As<LoginReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "absent") return {};
  auto [login, err] = ormo::GetLogin(s.srv, want.name);
  if (err || !login.Exists) return {};
  std::vector<base::Error> out;
  auto reowned = [&](const std::string& db) {
    for (const DatabaseReading* d : earlier<DatabaseReading>(s, "database"))
      if (d->ensure == "present" && same(s, d->name, db) && d->owner && !same(s, *d->owner, login.Name)) return true;
    return false;
  };
  if (auto dbs = ormo::DatabasesOwnedBy(s.srv, login.Name))
    if (std::any_of(dbs->begin(), dbs->end(), [&](const std::string& db) {
          return !droppedBefore(s, ObjectKind::Database, db) && !reowned(db);
        }))
      out.push_back(base::Errorf("Login '%s' owns one or more database(s). Change the owner of the database(s) before "
                                 "dropping the login.",
                                 login.Name));
  if (!s.srv.HasAgent()) return out;
  if (auto jobs = ormo::agent::JobsOwnedBy(s.srv, login.Name)) {
    // A job a resource before it changes may be dropped or given away.
    auto kept = std::count_if(jobs->begin(), jobs->end(),
                              [&](const std::string& job) { return !changedBefore(s, ObjectKind::Job, job); });
    if (kept > 0)
      out.push_back(base::Errorf("This login is the owner of %d job(s). You must delete or reassign these jobs before "
                                 "the login can be dropped.",
                                 kept));
  }
  return out;
}

// CREATE LOGIN of a name a server role holds: logins and server roles
// share one name space.
std::vector<base::Error> loginNameFree(const PreconditionSubject& s) {
  const auto& want = As<LoginReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || want.name.empty()) return {};
  auto [login, err] = ormo::GetLogin(s.srv, want.name);
  if (err || login.Exists) return {};
  bool role = FixedServerRole(want.name, s.srv.Collation) || PublicRole(want.name, s.srv.Collation) ||
              createdBefore(s, ObjectKind::ServerRole, want.name);
  if (!role && !droppedBefore(s, ObjectKind::ServerRole, want.name)) {
    auto [found, rerr] = ormo::GetServerRole(s.srv, want.name);
    role = !rerr && found.Exists;
  }
  if (!role) return {};
  return oneFault(base::Errorf("The server principal '%s' already exists.", want.name));
}

// ALTER LOGIN WITH CHECK_EXPIRATION = ON of a login whose policy is off
// on the server and that the resource leaves off.
std::vector<base::Error> expirationWithPolicy(const PreconditionSubject& s) {
  const auto& want = As<LoginReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || !want.checkExpiration.value_or(false) || want.checkPolicy)
    return {};
  if (changedBefore(s, ObjectKind::Login, want.name)) return {};
  auto [login, err] = ormo::GetLogin(s.srv, want.name);
  if (err || !login.Exists || login.Type != "S" || login.PolicyChecked) return {};
  return oneFault(base::New("The CHECK_EXPIRATION option cannot be used when CHECK_POLICY is OFF."));
}

// The options Azure SQL Database's CREATE and ALTER LOGIN do not take.
std::vector<base::Error> loginOptionsOnEdition(const PreconditionSubject& s) {
  const auto& want = As<LoginReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || !s.srv.AzureDB()) return {};
  if (!want.checkPolicy && !want.checkExpiration && !want.defaultDatabase) return {};
  return oneFault(base::New("check_policy, check_expiration, and default_database aren't supported in Azure SQL "
                           "Databases"));
}

// The user of the database mapped to the login name on the server, as
// the server's catalog holds it and no resource before the subject drops
// it; empty when none is.
std::string userOfLogin(const PreconditionSubject& s, const std::string& database, const std::string& name) {
  if (changedBefore(s, ObjectKind::Login, name) || changedBefore(s, ObjectKind::Database, database)) return {};
  auto [login, err] = ormo::GetLogin(s.srv, name);
  if (err || !login.Exists) return {};
  auto user = ormo::DatabaseUserWithSID(s.srv, database, login.SID);
  if (!user || user->empty() || droppedBefore(s, ObjectKind::DatabaseUser, *user, database)) return {};
  return *user;
}

// CREATE DATABASE of a name too long for the log file's name the server
// makes of it (the name and a suffix, within 128 characters).
std::vector<base::Error> databaseNameLeavesRoomForItsLog(const PreconditionSubject& s) {
  const auto& want = As<DatabaseReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || base::RuneCount(want.name) <= 123) return {};
  auto [db, err] = ormo::GetDatabase(s.srv, want.name);
  if (err || db.Exists) return {};
  return oneFault(base::Errorf("the database name '%s' is longer than the 123 characters that leave room for its log "
                              "file's name.",
                              want.name));
}

// CREATE LOGIN with a SID another login on the server holds.
std::vector<base::Error> sidFree(const PreconditionSubject& s) {
  const auto& want = As<LoginReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || !want.sid || want.sid->size() < 4) return {};
  auto [login, err] = ormo::GetLogin(s.srv, want.name);
  if (err || login.Exists) return {};
  auto bytes = base::HexDecode(want.sid->substr(2));
  if (!bytes) return {};
  auto holder = ormo::LoginWithSID(s.srv, ormo::lake::Bytes(bytes->begin(), bytes->end()));
  if (!holder || holder->empty() || droppedBefore(s, ObjectKind::Login, *holder)) return {};
  return oneFault(base::Errorf("login '%s' on the server holds the sid: apply would fail with Supplied parameter sid "
                              "is in use.",
                              *holder));
}

// The owner of a database: a login, never a server role or a Windows
// group; the owner of a system database never changes.
std::vector<base::Error> databaseOwnerCanOwn(const PreconditionSubject& s) {
  const auto& want = As<DatabaseReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || !want.owner || want.owner->empty()) return {};
  const std::string& owner = *want.owner;
  auto [db, dberr] = ormo::GetDatabase(s.srv, want.name);
  if (dberr) return {};
  if (db.Exists && same(s, db.Owner, owner)) return {};
  // msdb's owner is not documented either way: refused with the others.
  if (db.Exists && (db.System || base::CollationEqual(db.Name, "distribution", s.srv.Collation)))
    return oneFault(base::New("Cannot change the owner of the master, model, tempdb or distribution database."));
  const std::string notOwner = "An entity of type database cannot be owned by a role, a group, an approle, or by "
                               "principals mapped to certificates or asymmetric keys.";
  bool role = FixedServerRole(owner, s.srv.Collation) || PublicRole(owner, s.srv.Collation) ||
              createdBefore(s, ObjectKind::ServerRole, owner);
  if (!role) {
    auto [found, err] = ormo::GetServerRole(s.srv, owner);
    role = !err && found.Exists && !droppedBefore(s, ObjectKind::ServerRole, owner);
  }
  if (role) return oneFault(base::New(notOwner));
  // The new owner maps to dbo: no other user of the database may be its.
  if (db.Exists) {
    std::string user = userOfLogin(s, db.Name, owner);
    if (!user.empty() && !base::CollationEqual(user, "dbo", s.srv.Collation))
      return oneFault(base::New("The proposed new database owner is already a user or aliased in the database."));
  }
  auto [login, lerr] = ormo::GetLogin(s.srv, owner);
  if (!lerr && login.Exists && !changedBefore(s, ObjectKind::Login, owner) &&
      (login.Type == "G" || login.Type == "C" || login.Type == "K"))
    return oneFault(base::New(notOwner));
  return {};
}

// ALTER DATABASE SET RECOVERY where the edition keeps the model fixed.
std::vector<base::Error> recoveryOnEdition(const PreconditionSubject& s) {
  const auto& want = As<DatabaseReading>(s.reading);
  if (!want.faults.empty() || want.ensure == "absent" || !want.recovery) return {};
  if (!s.srv.AzureDB() && s.srv.EngineEdition != ormo::EditionManaged) return {};
  auto [db, err] = ormo::GetDatabase(s.srv, want.name);
  // A new database on these editions is in FULL recovery.
  std::string model = err ? std::string() : db.Exists ? db.RecoveryModel : std::string("FULL");
  if (model.empty() || base::EqualFold(model, *want.recovery)) return {};
  return oneFault(base::Errorf("Database: '%s': the recovery model can't change on %s; nothing was sent", want.name,
                              s.srv.AzureDB() ? "Azure SQL Database" : "a managed instance"));
}

// A user or a role of the database the run neither creates nor finds.
bool principalOnServer(const PreconditionSubject& s, ObjectKind kind, const std::string& name,
                       const std::string& database) {
  if (changedBefore(s, kind, name, database)) return createdBefore(s, kind, name, database);
  if (kind == ObjectKind::DatabaseUser) {
    auto [user, err] = ormo::GetDatabaseUser(s.srv, database, name);
    return !err && user.Exists;
  }
  auto [role, err] = ormo::GetDatabaseRole(s.srv, database, name);
  return !err && role.Exists;
}

// CREATE USER [u] (mapped to the login u) where the login has a user of
// the database already, dbo when it owns the database.
std::vector<base::Error> loginHasNoUserYet(const PreconditionSubject& s) {
  const auto& want = As<PrincipalReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || want.name.empty() || want.database.empty()) return {};
  if (EveryDatabaseHasUser(want.name, s.srv.Collation) || principalOnServer(s, ObjectKind::DatabaseUser, want.name, want.database))
    return {};
  std::string user = userOfLogin(s, want.database, want.name);
  if (user.empty() || same(s, user, want.name)) return {};
  return oneFault(base::New("The login already has an account under a different user name."));
}

// CREATE USER or CREATE ROLE of a name a role or a user of the database
// holds: users and roles share the database's principal names.
std::vector<base::Error> databasePrincipalNameFree(const PreconditionSubject& s) {
  const auto& want = As<PrincipalReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || want.name.empty() || want.database.empty()) return {};
  bool user = want.type == "database_user";
  ObjectKind mine = user ? ObjectKind::DatabaseUser : ObjectKind::DatabaseRole;
  ObjectKind other = user ? ObjectKind::DatabaseRole : ObjectKind::DatabaseUser;
  if (principalOnServer(s, mine, want.name, want.database)) return {};
  if (!principalOnServer(s, other, want.name, want.database)) return {};
  return oneFault(
      base::Errorf("User, group, or role '%s' already exists in the current database.", want.name));
}

// A default schema for a user mapped to a certificate or an asymmetric key.
std::vector<base::Error> defaultSchemaOfCertificateUser(const PreconditionSubject& s) {
  const auto& want = As<PrincipalReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || want.desired.empty() || want.database.empty()) return {};
  auto [user, err] = ormo::GetDatabaseUser(s.srv, want.database, want.name);
  if (err || !user.Exists || (user.Type != "C" && user.Type != "K")) return {};
  if (same(s, user.DefaultSchema, want.desired)) return {};
  return oneFault(base::New("The DEFAULT_SCHEMA clause cannot be used with a principal mapped to a certificate or an "
                           "asymmetric key."));
}

// DROP USER or DROP ROLE of a principal that owns a schema, which no
// resource before it drops or gives to another owner.
std::vector<base::Error> principalOwnsNoSchema(const PreconditionSubject& s) {
  const auto& want = As<PrincipalReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "absent" || want.database.empty() || want.name.empty()) return {};
  if (!principalOnServer(s, want.type == "database_user" ? ObjectKind::DatabaseUser : ObjectKind::DatabaseRole,
                         want.name, want.database))
    return {};
  auto schemas = ormo::SchemasOwnedBy(s.srv, want.database, want.name);
  if (!schemas) return {};
  auto given = [&](const std::string& schema) {
    const OwnerChange* c = ownerChangeBefore(s, want.database, schema);
    return c != nullptr && !same(s, c->owner, want.name);
  };
  for (const std::string& schema : *schemas)
    if (!droppedBefore(s, ObjectKind::Schema, schema, want.database) && !given(schema))
      return oneFault(base::New("The database principal owns a schema in the database, and cannot be dropped."));
  return {};
}

// DROP ROLE of a role with members that no resource before it takes out.
std::vector<base::Error> roleHasNoMembers(const PreconditionSubject& s) {
  const auto& want = As<PrincipalReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "absent" || want.database.empty() || want.name.empty()) return {};
  if (!principalOnServer(s, ObjectKind::DatabaseRole, want.name, want.database)) return {};
  auto members = ormo::MembersOfRole(s.srv, want.database, want.name);
  if (!members) return {};
  auto takenOut = [&](const std::string& member) {
    if (droppedBefore(s, ObjectKind::DatabaseUser, member, want.database) ||
        droppedBefore(s, ObjectKind::DatabaseRole, member, want.database))
      return true;
    for (const MembershipReading* m : earlier<MembershipReading>(s, "database_role_member"))
      if (m->ensure == "absent" && same(s, m->database, want.database) && same(s, m->role, want.name) &&
          same(s, m->member, member))
        return true;
    return false;
  };
  if (std::all_of(members->begin(), members->end(), takenOut)) return {};
  return oneFault(base::New("The role has members. It must be empty before it can be dropped."));
}

// DROP SCHEMA of a schema that still holds objects (a script before it
// may drop them).
std::vector<base::Error> schemaIsEmpty(const PreconditionSubject& s) {
  const auto& want = As<PrincipalReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "absent" || want.database.empty() || want.name.empty()) return {};
  if (scriptBefore(s) || changedBefore(s, ObjectKind::Schema, want.name, want.database)) return {};
  auto [schema, err] = ormo::GetSchema(s.srv, want.database, want.name);
  if (err || !schema.Exists) return {};
  auto objects = ormo::ObjectsOfSchema(s.srv, want.database, schema.Name);
  if (!objects || objects->empty()) return {};
  return oneFault(base::Errorf("Cannot drop schema '%s' because it is being referenced by object '%s'.", schema.Name,
                              objects->front()));
}

// dbo, public or a fixed database role made a member of a role: none of
// them can be one. The server's number for the roles is not documented.
std::vector<base::Error> memberIsNotSpecial(const PreconditionSubject& s) {
  const auto& want = As<MembershipReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present") return {};
  const std::string member = base::TrimSpace(want.member);
  if (base::CollationEqual(member, "dbo", s.srv.Collation)) return oneFault(base::Errorf("Cannot use the special principal '%s'.", member));
  if (PublicRole(member, s.srv.Collation) || FixedDatabaseRole(member, s.srv.Collation))
    return oneFault(base::Errorf("the fixed role '%s' cannot be made a member of a role.", member));
  return {};
}

// sp_add_jobstep of a step whose name another step of the job on the
// server has: a step is added where the job has none at its id. The
// steps resources before it change are left to their order.
std::vector<base::Error> stepNameFree(const PreconditionSubject& s) {
  if (s.reading.type != "agent_job_step") return {};  // a job block adds its steps to a new job
  const auto& want = As<JobStepReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || !want.name || want.job.empty() || !s.srv.HasAgent())
    return {};
  for (std::size_t i = 0; i < s.index && i < s.run.readings.size(); ++i)
    if (const ResourceReading* r = s.run.readings[i]; r && r->type == "agent_job_step" && same(s, As<JobStepReading>(*r).job, want.job))
      return {};
  if (changedBefore(s, ObjectKind::Job, want.job)) return {};
  auto [job, err] = ormo::agent::GetJob(s.srv, want.job);
  if (err || !job.Exists) return {};
  for (const auto& step : job.Steps)
    if (step.ID == want.id) return {};
  for (const auto& step : job.Steps)
    if (same(s, step.Name, *want.name))
      return oneFault(base::Errorf("The specified @step_name ('%s') already exists.", *want.name));
  return {};
}

// sp_set_sqlagent_properties on a managed instance, whose Agent settings
// are read-only: a limit that differs from the instance's.
std::vector<base::Error> agentSettingsOnEdition(const PreconditionSubject& s) {
  const auto& want = As<AgentReading>(s.reading);
  if (!want.faults.empty() || s.srv.EngineEdition != ormo::EditionManaged || !s.srv.HasAgent()) return {};
  if (!want.maxHistory && !want.maxJobHistory) return {};
  auto [props, err] = ormo::agent::GetProperties(s.srv);
  if (err) return {};
  if ((!want.maxHistory || *want.maxHistory == props.HistoryMaxRows) &&
      (!want.maxJobHistory || *want.maxJobHistory == props.HistoryMaxRowsJob))
    return {};
  return oneFault(base::New("Agent: the SQL Server Agent's settings are read-only on a managed instance; nothing was "
                           "sent"));
}

// GRANT on a schema, or on an object of it, to the schema's owner, who
// owns the objects without an owner of their own: the server refuses a
// grant to the owner of the securable. The owner is the one the last
// owner change of the run before it gives, else the one a resource before
// it creates the schema with, else the server's.
std::vector<base::Error> granteeIsNotTheOwner(const PreconditionSubject& s) {
  const auto& want = As<PermissionReading>(s.reading);
  if (!want.faults.empty() || want.ensure != "present" || want.schema.empty() || want.database.empty()) return {};
  RunObjects::Around made = s.run.Find(ObjectKind::Schema, want.schema, want.database, s.index, s.srv.Collation);
  const OwnerChange* change = ownerChangeBefore(s, want.database, want.schema);
  std::string owner;
  if (made.before != nullptr && (change == nullptr || made.before->index > change->index)) {
    // Dropped before it, or created by the run (an owner of none is the
    // creator's dbo) when it is not on the server.
    if (made.before->drops) return {};
    const ResourceReading* r = s.run.readings[made.before->index];
    if (r == nullptr || r->type != "schema") return {};
    auto [schema, err] = ormo::GetSchema(s.srv, want.database, want.schema);
    if (err) return {};
    if (schema.Exists) owner = schema.Owner;
    else owner = As<PrincipalReading>(*r).desired.empty() ? "dbo" : As<PrincipalReading>(*r).desired;
  } else if (change != nullptr) {
    owner = change->owner;
  } else if (EveryDatabaseHasSchema(want.schema, s.srv.Collation)) {
    // The schemas every database has are owned by dbo, or by the fixed
    // role of their name: known without a read.
    owner = FixedDatabaseRole(want.schema, s.srv.Collation) ? want.schema : "dbo";
  } else {
    auto [schema, err] = ormo::GetSchema(s.srv, want.database, want.schema);
    if (err || !schema.Exists) return {};
    owner = schema.Owner;
  }
  if (!same(s, owner, want.principal)) return {};
  return oneFault(base::New("Cannot grant, deny, or revoke permissions to sa, dbo, entity owner, information_schema, "
                           "sys, or yourself."));
}

// What RECONFIGURE refuses when the setting is written: a recovery
// interval above 60 minutes, and min server memory above max server
// memory, the other of the two as the last resource before it sets it,
// else as the server has it. A setting the server already has sends
// nothing.
std::vector<base::Error> reconfigureTakesIt(const PreconditionSubject& s) {
  const auto& want = As<ConfigurationReading>(s.reading);
  if (!want.faults.empty() || want.name.empty() || IgnoredConfiguration(want.name, s.srv)) return {};
  auto [cfg, err] = ormo::GetConfiguration(s.srv, want.name);
  if (err || ComputedConfiguration(cfg.Name, want.value) || cfg.Settled(want.value)) return {};
  if (!cfg.Script(want.value)) return {};  // refused for its value alone (ConfigurationServerFaults)
  const bool min = cfg.Name == "min server memory (MB)";
  std::optional<std::int64_t> other;
  if (min || cfg.Name == "max server memory (MB)")
    for (const ConfigurationReading* o : earlier<ConfigurationReading>(s, "configuration"))
      if (base::EqualFold(o->name, min ? "max server memory (MB)" : "min server memory (MB)")) other = o->value;
  if (!other) return oneFault(base::Wrap("ormo.serverconfiguration.set", ormo::ReconfigureRefusal(s.srv, cfg, want.value)));
  std::int64_t lo = min ? want.value : *other, hi = min ? *other : want.value;
  if (hi == -1 || lo <= hi) return {};
  return oneFault(base::Errorf("ormo.serverconfiguration.set: RECONFIGURE refuses '%s' = %d: Minimum server memory "
                              "value (%d) must be less than or equal to the maximum value (%d).",
                              cfg.Name, want.value, lo, hi));
}

std::vector<base::Error> linkedServerNotTheInstance(const PreconditionSubject& s) {
  if (s.reading.ensure != "present") return {};
  return oneFault(RefuseLinkedServerNamedAsInstance(As<LinkedServerReading>(s.reading).name, s.srv.InstanceName, s.srv.Collation));
}

// ALTER LOGIN DISABLE of the SQL login the program is connected as: the
// run would lock itself out of every later run. A group is disabled by
// REVOKE CONNECT SQL, and a login the server keeps disabled is left so.
std::vector<base::Error> connectedLoginStaysEnabled(const PreconditionSubject& s) {
  const auto& want = As<LoginReading>(s.reading);
  if (!want.faults.empty() || want.ensure == "absent" || !want.disabled.value_or(false) ||
      s.srv.OriginalLogin.empty() || !same(s, want.name, s.srv.OriginalLogin))
    return {};
  auto [login, err] = ormo::GetLogin(s.srv, want.name);
  if (err || !login.Exists || login.Type == "G" || login.Disabled) return {};
  return oneFault(base::Errorf("can't disable active login: %s", want.name));
}

// sp_dropserver of the instance's own name would take the instance's own
// entry out of its servers: no linked server resource drops it.
std::vector<base::Error> instanceNotDropped(const PreconditionSubject& s) {
  const auto& want = As<LinkedServerReading>(s.reading);
  if (want.ensure != "absent" || !RefuseLinkedServerNamedAsInstance(want.name, s.srv.InstanceName, s.srv.Collation))
    return {};
  return oneFault(base::Errorf("linked server name can't equal @@SERVERNAME: '%s' is the instance itself", want.name));
}

std::vector<base::Error> scriptFaults(const PreconditionSubject& s) {
  return SQLScriptFaults(As<ScriptReading>(s.reading));
}

std::vector<base::Error> editionFaults(const PreconditionSubject& s) { return EditionFaults(s.reading, s.srv); }

constexpr Requirement Exists = Requirement::Exists, Absent = Requirement::Absent, NameSpace = Requirement::NameSpace,
                      BlockedDrop = Requirement::BlockedDrop, Bound = Requirement::Bound,
                      Edition = Requirement::Edition;

}  // namespace

const std::vector<Statement>& Statements() {
  static const std::vector<Statement> statements = {
      // Logins.
      {"CREATE LOGIN [DOMAIN\\name] FROM WINDOWS;",
       {"login"},
       {{Edition, 40517, "name", editionFaults}, {Absent, 15025, "name", loginNameFree}}},
      {"CREATE LOGIN [x] WITH PASSWORD = N'…' [, SID = 0x…];",
       {"login"},
       {{Edition, 15419, "sid", editionFaults},
        {Absent, 15025, "name", loginNameFree},
        {Absent, 15433, "sid", sidFree},
        {Bound, 15156, "tessaro_credential"},
        {Edition, 40517, "tessaro_credential"}}},
      {"ALTER LOGIN [x] WITH CHECK_POLICY = ON|OFF[, CHECK_EXPIRATION = OFF];",
       {"login"},
       {{Edition, 40517, "check_policy", loginOptionsOnEdition},
        {Bound, 15122, "check_expiration", expirationWithPolicy}}},
      {"ALTER LOGIN [x] WITH DEFAULT_DATABASE = [db];",
       {"login"},
       {{Exists, 15010, "default_database"}, {Edition, 40517, "default_database", loginOptionsOnEdition}}},
      {"ALTER LOGIN [x] DISABLE;",
       {"login"},
       {{Exists, 15151, "name"}, {Bound, 50000, "disabled", connectedLoginStaysEnabled}}},
      {"REVOKE CONNECT SQL FROM [DOMAIN\\group];", {"login"}, {{Edition, 40517, "name", editionFaults}}},
      {"DROP LOGIN [x];",
       {"login"},
       {{BlockedDrop, 15434, "name", onReading<LoginServerFaults>}, {BlockedDrop, 15174, "name", loginOwnsNothing}}},
      // Server roles.
      {"EXEC sp_addsrvrolemember @loginame = N'l', @rolename = N'r';",
       {"server_role_member"},
       {{Exists, 15007, "login"}, {Exists, 15151, "role"}, {Edition, 40517, "role", editionFaults}}},
      {"ALTER SERVER ROLE [r] ADD MEMBER [m];", {"server_role_member"}, {{Exists, 15151, "login"}}},
      // Server permissions.
      {"GRANT <permission> TO [p];",
       {"server_permission"},
       {{Exists, 4625, "login"}, {Edition, 102, "permission", editionFaults}}},
      {"REVOKE <permission> FROM [p];", {"server_permission"}, {{Exists, 4625, "login"}}},
      // Settings.
      {"The change script",
       {"configuration"},
       {{Bound, 15123, "value", onReading<ConfigurationServerFaults>},
        {Bound, 5831, "value", reconfigureTakesIt},
        {Edition, 40517, "name", editionFaults}}},
      // Linked servers and linked logins.
      {"EXEC sp_addlinkedserver @server=N'X'",
       {"linked_server"},
       {{Absent, 15028, "name", linkedServerNotTheInstance}, {Edition, 7403, "provider", editionFaults}}},
      {"EXEC sp_serveroption @server=N'X', @optname='<opt>', @optvalue=<v>",
       {"linked_server"},
       {{Edition, 40517, "name", editionFaults}}},
      {"EXEC sp_dropserver N'X', 'droplogins';",
       {"linked_server"},
       {{Bound, 50000, "name", instanceNotDropped}, {Edition, 40517, "name", editionFaults}}},
      {"EXEC sp_addlinkedsrvlogin @rmtsrvname=N'X'",
       {"linked_login"},
       {{Exists, 15015, "server"}, {Exists, 15007, "login"}, {Exists, 50000, "tessaro_credential"}}},
      {"EXEC sp_droplinkedsrvlogin @rmtsrvname=N'X'", {"linked_login"}, {{Exists, 15015, "server"}}},
      // Databases and Query Store.
      {"CREATE DATABASE [x];",
       {"database"},
       {{Exists, 15151, "owner"},
        {NameSpace, 15353, "owner", databaseOwnerCanOwn},
        {Bound, 50000, "name", databaseNameLeavesRoomForItsLog}}},
      {"ALTER AUTHORIZATION ON DATABASE::[x] TO [o];",
       {"database"},
       {{Exists, 15151, "owner"},
        {NameSpace, 15109, "owner", databaseOwnerCanOwn},
        {Absent, 15110, "owner", databaseOwnerCanOwn}}},
      {"DROP DATABASE [x];", {"database"}, {{BlockedDrop, 3702, "name"}}},
      {"ALTER DATABASE [x] SET RECOVERY FULL|BULK_LOGGED|SIMPLE;",
       {"database"},
       {{Edition, 50000, "recovery_model", recoveryOnEdition}}},
      {"ALTER DATABASE [x] SET READ_COMMITTED_SNAPSHOT ON|OFF;", {"database"}, {{BlockedDrop, 5070, "name"}}},
      {"ALTER DATABASE [x] SET COMPATIBILITY_LEVEL = n;",
       {"database"},
       {{Bound, 15048, "compatibility_level", onReading<DatabaseServerFaults>}}},
      {"ALTER DATABASE [x] SET QUERY_STORE = OFF;", {"query_store"}, {{Exists, 5011, "database"}}},
      {"[ALTER DATABASE [x] SET QUERY_STORE = ON; ]ALTER DATABASE [x] SET QUERY_STORE",
       {"query_store"},
       {{Exists, 5011, "database"}}},
      // Database principals.
      {"CREATE USER",
       {"database_user"},
       {{Exists, 911, "database"},
        {Exists, 15007, "user"},
        {NameSpace, 15023, "user", databasePrincipalNameFree},
        {Absent, 15063, "user", loginHasNoUserYet},
        {Bound, 15259, "default_schema", defaultSchemaOfCertificateUser}}},
      {"ALTER USER [u] WITH DEFAULT_SCHEMA = [s]",
       {"database_user"},
       {{Bound, 15259, "default_schema", defaultSchemaOfCertificateUser}}},
      {"DROP USER [u]", {"database_user"}, {{BlockedDrop, 15138, "user", principalOwnsNoSchema}}},
      {"CREATE ROLE [r] AUTHORIZATION [o]",
       {"database_role"},
       {{Exists, 911, "database"}, {Exists, 15151, "owner"}, {NameSpace, 15023, "role", databasePrincipalNameFree}}},
      {"ALTER AUTHORIZATION ON ROLE::[r] / ON SCHEMA::[s] TO [o]",
       {"database_role", "schema"},
       {{Exists, 15151, "owner"}}},
      {"DROP ROLE [r]",
       {"database_role"},
       {{BlockedDrop, 15144, "role", roleHasNoMembers}, {BlockedDrop, 15138, "role", principalOwnsNoSchema}}},
      {"sp_addrolemember / sp_droprolemember",
       {"database_role_member"},
       {{Exists, 15014, "role"}, {Exists, 15410, "user"}, {Bound, 15405, "user", memberIsNotSpecial}}},
      {"CREATE SCHEMA [s] AUTHORIZATION [o]", {"schema"}, {{Exists, 911, "database"}, {Exists, 15151, "owner"}}},
      {"DROP SCHEMA [s]", {"schema"}, {{BlockedDrop, 3729, "schema", schemaIsEmpty}}},
      {"GRANT / REVOKE at database, schema and object level",
       {"database_permission", "schema_permission", "object_permission"},
       {{Exists, 15151, "user"},
        {Exists, 15151, "schema"},
        {Exists, 15151, "object"},
        {Bound, 4606, "permission", onReading<ObjectPermissionServerFaults>},
        {NameSpace, 4624, "user", granteeIsNotTheOwner},
        {Edition, 102, "permission", editionFaults}}},
      // The Agent.
      {"sp_add_job", {"agent_job", "meta"}, {{Exists, 14262, "owner"}, {Exists, 14262, "operator"}}},
      {"sp_update_job", {"agent_job"}, {{Exists, 14262, "owner"}, {Exists, 14262, "operator"}}},
      {"sp_delete_job", {"agent_job", "meta"}, {{Exists, 14262, "job"}}},
      {"sp_add_jobserver", {"agent_job", "meta"}, {{Exists, 14262, "job"}}},
      {"sp_add_jobstep",
       {"agent_job_step", "meta"},
       {{Exists, 14262, "job"},
        {Exists, 14262, "database"},
        {Exists, 14262, "step.database"},
        {Absent, 14261, "step", stepNameFree}}},
      {"sp_update_jobstep", {"agent_job_step"}, {{Exists, 14262, "job"}}},
      {"sp_delete_jobstep", {"agent_job_step"}, {{Exists, 14262, "job"}}},
      {"sp_add_jobschedule",
       {"agent_job_schedule"},
       {{Exists, 14262, "job"}, {Bound, 50000, "job", onReading<JobScheduleServerFaults>}}},
      {"sp_update_schedule", {"agent_job_schedule"}, {{Exists, 14262, "job"}}},
      {"sp_detach_schedule", {"agent_job_schedule"}, {{Exists, 14262, "job"}}},
      {"sp_add_alert", {"agent_alert"}, {{Exists, 14262, "job_name"}, {Edition, 41914, "name", editionFaults}}},
      {"sp_update_alert", {"agent_alert"}, {{Exists, 14262, "job_name"}}},
      {"sp_delete_alert", {"agent_alert"}, {{Edition, 41914, "name", editionFaults}}},
      {"sp_add_notification / sp_delete_notification", {"agent_alert"}, {{Exists, 14262, "email_operators"}}},
      {"sp_add_operator / sp_update_operator / sp_delete_operator",
       {"agent_operator"},
       {{Edition, 41914, "name", editionFaults}}},
      {"sp_set_sqlagent_properties",
       {"agent"},
       {{Bound, 50000, "max_job_history", onReading<AgentServerFaults>},
        {Edition, 41914, "max_history", agentSettingsOnEdition}}},
      // The user's own scripts.
      {"the user's SQL script", {"sql_script"}, {{Bound, 50000, "script", scriptFaults}}},
  };
  return statements;
}

std::vector<base::Error> CheckPreconditions(const PreconditionSubject& subject, bool editionOnly) {
  std::vector<base::Error> out;
  std::set<PreconditionRule> ran;
  for (const Statement& st : Statements()) {
    if (std::find(st.types.begin(), st.types.end(), subject.reading.type) == st.types.end()) continue;
    for (const Precondition& p : st.preconditions) {
      if (p.rule == nullptr || (p.requirement == Requirement::Edition) != editionOnly) continue;
      if (!ran.insert(p.rule).second) continue;
      for (base::Error& err : p.rule(subject)) out.push_back(std::move(err));
    }
  }
  return out;
}

}  // namespace tessaro::vorn
