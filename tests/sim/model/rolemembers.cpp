// Role membership through the system procedures, called as T-SQL text:
// EXEC sp_addrolemember / sp_droprolemember @rolename=..., @membername=...
// in the current database, EXEC sp_addsrvrolemember /
// sp_dropsrvrolemember @loginame=..., @rolename=... for the fixed server
// roles, and ALTER SERVER ROLE [r] ADD MEMBER | DROP MEMBER [l] for any
// server role.
//
// Database role members are the role's members[]; server role members are
// the login's roles[] ("sysadmin": true for sysadmin).

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/model/proccall.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

// The fixed server roles a login can be added to (public holds every one).
constexpr const char* kJoinableServerRoles[] = {"sysadmin",  "securityadmin", "serveradmin", "setupadmin", "processadmin",
                                                "diskadmin", "dbcreator",     "bulkadmin"};

// The text arguments of the call, or nothing with the error answered.
std::optional<std::pair<std::string, std::string>> arguments(Call& c, const char* first, const char* second) {
  auto call = ParseProcCall(c.text);
  std::optional<std::string> a, b;
  if (call) {
    a = call->Text(first);
    b = call->Text(second);
  }
  if (!a || !b) {
    c.reply.Error(201, base::Sprintf("Procedure or function '%s' expects parameters '@%s' and '@%s', which were not "
                                     "supplied.",
                                     call ? call->name : "?", first, second));
    return std::nullopt;
  }
  return std::make_pair(*a, *b);
}

// True when role is principal itself or one of its members, directly or
// through the roles among them: adding principal to role would close a
// circle.
bool memberOf(State& state, Json& db, const std::string& role, const std::string& principal, int depth = 0) {
  if (catalog::Same(state, role, principal)) return true;
  const Json* p = state.Find(catalog::Roles(db), principal);
  if (!p || depth > 64 || !p->contains("members") || !(*p)["members"].is_array()) return false;
  for (const auto& m : (*p)["members"])
    if (m.is_string() && memberOf(state, db, role, m.get<std::string>(), depth + 1)) return true;
  return false;
}

void databaseMember(Call& c, bool add) {
  auto args = arguments(c, "rolename", "membername");
  if (!args) return;
  auto& [role_name, member_name] = *args;
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  Json* role = c.state.Find(catalog::Roles(*db), role_name);
  if (!role) {
    if (c.state.Find(catalog::Users(*db), role_name))
      return c.reply.Error(15409, base::Sprintf("'%s' is not a role.", role_name));
    return c.reply.Error(15014, base::Sprintf("The role '%s' does not exist in the current database.", role_name));
  }
  const Json* member = catalog::Principal(c.state, *db, member_name);
  if (!member)
    return c.reply.Error(15410, base::Sprintf("User or role '%s' does not exist in this database.", member_name));
  std::string name = catalog::Text(*member, "name");
  std::string role_canonical = catalog::Text(*role, "name");
  if (catalog::Same(c.state, role_canonical, "public"))
    return c.reply.Error(15081, "Membership of the public role cannot be changed.");
  if (catalog::Same(c.state, name, "dbo")) {
    c.reply.Error(15405, base::Sprintf("Cannot use the special principal '%s'.", name));
    return;
  }
  // A fixed role (or public) is made a member of no role; the server's
  // number for it is not known.
  if (add && (member->value("fixed", false) || catalog::Same(c.state, name, "public"))) {
    c.reply.Error(50000, base::Sprintf("sim: the fixed role '%s' cannot be made a member of a role.", name));
    return;
  }
  if (add && memberOf(c.state, *db, role_canonical, name))
    return c.reply.Error(15413, "Cannot make a role a member of itself.");
  Json& members = catalog::Array(*role, "members");
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (!catalog::Same(c.state, it->get<std::string>(), name)) continue;
    if (!add) members.erase(it);
    return;
  }
  if (add) members.push_back(name);
}

