// The references of a target's resources, resolved against the server's
// catalogs and what the run creates, before anything is sent.

#include "vorn/plan/references.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/job.h"
#include "ormo/databases.h"
#include "ormo/dbprincipals.h"
#include "ormo/linkedservers.h"
#include "ormo/logins.h"
#include "ormo/operators.h"
#include "ormo/schemas.h"
#include "ormo/serverroles.h"
#include "base/secret.h"
#include "pkg/vault/repo/provider.h"
#include "pkg/vault/vaulter.h"
#include "vorn/config/fs.h"
#include "vorn/plan/catalog_refusals.h"
#include "vorn/plan/effects.h"
#include "vorn/kit/handler_util.h"
#include "vorn/plan/plan.h"
#include "vorn/plan/preconditions.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/config/job_block.h"
#include "vorn/types/registry.h"

namespace tessaro::vorn {
namespace {

// The job a job block stands for, when rb is one.
const JobBlock* jobBlockOf(const ResourceBlock& rb) {
  return dynamic_cast<const JobBlock*>(rb.MetaBlock.get());
}

// The kind of object as messages name it.
std::string_view kindName(ObjectKind k) {
  switch (k) {
    case ObjectKind::Login: return "login";
    case ObjectKind::Operator: return "operator";
    case ObjectKind::Job: return "job";
    case ObjectKind::LinkedServer: return "linked server";
    case ObjectKind::Database: return "database";
    case ObjectKind::DatabaseUser: return "database user";
    case ObjectKind::DatabaseRole: return "database role";
    case ObjectKind::UserLogin: return "login";
    case ObjectKind::Schema: return "schema";
    case ObjectKind::ServerRole: return "server role";
    case ObjectKind::ServerPrincipal: return "server principal";
    case ObjectKind::DatabasePrincipal: return "database principal";
    case ObjectKind::SchemaObject: return "object";
    case ObjectKind::JobStep: return "job step";
  }
  return "object";
}

// One kind of object a reference names: how the server knows it, and the
// server's words when it is missing.
struct Kind {
  ObjectKind kind;
  // false also when the read fails; schema: the one holding the object,
  // for an object of a schema
  bool (*onServer)(const ormo::Server&, const std::string& name, const std::string& database,
                   const std::string& schema);
  std::string (*refusal)(const std::string&);
  /// The names never refused: objects every server or database has, and
  /// Windows names, which may come in through a group's login, as the
  /// server's collation compares names; none: all are looked for.
  bool (*unchecked)(std::string_view name, std::string_view collation) = nullptr;
  /// The kinds of the objects of the run that are objects of this kind (a
  /// user or a role for a database principal); none: the kind itself.
  std::vector<ObjectKind> createdAs = {};
};

bool loginOnServer(const ormo::Server& srv, const std::string& name) {
  auto [login, err] = ormo::GetLogin(srv, name);
  return err || login.Exists;
}
bool loginKindOnServer(const ormo::Server& srv, const std::string& name, const std::string&, const std::string&) {
  return loginOnServer(srv, name);
}
bool operatorOnServer(const ormo::Server& srv, const std::string& name, const std::string&, const std::string&) {
  auto [op, err] = ormo::GetAgentOperator(srv, name);
  return err || op.Exists;
}
bool jobOnServer(const ormo::Server& srv, const std::string& name, const std::string&, const std::string&) {
  auto [job, err] = ormo::agent::GetJobRow(srv, name);
  return err || job.Exists;
}
bool linkedServerOnServer(const ormo::Server& srv, const std::string& name, const std::string&, const std::string&) {
  auto [ls, err] = ormo::GetLinkedServer(srv, name);
  return err || ls.Exists;
}
bool databaseOnServer(const ormo::Server& srv, const std::string& name, const std::string&, const std::string&) {
  auto [db, err] = ormo::GetDatabase(srv, name);
  return err || db.Exists;
}
bool databaseRoleOnServer(const ormo::Server& srv, const std::string& name, const std::string& database,
                          const std::string&) {
  if (database.empty()) return true;
  auto [role, err] = ormo::GetDatabaseRole(srv, database, name);
  return err || role.Exists;
}
bool serverRoleOnServer(const ormo::Server& srv, const std::string& name, const std::string&, const std::string&) {
  auto [role, err] = ormo::GetServerRole(srv, name);
  return err || role.Exists;
}
// A login first: the logins are read for other resources anyway.
bool serverPrincipalOnServer(const ormo::Server& srv, const std::string& name, const std::string&,
                             const std::string&) {
  return loginOnServer(srv, name) || serverRoleOnServer(srv, name, "", "");
}
// A user first: the users of a database are read for other resources anyway.
bool databasePrincipalOnServer(const ormo::Server& srv, const std::string& name, const std::string& database,
                               const std::string&) {
  if (database.empty()) return true;
  auto [user, err] = ormo::GetDatabaseUser(srv, database, name);
  return err || user.Exists || databaseRoleOnServer(srv, name, database, "");
}
bool schemaOnServer(const ormo::Server& srv, const std::string& name, const std::string& database,
                    const std::string&) {
  if (database.empty()) return true;
  auto [schema, err] = ormo::GetSchema(srv, database, name);
  return err || schema.Exists;
}
// A database that is not there has no objects; its objects are read only
// once it is.
bool schemaObjectOnServer(const ormo::Server& srv, const std::string& name, const std::string& database,
                          const std::string& schema) {
  if (database.empty() || schema.empty()) return true;
  auto [db, dberr] = ormo::GetDatabase(srv, database);
  if (dberr) return true;
  if (!db.Exists) return false;
  auto [object, err] = ormo::GetObject(srv, database, schema, name);
  return err || object.Exists;
}

// A Windows name, whatever the collation: a backslash.
bool windowsName(std::string_view name, std::string_view) { return name.find('\\') != std::string_view::npos; }
bool everyServerHasRole(std::string_view name, std::string_view collation) {
  return FixedServerRole(name, collation) || PublicRole(name, collation);
}
bool everyDatabaseHasRole(std::string_view name, std::string_view collation) {
  return FixedDatabaseRole(name, collation) || PublicRole(name, collation);
}

const Kind kLogin{ObjectKind::Login, loginKindOnServer, [](const std::string& name) { return NotALoginWords(name); },
                  windowsName};
const Kind kOperator{ObjectKind::Operator, operatorOnServer, [](const std::string& name) {
                       return base::Sprintf("The specified @operator_name ('%s') does not exist.", name);
                     }};
const Kind kJob{ObjectKind::Job, jobOnServer, [](const std::string& name) {
                  return base::Sprintf("The specified @job_name ('%s') does not exist.", name);
                }};
const Kind kLinkedServer{ObjectKind::LinkedServer, linkedServerOnServer,
                         [](const std::string& name) {
                           return base::Sprintf(
                               "The server '%s' does not exist. Use sp_helpserver to show available servers.", name);
                         }};
const Kind kDatabase{ObjectKind::Database, databaseOnServer, [](const std::string& name) {
                       return base::Sprintf("The specified @database_name ('%s') does not exist.", name);
                     }};
// sp_addrolemember's words (15014) for a role it does not find.
const Kind kDatabaseRole{ObjectKind::DatabaseRole, databaseRoleOnServer,
                         [](const std::string& name) {
                           return base::Sprintf("The role '%s' does not exist in the current database.", name);
                         },
                         everyDatabaseHasRole};
const Kind kServerRole{ObjectKind::ServerRole, serverRoleOnServer,
                       [](const std::string& name) { return MissingObjectWords("alter", "server role", name); },
                       everyServerHasRole};
// GRANT's words (4625) for a server grantee it does not find.
const Kind kServerPrincipal{ObjectKind::ServerPrincipal, serverPrincipalOnServer,
                            [](const std::string& name) {
                              return base::Sprintf(
                                  "There is no such server principal '%s' or you do not have permission.", name);
                            },
                            [](std::string_view name, std::string_view collation) {
                              return windowsName(name, collation) || everyServerHasRole(name, collation);
                            },
                            {ObjectKind::Login}};
const Kind kDatabasePrincipal{ObjectKind::DatabasePrincipal, databasePrincipalOnServer,
                              [](const std::string& name) { return MissingObjectWords("find", "user", name); },
                              [](std::string_view name, std::string_view collation) {
                                return EveryDatabaseHasUser(name, collation) || everyDatabaseHasRole(name, collation);
                              },
                              {ObjectKind::DatabaseUser, ObjectKind::DatabaseRole}};
const Kind kSchema{ObjectKind::Schema, schemaOnServer,
                   [](const std::string& name) { return MissingObjectWords("find", "schema", name); },
                   EveryDatabaseHasSchema};
const Kind kSchemaObject{ObjectKind::SchemaObject, schemaObjectOnServer,
                         [](const std::string& name) { return MissingObjectWords("find", "object", name); }};

// The kind of a referenced object, for the kinds looked up by name alone;
// none for the others.
const Kind* kindOf(ObjectKind k) {
  switch (k) {
    case ObjectKind::Login: return &kLogin;
    case ObjectKind::Operator: return &kOperator;
    case ObjectKind::Job: return &kJob;
    case ObjectKind::LinkedServer: return &kLinkedServer;
    case ObjectKind::Database: return &kDatabase;
    case ObjectKind::DatabaseRole: return &kDatabaseRole;
    case ObjectKind::ServerRole: return &kServerRole;
    case ObjectKind::ServerPrincipal: return &kServerPrincipal;
    case ObjectKind::DatabasePrincipal: return &kDatabasePrincipal;
    case ObjectKind::Schema: return &kSchema;
    case ObjectKind::SchemaObject: return &kSchemaObject;
    default: return nullptr;
  }
}

// Whether the objects of a kind are those of the Agent, which the run
// makes none of on a server without one.
bool agentKind(ObjectKind k) { return k == ObjectKind::Operator || k == ObjectKind::Job || k == ObjectKind::JobStep; }

// Whether the resource is an object of the Agent or a part of one (a job,
// its step or schedule, an operator), which its handler leaves alone on a
// server without an Agent. An alert is kept in msdb on every edition.
bool agentObject(const TypeDescription& type, const ResourceReading& reading) {
  for (const ObjectReference& ref : type.references)
    if (ref.partOf && agentKind(ref.kind)) return true;
  if (!type.creates) return false;
  for (const ServerObject& o : type.creates(reading))
    if (agentKind(o.kind)) return true;
  return false;
}

// Resolves the references of the resource at one index into out.
class Resolver {
 public:
  Resolver(const ResourceBlock& rb, std::size_t index, const ormo::Server& srv, const RunObjects& run,
           ReferenceFaults& out)
      : rb_(rb), index_(index), srv_(srv), run_(run), out_(out) {}

