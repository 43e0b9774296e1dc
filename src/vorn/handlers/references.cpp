// The references of a target's resources, resolved against the server's
// catalogs and what the run creates, before anything is sent.

#include "vorn/handlers/references.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/agent/job.h"
#include "ormo/databases.h"
#include "ormo/dbprincipals.h"
#include "ormo/linkedservers.h"
#include "ormo/logins.h"
#include "ormo/operators.h"
#include "base/secret.h"
#include "pkg/vault/repo/provider.h"
#include "vorn/fs.h"
#include "vorn/handlers/handler_util.h"
#include "vorn/handlers/server_refusals.h"
#include "vorn/job_block.h"

namespace tessaro::vorn {
namespace {

bool among(const std::vector<std::string>& loose, std::string_view name) {
  return std::find(loose.begin(), loose.end(), base::LooseFold(name)) != loose.end();
}

// The name a read gives, or nothing when it fails or is empty (the
// handler reports that).
std::optional<std::string> named(const base::Result<std::string>& name) {
  if (!name || name->empty()) return std::nullopt;
  return *name;
}

// The job a job block stands for, when rb is one.
const JobBlock* jobBlockOf(const ResourceBlock& rb) {
  return rb.ResourceType == "meta" ? dynamic_cast<const JobBlock*>(rb.MetaBlock.get()) : nullptr;
}

// One kind of reference: how the run and the server know the object, and
// the server's words when it is neither.
struct Kind {
  std::string_view what;  // names the kind in messages
  const std::vector<std::string> RunObjects::*created;
  bool (*onServer)(const ormo::Server&, const std::string&);  // false also when the read fails
  std::string (*refusal)(const std::string&);
};

bool loginOnServer(const ormo::Server& srv, const std::string& name) {
  auto [login, err] = ormo::GetLogin(srv, name);
  return err || login.Exists;
}
bool operatorOnServer(const ormo::Server& srv, const std::string& name) {
  auto [op, err] = ormo::GetAgentOperator(srv, name);
  return err || op.Exists;
}
bool jobOnServer(const ormo::Server& srv, const std::string& name) {
  auto [job, err] = ormo::agent::GetJobRow(srv, name);
  return err || job.Exists;
}
bool linkedServerOnServer(const ormo::Server& srv, const std::string& name) {
  auto [ls, err] = ormo::GetLinkedServer(srv, name);
  return err || ls.Exists;
}

const Kind kOperator{"operator", &RunObjects::operators, operatorOnServer, [](const std::string& name) {
                       return base::Sprintf("The specified @operator_name ('%s') does not exist.", name);
                     }};
const Kind kJob{"job", &RunObjects::jobs, jobOnServer, [](const std::string& name) {
                  return base::Sprintf("The specified @job_name ('%s') does not exist.", name);
                }};
const Kind kLinkedServer{"linked server", &RunObjects::linkedServers, linkedServerOnServer,
                         [](const std::string& name) {
                           return base::Sprintf(
                               "The server '%s' does not exist. Use sp_helpserver to show available servers.", name);
                         }};

// Resolves one reference into out.
class Resolver {
 public:
  Resolver(std::size_t index, const ormo::Server& srv, const RunObjects& run, ReferenceFaults& out)
      : index_(index), srv_(srv), run_(run), out_(out) {}

