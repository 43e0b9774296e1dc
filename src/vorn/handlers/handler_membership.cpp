// The role membership handlers: a database user in a database role, and a
// login in a server role. Both add or remove one membership through the
// system procedures; "alter" never changes one. One handler serves both
// kinds, driven by the kind's row below.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "ormo/dbprincipals.h"
#include "ormo/logins.h"
#include "ormo/serverperms.h"
#include "vorn/handlers/handler_util.h"
#include "vorn/handlers/attribute_lists.h"
#include "vorn/handlers/handlers.h"

namespace tessaro::vorn {
// A namespace of its own keeps these helpers apart from those of the other
// handlers compiled in the same unit.
namespace memberships {
namespace {

// The membership a resource names.
struct Membership {
  std::string database;  // empty for a server role
  std::string role;
  std::string member;  // the user or login
};

struct Kind {
  std::string_view type;  // the resource type
  std::vector<std::string_view> required;
  // Reads the membership's names; a failure is the handler's error as it is.
  base::Result<Membership> (*names)(const ResourceBlock&, const ParseContext&);
  // Whether the member is in the role.
  base::Result<bool> (*held)(const ormo::Server&, const Membership&);
  // The texts, from the names quoted as Unicode literals.
  Relation (*texts)(const Membership& m, const std::string& role, const std::string& member);
  bool needs_login;  // the login must exist before it is added
};

base::Result<Membership> databaseNames(const ResourceBlock& rb, const ParseContext& ctx) {
  auto texts = rb.GetMapOfStringsContext(ctx);
  Membership m{texts["database"], texts["role"], texts["user"]};
  if (m.database.empty()) return base::Fail(base::New("database is required"));
  if (m.role.empty()) return base::Fail(base::New("role is required"));
  if (m.member.empty()) return base::Fail(base::New("user is required"));
  return m;
}

base::Result<Membership> serverNames(const ResourceBlock& rb, const ParseContext& ctx) {
  auto login = rb.RequireStringContext(ctx, "login");
  if (!login) return base::Fail(login.error());
  auto role = rb.RequireStringContext(ctx, "role");
  if (!role) return base::Fail(role.error());
  return Membership{"", std::move(*role), std::move(*login)};
}

base::Result<bool> databaseHeld(const ormo::Server& srv, const Membership& m) {
  return ormo::IsDatabaseRoleMember(srv, m.database, m.role, m.member);
}

base::Result<bool> serverHeld(const ormo::Server& srv, const Membership& m) {
  return ormo::IsServerRoleMember(srv, m.member, m.role);
}

Relation databaseTexts(const Membership& m, const std::string& role, const std::string& member) {
  std::string names = base::Sprintf("Database: '%s' Role: '%s' Member '%s'", m.database, m.role, m.member);
  std::string args = base::Sprintf(" @rolename=%s, @membername=%s;", role, member);
  return {names + " is present; should be ABSENT", "EXEC sp_droprolemember" + args, "drop-s.execute",
          names + " is absent; should be PRESENT", "EXEC sp_addrolemember" + args, "add-s.execute"};
}

Relation serverTexts(const Membership& m, const std::string& role, const std::string& member) {
  std::string names = base::Sprintf("Server Role: '%s' member '%s'", m.role, m.member);
  std::string args = base::Sprintf(" @loginame=%s, @rolename=%s;", member, role);
  return {names + " is present; should be ABSENT", "EXEC sp_dropsrvrolemember" + args, "revoke-s.execute",
          names + " is absent; should be PRESENT", "EXEC sp_addsrvrolemember" + args, "grant-s.execute"};
}

const Kind kDatabaseMember{"database_role_member", {"database", "user", "role"},
                           databaseNames, databaseHeld, databaseTexts, false};
const Kind kServerMember{"server_role_member", {}, serverNames, serverHeld, serverTexts,
                         true};

ProcessResult process(const Kind& k, const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                      bool apply) {
  HandlerRun early(srv, apply);
  if (base::Error err = RefuseOtherAttributes(rb, k.type)) return early.Fail(err);
  if (base::Error err = rb.requiredFields(k.required)) return early.Fail(err);
  auto m = k.names(rb, ctx);
  if (!m) return early.Fail(m.error());

  bool in_db = !m->database.empty();
  HandlerRun run(srv, apply, in_db ? m->database : "master", in_db ? SQLLine::Database : SQLLine::Server);
  if (in_db) {
    auto db = ReadDatabase(run, srv, m->database, "s.getdatabase");
    if (!db || Untouchable(*db)) return run.Done();
  }
  auto held = k.held(srv, *m);
  if (!held) return run.Fail(held.error());
  auto role = QuotedUnicode(run, m->role);
  auto member = role ? QuotedUnicode(run, m->member) : std::nullopt;
  if (!member) return run.Done();

  Relation texts = k.texts(*m, *role, *member);
  // The statement is logged as in test mode before the login is looked up;
  // the run logs it again only when it goes on to run it.
  auto loginExists = [&]() {
    auto [login, err] = ormo::GetLogin(srv, m->member);
    if (!err && login.Exists) return true;
    logSQL(srv.InstanceName, texts.add);
    if (err) return run.Stop(base::Wrap("getlogin", err));
    return run.Stop(base::Errorf("login '%s' doesn't exist", m->member));
  };
  Converge(run, rb.Ensure, *held, texts, k.needs_login ? std::function<bool()>(loginExists) : std::function<bool()>());
  return run.Done();
}

}  // namespace
}  // namespace memberships

ProcessResult processDatabaseRoleMember(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                                        bool apply) {
  return memberships::process(memberships::kDatabaseMember, rb, ctx, srv, apply);
}

ProcessResult processServerRoleMember(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                                      bool apply) {
  return memberships::process(memberships::kServerMember, rb, ctx, srv, apply);
}

}  // namespace tessaro::vorn