  // What the run does to the object around the resource: nothing to an
  // object of the Agent on a server without one.
  RunObjects::Around around(ObjectKind kind, const std::string& name, const std::string& database = "") const {
    if (agentKind(kind) && !srv_.HasAgent()) return {};
    return run_.Find(kind, name, database, index_, srv_.Collation);
  }
  // The same for an object of any of the kinds the run creates of kind:
  // the last change before the resource, and the first creation after it.
  RunObjects::Around around(const Kind& kind, const std::string& name, const std::string& database) const {
    if (kind.createdAs.empty()) return around(kind.kind, name, database);
    RunObjects::Around out;
    for (ObjectKind k : kind.createdAs) {
      RunObjects::Around a = around(k, name, database);
      if (a.before && (!out.before || a.before->index > out.before->index)) out.before = a.before;
      if (a.later && (!out.later || a.later->index < out.later->index)) out.later = a.later;
    }
    return out;
  }

  // Whether a resource before this one creates the object and none drops
  // it after.
  static bool createdBefore(const RunObjects::Around& a) { return a.before && !a.before->drops; }

  // Whether the object the reference names is there when the resource
  // runs: one every server or database has, created by an earlier
  // resource, or on the server and not dropped before; else notes the
  // warning or the fault, with refusal (empty: the kind's words). True
  // when it is there.
  bool resolve(const Kind& kind, const std::string& name, const std::string& database = "",
               const std::string& schema = "", const std::string& refusal = "") {
    if (kind.unchecked && kind.unchecked(name, srv_.Collation)) return true;
    RunObjects::Around a = around(kind, name, database);
    if (createdBefore(a)) return true;
    if (!a.before && kind.onServer(srv_, name, database, schema)) return true;
    refuse(a, base::Sprintf("it names %s '%s'", kindName(kind.kind), name),
           refusal.empty() ? kind.refusal(name) : refusal);
    return false;
  }

