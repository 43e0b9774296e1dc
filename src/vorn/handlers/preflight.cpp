// The checks before the first statement of a pass: each resource against
// its type's list (or its composite block's own checks), then the users
// that apply would create without a login to map them to.

#include "vorn/handlers/preflight.h"

#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/databases.h"
#include "ormo/dbprincipals.h"
#include "ormo/logins.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handler_util.h"
#include "vorn/handlers/reading.h"
#include "vorn/resource_map.h"

namespace tessaro::vorn {
namespace {

// Whether the version filter lets the resource run; one it cannot decide
// on runs, and the dispatcher reports the filter's failure.
bool preflightRuns(const ResourceBlock& rb, const ParseContext& ctx) {
  auto skip = SkipThis(rb, ctx);
  return !skip || !*skip;
}

// The logins that login resources of the run create.
std::set<std::string> loginsTheRunCreates(const std::vector<const ResourceBlock*>& resources, const ParseContext& ctx) {
  std::set<std::string> out;
  for (const ResourceBlock* rb : resources) {
    if (rb->ResourceType != "login" || rb->Ensure != "present" || !preflightRuns(*rb, ctx)) continue;
    if (auto name = rb->GetNameContext(ctx, {"name", "login"})) out.insert(FoldedName(*name));
  }
  return out;
}

// The failure that creating the user would meet: CREATE USER without a
// login maps the user to the login of its name, and fails when there is
// none. Only a user of an existing (writable) or pending database that
// does not exist yet is created; a Windows name may come in through a
// group's login and is left to the server. Nothing when the user needs no
// login or a read fails (the handler then reports the read).
base::Error missingUserLogin(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                             const std::set<std::string>& created) {
  auto user = rb.RequireStringContext(ctx, "user");
  auto database = rb.RequireStringContext(ctx, "database");
  if (!user || !database || user->find('\\') != std::string::npos || created.contains(FoldedName(*user))) return {};
  auto [login, err] = ormo::GetLogin(srv, *user);
  if (err || login.Exists) return {};
  if (!ctx.PendingDatabaseExists(*database)) {
    if (!ctx.DatabaseExists(*database)) return {};
    auto [db, dberr] = ormo::GetDatabase(srv, *database);
    if (dberr || !db.Exists || Untouchable(db)) return {};
    auto [found, uerr] = ormo::GetDatabaseUser(srv, *database, *user);
    if (uerr || found.Exists) return {};
  }
  return base::Errorf(
      "user '%s' of database '%s' needs a login of its name, which is neither on the server nor created by this "
      "configuration: apply would fail with '%s' is not a valid login or you do not have permission.",
      *user, *database, *user);
}

}  // namespace

std::vector<base::Error> CheckBeforeSending(const std::vector<const ResourceBlock*>& resources, const ParseContext& ctx,
                                            const ormo::Server& srv) {
  std::vector<base::Error> out;
  auto add = [&](const ResourceBlock& rb, const base::Error& err) { out.push_back(base::Wrap(rb.Place(), err)); };
  for (const ResourceBlock* rb : resources) {
    if (!preflightRuns(*rb, ctx)) continue;
    for (const auto& err : ReadingFaults(*rb, ctx)) add(*rb, err);
  }
  if (srv.AzureDB()) return out;
  std::set<std::string> created;
  bool listed = false;
  for (const ResourceBlock* rb : resources) {
    if (rb->ResourceType != "database_user" || rb->Ensure != "present" || !preflightRuns(*rb, ctx)) continue;
    if (!listed) {
      created = loginsTheRunCreates(resources, ctx);
      listed = true;
    }
    if (base::Error err = missingUserLogin(*rb, ctx, srv, created)) add(*rb, err);
  }
  return out;
}

}  // namespace tessaro::vorn