// Adds the login to the server role or drops it from it: the role named
// by the fixed roles' procedures (fixed only, as their documentation says)
// or by ALTER SERVER ROLE (a user-defined role too); public takes no members
// either way, as every login is in it.
void serverMembership(Call& c, const std::string& login_name, const std::string& role_name, bool add, bool fixed_only) {
  std::string role;
  // Azure SQL Database has none of the classic fixed server roles.
  if (!catalog::AzureSQLDatabase(c.state))
    for (const char* r : kJoinableServerRoles)
      if (catalog::Same(c.state, r, role_name)) role = r;
  if (!fixed_only)
    if (const Json* r = c.state.Find(c.state.Section("server_roles", Json::array()), role_name))
      role = catalog::Text(*r, "name");
  Json* login = c.state.FindLogin(login_name);  // after the lookup above, which may add a section
  if (fixed_only && !login) {
    c.reply.Error(15007, base::Sprintf("'%s' is not a valid login or you do not have permission.", login_name));
    return;
  }
  if (role.empty()) {
    if (fixed_only && catalog::Same(c.state, role_name, "public"))
      c.reply.Error(15081, "Membership of the public role cannot be changed.");
    else if (fixed_only) c.reply.Error(15402, base::Sprintf("'%s' is not a fixed server role.", role_name));
    else if (catalog::Same(c.state, role_name, "public")) c.reply.Error(15405, "Cannot use the special principal 'public'.");
    else catalog::NotFound(c.reply, "alter", "server role", role_name);
    return;
  }
  if (!login) {
    if (catalog::Same(c.state, login_name, role)) return c.reply.Error(15413, "Cannot make a role a member of itself.");
    return catalog::NotFound(c.reply, add ? "add" : "drop", "principal", login_name);
  }
  std::string name = catalog::Text(*login, "name");
  if (catalog::Same(c.state, name, "sa")) {
    c.reply.Error(15405, "Cannot use the special principal 'sa'.");
    return;
  }
  Json& roles = catalog::Array(*login, "roles");
  bool member = role == "sysadmin" && login->value("sysadmin", false);
  for (auto it = roles.begin(); it != roles.end();) {
    bool same = catalog::Same(c.state, it->get<std::string>(), role);
    member = member || same;
    it = same && !add ? roles.erase(it) : it + 1;
  }
  // Adding a member again, or dropping one that is not: not documented.
  if (add == member) {
    c.reply.Error(50000, base::Sprintf("sim: '%s' is %s a member of the server role '%s' (not documented: refused).",
                                       name, add ? "already" : "not", role));
    return;
  }
  if (role == "sysadmin") (*login)["sysadmin"] = add;
  else if (add) roles.push_back(role);
}

void serverMember(Call& c, bool add) {
  if (catalog::NoSuchProcedureInAzure(c, add ? "sp_addsrvrolemember" : "sp_dropsrvrolemember")) return;
  auto args = arguments(c, "loginame", "rolename");
  if (!args) return;
  serverMembership(c, args->first, args->second, add, true);
}

void alterServerRole(Call& c, bool add) {
  serverMembership(c, c.match.Get("member"), c.match.Get("role"), add, false);
}

void RegisterRolemembers(Registry& r) {
  r.Statement("rolemembers.add", "EXEC sp_addrolemember {any}", [](Call& c) { databaseMember(c, true); });
  r.Statement("rolemembers.drop", "EXEC sp_droprolemember {any}", [](Call& c) { databaseMember(c, false); });
  r.Statement("rolemembers.add_server", "EXEC sp_addsrvrolemember {any}", [](Call& c) { serverMember(c, true); });
  r.Statement("rolemembers.drop_server", "EXEC sp_dropsrvrolemember {any}", [](Call& c) { serverMember(c, false); });
  r.Statement("rolemembers.alter_server_role_add", "ALTER SERVER ROLE {name:role} ADD MEMBER {name:member}",
              [](Call& c) { alterServerRole(c, true); });
  r.Statement("rolemembers.alter_server_role_drop", "ALTER SERVER ROLE {name:role} DROP MEMBER {name:member}",
              [](Call& c) { alterServerRole(c, false); });
}

SIM_RECOGNISERS(RegisterRolemembers);

}  // namespace
}  // namespace tessaro::sim