  // Notes what subject needs, which is not there when the resource runs:
  // dropped by an earlier resource, created only by a later one, or else
  // neither on the server nor created (refusal: the server's words).
  void refuse(const RunObjects::Around& a, const std::string& subject, const std::string& refusal) {
    if (a.before) {
      out_.faults.push_back(base::Errorf("%s, which %s drops before it: apply would fail with %s", subject,
                                         a.before->place, refusal));
      return;
    }
    if (a.later && scriptBefore() == nullptr) {
      // A resource a composite block stands for (a job or login block)
      // follows nothing but the blocks before it.
      std::string fix =
          !rb_.Composite.empty()
              ? base::Sprintf("define it before this %s block, which takes no depends_on", rb_.Composite)
              : base::Sprintf("make this resource follow it with depends_on = [\"%s\"]", a.later->urn);
      out_.faults.push_back(base::Errorf("%s, which only %s creates, after it: apply would fail with %s; %s", subject,
                                         a.later->place, refusal, fix));
      return;
    }
    unresolved(subject, refusal);
  }

  // Notes what subject needs as left to the last script before the
  // resource, or else as the fault apply would meet: refusal, the
  // server's words.
  void unresolved(const std::string& subject, const std::string& refusal) {
    if (const std::string* script = scriptBefore()) {
      out_.warnings.push_back(base::Sprintf(
          "%s, which is neither on the server nor created by this configuration; left to %s, which runs before it "
          "and may create it",
          subject, *script));
      return;
    }
    out_.faults.push_back(base::Errorf(
        "%s, which is neither on the server nor created by this configuration: apply would fail with %s", subject,
        refusal));
  }