  // Whether the run creates the object or the server has it; else notes
  // the warning or the fault.
  void resolve(const Kind& kind, const std::string& name) {
    if (among(run_.*kind.created, name) || kind.onServer(srv_, name)) return;
    unresolved(base::Sprintf("it names %s '%s'", kind.what, name), kind.refusal(name));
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
  // The place of the last SQL script that runs before the resource.
  const std::string* scriptBefore() const {
    const std::string* last = nullptr;
    for (const auto& [at, place] : run_.scripts)
      if (at < index_) last = &place;
    return last;
  }

  std::size_t index_;
  const ormo::Server& srv_;
  const RunObjects& run_;
  ReferenceFaults& out_;
};

// The login a database user that apply would create maps to: CREATE USER
// without a login takes the login of the user's name. Only a user that
// is not in its database yet is created; a Windows name may come in
// through a group's login and is left to the server.
void checkUserLogin(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv, const RunObjects& run,
                    Resolver& r) {
  auto user = named(rb.RequireStringContext(ctx, "user"));
  auto database = named(rb.RequireStringContext(ctx, "database"));
  if (!user || !database || user->find('\\') != std::string::npos || EveryDatabaseHasUser(*user)) return;
  if (among(run.logins, *user) || loginOnServer(srv, *user)) return;
  auto [db, err] = ormo::GetDatabase(srv, *database);
  if (err || Untouchable(db)) return;
  if (db.Exists) {
    auto [found, uerr] = ormo::GetDatabaseUser(srv, *database, *user);
    if (uerr || found.Exists) return;
  } else if (!ctx.PendingDatabaseExists(*database)) {
    return;  // a database nothing creates: the handler reports it
  }
  r.unresolved(base::Sprintf("user '%s' of database '%s' needs a login of its name", *user, *database),
               base::Sprintf("'%s' is not a valid login or you do not have permission.", *user));
}

// The credential a SQL login that apply would create takes its password
// from: named by the resource and held by the vault. Nothing for a login
// on the server, which is never created.
base::Error loginCredential(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv) {
  auto name = named(rb.GetNameContext(ctx, {"name", "login"}));
  if (!name || name->find('\\') != std::string::npos || loginOnServer(srv, *name)) return {};
  auto credname = rb.RequireString("tessaro_credential");
  if (!credname) return credname.error();
  auto vaulter = repo::OpenVaultFS(ctx.VaultProvider, FS());
  if (!vaulter) return {};  // the handler reports a vault that cannot be opened
  auto cred = (*vaulter)->Get(*credname);
  if (!cred) return base::Wrap("vault.get", cred.error());
  base::WipeOnExit wipe(cred->Password);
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

}  // namespace

RunObjects RunObjects::Of(const std::vector<const ResourceBlock*>& resources, const ParseContext& ctx,
                          bool (*runs)(const ResourceBlock&, const ParseContext&)) {
  RunObjects out;
  auto add = [](std::vector<std::string>& list, const base::Result<std::string>& name) {
    if (auto n = named(name)) list.push_back(base::LooseFold(*n));
  };
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const ResourceBlock& rb = *resources[i];
    if (!runs(rb, ctx)) continue;
    if (rb.ResourceType == "sql_script") out.scripts.emplace_back(i, rb.Place());
    if (rb.Ensure != "present") continue;
    if (rb.ResourceType == "login") add(out.logins, rb.GetNameContext(ctx, {"name", "login"}));
    if (rb.ResourceType == "login" && rb.Exists("sid"))
      if (auto name = named(rb.GetNameContext(ctx, {"name", "login"})), sid = named(rb.GetStringContext({}, "sid"));
          name && sid)
        out.sids.push_back({i, *name, base::Upper(*sid), rb.Place()});
    if (rb.ResourceType == "agent_operator") add(out.operators, rb.RequireName());
    if (rb.ResourceType == "agent_job") add(out.jobs, rb.GetName({"job"}));
    if (rb.ResourceType == "linked_server") add(out.linkedServers, rb.GetNameContext(ctx, {"name"}));
    if (const JobBlock* job = jobBlockOf(rb)) add(out.jobs, job->Label);
  }
  return out;
}

ReferenceFaults CheckReferences(const ResourceBlock& rb, std::size_t index, const ParseContext& ctx,
                                const ormo::Server& srv, const RunObjects& run) {
  ReferenceFaults out;
  // Only a resource that may create its object: one that only alters an
  // object changes nothing when the object is missing.
  if (rb.Ensure != "present" || srv.AzureDB()) return out;
  Resolver r(index, srv, run, out);
  const std::string& type = rb.ResourceType;
  if (type == "database_user") {
    checkUserLogin(rb, ctx, srv, run, r);
    return out;
  }
  if (type == "login") {
    if (base::Error err = loginCredential(rb, ctx, srv)) out.faults.push_back(err);
    if (base::Error err = sharedSID(index, srv, run)) out.faults.push_back(err);
    return out;
  }
  if (type == "linked_server") {
    if (auto name = named(rb.GetNameContext(ctx, {"name"})))
      if (base::Error e = RefuseLinkedServerNamedAsInstance(*name, srv.InstanceName)) out.faults.push_back(e);
    return out;
  }
  if (type == "linked_login") {
    if (auto server = named(rb.GetNameContext(ctx, {"server"})))
      r.resolve(kLinkedServer, *server);
    return out;
  }
  if (!srv.HasAgent()) return out;
  if (type == "agent_job") {
    auto texts = rb.GetMapOfStrings();
    if (auto it = texts.find("operator"); it != texts.end() && !it->second.empty())
      r.resolve(kOperator, it->second);
  } else if (type == "agent_alert") {
    if (!rb.Exists("email_operators")) return out;
    auto ops = rb.GetStringArrayContext(ctx, "email_operators");
    if (ops)
      for (const auto& op : *ops) r.resolve(kOperator, op);
  } else if (type == "agent_job_step" || type == "agent_job_schedule") {
    auto texts = rb.GetMapOfStrings();
    if (auto it = texts.find("job"); it != texts.end() && !it->second.empty()) r.resolve(kJob, it->second);
  } else if (const JobBlock* job = jobBlockOf(rb); job && job->Operator && !job->Operator->empty()) {
    r.resolve(kOperator, *job->Operator);
  }
  return out;
}

}  // namespace tessaro::vorn