 private:
  // The place of the last SQL script before the resource that may run:
  // one its type is sure will not run creates nothing.
  const std::string* scriptBefore() const {
    for (auto s = run_.scripts.rbegin(); s != run_.scripts.rend(); ++s) {
      if (s->index >= index_) continue;
      const TypeDescription* type = FindResourceType(s->reading->type);
      PlanView before{run_, s->index, srv_.Collation};
      if (type != nullptr && type->runs && type->runs(*s->reading, srv_, s->pushFile, &before) == false) continue;
      return &s->place;
    }
    return nullptr;
  }

  const ResourceBlock& rb_;
  std::size_t index_;
  const ormo::Server& srv_;
  const RunObjects& run_;
  ReferenceFaults& out_;
};

// The login a database user that apply would create maps to: CREATE USER
// without a login takes the login of the user's name. Only a user that
// is not in its database yet is created; a Windows name may come in
// through a group's login and is left to the server.
void checkUserLogin(const std::string& user, const std::string& database, const ormo::Server& srv, Resolver& r) {
  if (user.empty() || database.empty() || user.find('\\') != std::string::npos ||
      EveryDatabaseHasUser(user, srv.Collation))
    return;
  RunObjects::Around login = r.around(ObjectKind::Login, user);
  if (Resolver::createdBefore(login) || (!login.before && loginOnServer(srv, user))) return;
  auto [db, err] = ormo::GetDatabase(srv, database);
  if (err || Untouchable(db)) return;
  if (db.Exists) {
    auto [found, uerr] = ormo::GetDatabaseUser(srv, database, user);
    if (uerr || found.Exists) return;
  } else if (!Resolver::createdBefore(r.around(ObjectKind::Database, database))) {
    return;  // a database nothing before it creates: the handler reports it
  }
  r.refuse(login, base::Sprintf("user '%s' of database '%s' needs a login of its name", user, database),
           NotALoginWords(user));
}

// The vault credential apply would read for the resource: named by it,
// held by the vault and, where apply may send a password hash, not one
// that only begins like a hash, nor a hash where the edition takes a
// password only; a login's password the server takes (at most 128
// characters).
base::Error checkCredential(const CredentialAttribute& c, const ResourceReading& reading, const ParseContext& ctx,
                            const ormo::Server& srv) {
  auto credname = c.needed(reading, srv);
  if (!credname) return credname.error();
  if (!*credname) return {};
  auto vaulter = repo::OpenVaultFS(ctx.VaultProvider, FS());
  if (!vaulter) return {};  // the handler reports a vault that cannot be opened
  auto cred = (*vaulter)->Get(**credname);
  if (!cred) return vault::GetFailed(cred.error());
  base::WipeOnExit wipe(cred->Password);
  const bool hashed = c.takesHash && cred->Hashed();
  if (c.takesHash)
    if (base::Error err = RefuseMalformedPasswordHash(**credname, cred->Password)) return err;
  if (hashed) return RefuseHashOnEdition(**credname, srv.EngineEdition);
  if (c.takesHash) return RefusePasswordLength(cred->Password);
  return {};
}

// A SQL login the run creates with the SID an earlier login it creates is
// given: the second CREATE LOGIN would be refused.
base::Error sharedSID(std::size_t index, const ormo::Server& srv, const RunObjects& run) {
  auto mine = std::find_if(run.sids.begin(), run.sids.end(), [&](const auto& s) { return s.index == index; });
  if (mine == run.sids.end() || loginOnServer(srv, mine->login)) return {};
  for (auto other = run.sids.begin(); other != mine; ++other)
    if (other->sid == mine->sid && !loginOnServer(srv, other->login))
      return base::Errorf("login '%s' (%s) is created first with the same sid: apply would fail with Supplied "
                          "parameter sid is in use.",
                          other->login, other->place);
  return {};
}

// The objects the resource at index creates or drops that an earlier
// resource of the run creates or drops too, one of the two creating, as
// the server's collation compares their names: the two would change one
// object back and forth (a drop and a create undo each other on every
// run), or the second create would fail. Two drops leave the object
// dropped.
void sameObjects(std::size_t index, const ormo::Server& srv, const RunObjects& run, ReferenceFaults& out) {
  for (std::size_t at : run.OfResource(index, srv.Collation)) {
    const RunObjects::Change& mine = run.changes[at];
    for (std::size_t o : run.OfObject(mine, srv.Collation)) {
      const RunObjects::Change& other = run.changes[o];
      if (other.index >= index) break;  // the changes are in processing order
      if (mine.drops && other.drops) continue;
      out.faults.push_back(base::Errorf(
          "%s '%s' is the %s '%s' of %s: the server's collation makes the two names one", kindName(mine.kind),
          mine.name, kindName(other.kind), other.name, other.place));
      break;
    }
  }
}

// A resource that creates nothing whose key the server's collation makes
// one with an earlier one's: the two are one object (a permission, a
// membership) named twice, which the second would change back and forth
// or find done.
void sameKeys(std::size_t index, const ormo::Server& srv, const RunObjects& run, ReferenceFaults& out) {
  const RunObjects::Keyed* mine = run.KeyedAt(index, srv.Collation);
  if (mine == nullptr) return;
  for (std::size_t o : run.OfKey(*mine, srv.Collation)) {
    const RunObjects::Keyed& other = run.keyed[o];
    if (other.index >= index) break;  // the keys are in processing order
    // One text is one resource: the configuration's resource map merges
    // them into one.
    if (other.key == mine->key) continue;
    out.faults.push_back(base::Errorf(
        "key '%s' is the key '%s' of %s: the server's collation makes the two one object, named twice", mine->key,
        other.key, other.place));
    return;
  }
}

// The parts of a job block that the server's collation makes one: a
// second step or schedule of one name fails when it is added.
void samePartNames(const JobBlock& job, const ormo::Server& srv, ReferenceFaults& out) {
  for (const auto* parts : {&job.Steps, &job.Schedules})
    for (std::size_t i = 0; i < parts->size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (base::CollationEqual((*parts)[i].Name, (*parts)[j].Name, srv.Collation)) {
          std::string_view what = parts == &job.Steps ? "step" : "schedule";
          out.faults.push_back(base::Errorf("%s '%s' (%s) is the %s '%s' (%s): the server's collation makes the two "
                                            "names one",
                                            what, (*parts)[i].Name, FileLine((*parts)[i].DefRange), what,
                                            (*parts)[j].Name, FileLine((*parts)[j].DefRange)));
          break;
        }
}

// A present resource in an object that a resource before it drops, which
// takes it along (as its type's within names what it lives in): the
// statement finds what it lives in gone. A reference of its own that
// names the dropped object has said so already. A statement in a database
// runs there, and the server says the database is not there; in any other
// object the server's words are those of the object's kind.
void inADroppedObject(const ResourceReading& reading, std::size_t index, const ormo::Server& srv,
                      const RunObjects& run, ReferenceFaults& out) {
  if (!out.faults.empty()) return;
  const RunObjects::Change* drop = TakenBefore(run, reading, index, srv);
  if (drop == nullptr) return;
  const Kind* kind = kindOf(drop->kind);
  std::string words = drop->kind == ObjectKind::Database ? DatabaseMissingWords(drop->name)
                      : kind != nullptr                  ? kind->refusal(drop->name)
                                                         : std::string();
  if (words.empty()) return;
  out.faults.push_back(base::Errorf("it goes with %s '%s', which %s drops before it: apply would fail with %s",
                                    kindName(drop->kind), drop->name, drop->place, words));
}

// A step or schedule resource of a job that a job block of the run
// defines whole, with its own steps and schedules.
void partOfAJobBlock(const std::string& job, const ormo::Server& srv, const RunObjects& run, ReferenceFaults& out) {
  for (const RunObjects::Change& c : run.changes)
    if (c.jobBlock && !c.drops && c.kind == ObjectKind::Job && base::CollationEqual(c.name, job, srv.Collation)) {
      out.faults.push_back(base::Errorf(
          "job '%s' is defined by %s, a job block, which defines its steps and schedules itself", job, c.place));
      return;
    }
}

}  // namespace

std::string RunObjects::key(ObjectKind kind, std::string_view name, std::string_view database,
                            std::string_view collation) const {
  return std::to_string(static_cast<int>(kind)) + '\x1f' + base::CollationFold(database, collation) + '\x1f' +
         base::CollationFold(name, collation);
}

void RunObjects::index(std::string_view collation) const {
  if (indexed_ && indexedFor_ == collation) return;
  byObject_.clear();
  byResource_.clear();
  byKey_.clear();
  keyedAt_.clear();
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    byObject_[key(c.kind, c.name, c.database, collation)].push_back(i);
    byResource_[c.index].push_back(i);
  }
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    byKey_[base::CollationFold(keyed[i].key, collation)].push_back(i);
    keyedAt_[keyed[i].index] = i;
  }
  indexed_ = true;
  indexedFor_ = std::string(collation);
}

const std::vector<std::size_t>& RunObjects::OfResource(std::size_t at, std::string_view collation) const {
  static const std::vector<std::size_t> none;
  index(collation);
  auto it = byResource_.find(at);
  return it == byResource_.end() ? none : it->second;
}

const std::vector<std::size_t>& RunObjects::OfObject(const Change& c, std::string_view collation) const {
  static const std::vector<std::size_t> none;
  index(collation);
  auto it = byObject_.find(key(c.kind, c.name, c.database, collation));
  return it == byObject_.end() ? none : it->second;
}

const RunObjects::Keyed* RunObjects::KeyedAt(std::size_t at, std::string_view collation) const {
  index(collation);
  auto it = keyedAt_.find(at);
  return it == keyedAt_.end() ? nullptr : &keyed[it->second];
}

const std::vector<std::size_t>& RunObjects::OfKey(const Keyed& k, std::string_view collation) const {
  static const std::vector<std::size_t> none;
  index(collation);
  auto it = byKey_.find(base::CollationFold(k.key, collation));
  return it == byKey_.end() ? none : it->second;
}

RunObjects::Around RunObjects::Find(ObjectKind kind, std::string_view name, std::string_view database,
                                    std::size_t index, std::string_view collation) const {
  Around out;
  for (std::size_t at : OfObject(Change{kind, std::string(name), std::string(database), index, {}, {}}, collation)) {
    const Change& c = changes[at];
    if (c.index == index) continue;
    if (c.index < index) out.before = &c;
    else if (!c.drops && out.later == nullptr) out.later = &c;
  }
  return out;
}

RunObjects RunObjects::Of(const std::vector<const ResourceBlock*>& resources,
                          const std::vector<const ResourceReading*>& readings) {
  RunObjects out;
  out.readings = readings;
  auto add = [&](const ServerObject& o, std::size_t i, const ResourceBlock& rb, bool jobBlock) {
    if (o.name.empty()) return;
    out.changes.push_back({o.kind, o.name, o.database, i, rb.Place(), rb.URN, rb.Ensure == "absent", jobBlock});
  };
  for (std::size_t i = 0; i < resources.size() && i < readings.size(); ++i) {
    const ResourceBlock& rb = *resources[i];
    const bool changes = rb.Ensure == "present" || rb.Ensure == "absent";
    const ResourceReading* reading = readings[i];
    if (reading == nullptr) continue;
    const TypeDescription* type = FindResourceType(reading->type);
    if (type == nullptr) continue;
    if (type->createsAnything) {
      out.scripts.push_back({i, rb.Place(), reading, rb.ProcessConfig.PushFile});
      continue;
    }
    const std::size_t before = out.changes.size();
    if (changes && type->creates)
      for (const ServerObject& o : type->creates(*reading)) {
        add(o, i, rb, type->compositeBlock);
        if (rb.Ensure == "present" && o.kind == ObjectKind::Login && !o.name.empty() && !o.sid.empty())
          out.sids.push_back({i, o.name, o.sid, rb.Place()});
      }
    if (out.changes.size() == before && !rb.Key.empty()) out.keyed.push_back({i, rb.Key, rb.Place()});
  }
  return out;
}

ReferenceFaults CheckReferences(const ResourceBlock& rb, const ResourceReading* reading, std::size_t index,
                                const ParseContext& ctx, const ormo::Server& srv, const RunObjects& run,
                                const std::vector<OwnerChange>& owners) {
  ReferenceFaults out;
  // What the target's edition or release has no statement or form for
  // comes first: on Azure SQL Database the catalogs below are not there.
  if (reading) {
    PreconditionSubject subject{rb, *reading, index, srv, run, owners};
    for (base::Error& err : CheckPreconditions(subject, true)) out.faults.push_back(std::move(err));
    // The credential a creation reads, which names no catalog.
    const TypeDescription* type = FindResourceType(reading->type);
    if (srv.AzureDB() && rb.Ensure == "present" && type && type->credential)
      if (base::Error err = checkCredential(*type->credential, *reading, ctx, srv)) out.faults.push_back(err);
    if (srv.AzureDB()) return out;
    // What the server refuses of the statements the resource sends,
    // whatever its ensure.
    for (base::Error& err : CheckPreconditions(subject, false)) out.faults.push_back(std::move(err));
  }
  if (srv.AzureDB()) return out;
  sameObjects(index, srv, run, out);
  sameKeys(index, srv, run, out);
  // References only of a resource that may create its object: one that
  // only alters an object changes nothing when the object is missing.
  if (rb.Ensure != "present") return out;
  Resolver r(rb, index, srv, run, out);
  if (reading == nullptr) return out;
  const TypeDescription* type = FindResourceType(reading->type);
  if (type == nullptr) return out;
  // A job block: the names of its parts, then its references, whatever
  // its faults.
  if (const JobBlock* job = jobBlockOf(rb)) {
    samePartNames(*job, srv, out);
    if (!srv.HasAgent()) return out;
    for (const ObjectReference& ref : type->references)
      if (const Kind* kind = kindOf(ref.kind))
        for (const std::string& name : ref.names(*reading))
          r.resolve(*kind, name, "", "", ref.refusal ? ref.refusal(*reading, name) : "");
    return out;
  }
  if (base::Error err = sharedSID(index, srv, run)) out.faults.push_back(err);
  if (type->credential)
    if (base::Error err = checkCredential(*type->credential, *reading, ctx, srv)) out.faults.push_back(err);
  // A reading with faults is refused for them alone: a name it holds may
  // be what is wrong with it.
  if (!reading->faults.empty()) return out;
  // What the handler leaves alone names nothing.
  if (!srv.HasAgent() && agentObject(*type, *reading)) return out;
  bool schemaThere = true;
  for (const ObjectReference& ref : type->references) {
    std::vector<std::string> names = ref.names(*reading);
    if (ref.kind == ObjectKind::UserLogin) {
      for (const ServerObject& user : type->creates ? type->creates(*reading) : std::vector<ServerObject>{})
        if (user.kind == ObjectKind::DatabaseUser) checkUserLogin(user.name, user.database, srv, r);
      continue;
    }
    std::string database = ref.database ? ref.database(*reading) : std::string();
    std::string schema = ref.schema ? ref.schema(*reading) : std::string();
    // An object is looked for only in a schema that is there: the one
    // refusal names what is missing first.
    if (ref.kind == ObjectKind::SchemaObject && !schemaThere) continue;
    const Kind* kind = kindOf(ref.kind);
    if (kind == nullptr) continue;
    for (const std::string& name : names)
      if (!name.empty()) {
        if (ref.partOf) partOfAJobBlock(name, srv, run, out);
        bool there = r.resolve(*kind, name, database, schema, ref.refusal ? ref.refusal(*reading, name) : "");
        if (ref.kind == ObjectKind::Schema) schemaThere = there;
      }
  }
  inADroppedObject(*reading, index, srv, run, out);
  return out;
}

}  // namespace tessaro::vorn
