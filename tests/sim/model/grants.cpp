// GRANT and REVOKE of one permission: at server level to a login, a
// user-defined server role or public (in master, for the server's
// permission names; the other fixed server roles take none), and at
// database level to a user or role of the current database, on the
// database, on a schema (ON SCHEMA::[s]) or on an object (ON [s].[o]).
//
// A server permission changes the login's or role's permissions[] (public's
// in public_server_role); CONNECT on the database changes the user's
// connect member; the others change the database's permissions[] (see
// permissions.cpp). GRANT turns a denial into a grant and leaves a grant
// with grant option as it is; REVOKE removes every grant or denial of the
// permission to the grantee on the securable, its column permissions
// included, and refuses without CASCADE one held with grant option (4611).

#include <cctype>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/builtin_permissions.h"
#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

bool serverPermission(std::string_view perm) { return permissions::Known("SERVER", perm); }

// The principals no permission is granted to, denied or revoked from.
void specialGrantee(Call& c) {
  c.reply.Error(4624, "Cannot grant, deny, or revoke permissions to sa, dbo, entity owner, information_schema, sys, "
                      "or yourself.");
}

// The permission as the catalog names it: upper case, words of letters
// separated by single blanks; empty when it is not such a name.
std::string permissionName(std::string_view perm) {
  std::string out = base::Upper(perm);
  bool blank = true;
  for (char ch : out) {
    if (ch == ' ' && blank) return "";
    if (ch != ' ' && !std::isalpha(static_cast<unsigned char>(ch))) return "";
    blank = ch == ' ';
  }
  return blank ? "" : out;
}

// A permission held with grant option is revoked only with CASCADE, which
// takes it from those it was passed on to as well.
bool refusedWithoutCascade(Call& c, const Json& held, bool grant, bool cascade) {
  if (grant || cascade || base::Upper(catalog::Text(held, "state", "G")) != "W") return false;
  c.reply.Error(4611, "To revoke or deny grantable privileges, specify the CASCADE option.");
  return true;
}

// Answers 4617, the server's refusal of a grant to a role whose
// permissions no statement changes.
void specialRole(Call& c) { c.reply.Error(4617, "Cannot grant, deny or revoke permissions to or from special roles."); }

// The fixed server roles but public, and the ##MS_...## roles (fixed too,
// with preset permissions), whose permissions no statement changes.
bool fixedServerRole(Call& c, std::string_view grantee) {
  bool fixed = base::Upper(grantee).starts_with("##MS_");
  for (const char* r : catalog::kFixedServerRoles)
    fixed = fixed || (std::string_view(r) != "public" && catalog::Same(c.state, r, grantee));
  if (fixed) specialRole(c);
  return fixed;
}

// The grantee of a server permission: a login (a new one holds CONNECT
// SQL), a user-defined server role (a new one holds nothing) or public
// (which holds nothing unless the state says so), with its permissions[]
// made; null with the server's error answered.
Json* serverGrantee(Call& c) {
  const std::string& grantee = c.match.Get("grantee");
  if (catalog::Same(c.state, "public", grantee)) return &catalog::PublicServerRole(c.state);
  if (fixedServerRole(c, grantee)) return nullptr;
  catalog::StampLogins(c.state);
  if (Json* login = c.state.FindLogin(grantee)) {
    if (login->value("principal_id", int64_t{0}) == 1 ||
        catalog::Same(c.state, catalog::Text(*login, "name"), c.session.login))
      return specialGrantee(c), nullptr;
    if (!login->contains("permissions"))
      (*login)["permissions"] = Json::array({Json{{"permission", "CONNECT SQL"}, {"state", "G"}}});
    return login;
  }
  if (Json* role = c.state.Find(c.state.Section("server_roles", Json::array()), grantee)) {
    catalog::Array(*role, "permissions");
    return role;
  }
  c.reply.Error(4625, base::Sprintf("There is no such server principal '%s' or you do not have permission.", grantee));
  return nullptr;
}

void serverChange(Call& c, const std::string& perm, bool grant, bool cascade) {
  Json* grantee = serverGrantee(c);
  if (!grantee) return;
  Json& perms = (*grantee)["permissions"];
  // The rows are kept per grantor (sa when left out): a REVOKE takes back
  // the grant of the login it acts as, the one AS names or else the
  // caller; another grantor's row stays.
  std::string revoker = c.match.Get("grantor").empty() ? c.session.login : c.match.Get("grantor");
  if (!grant && !c.match.Get("grantor").empty() && !c.state.FindLogin(revoker)) {
    c.reply.Error(15151, base::Sprintf("Cannot find the login '%s', because it does not exist or you do not have "
                                       "permission.",
                                       revoker));
    return;
  }
  for (auto it = perms.begin(); it != perms.end(); ++it) {
    if (!catalog::Same(c.state, catalog::Text(*it, "permission"), perm)) continue;
    if (!grant && !catalog::Same(c.state, catalog::Text(*it, "grantor", "sa"), revoker)) continue;
    if (refusedWithoutCascade(c, *it, grant, cascade)) return;
    if (!grant) {
      perms.erase(it);
    } else if (!catalog::Granted(*it)) {
      (*it)["state"] = "G";
    }
    return;
  }
  // A new row names the caller as its grantor.
  if (grant) return perms.push_back(Json{{"permission", perm}, {"state", "G"}, {"grantor", c.session.login}});
  // A REVOKE of a server permission the principal does not hold: not
  // documented, so refused.
  c.reply.Error(50000, base::Sprintf("sim: REVOKE of %s, which '%s' does not hold (not documented: refused).", perm,
                                     c.match.Get("grantee")));
}

// What a database-level statement grants on: the class and securable.
struct Securable {
  std::string cls = "DATABASE";
  std::string schema;
  std::string object;
  std::string type;   // the object's catalog type
  std::string owner;  // the schema's owner: the owner of the schema and its objects
};

bool sameSecurable(const State& state, const Json& p, const Securable& s) {
  if (!catalog::Same(state, catalog::Text(p, "class", "DATABASE"), s.cls)) return false;
  if (s.cls == "DATABASE") return true;
  if (!catalog::Same(state, catalog::Text(p, "schema", "dbo"), s.schema)) return false;
  return s.cls == "SCHEMA" || catalog::Same(state, catalog::Text(p, "object"), s.object);
}

// The securable named by the statement, with the server's error answered
// when it does not exist; nothing then.
std::optional<Securable> securable(Call& c, Json& db) {
  Securable s;
  const std::string& schema = c.match.Get("schema");
  if (schema.empty()) return s;
  const Json* sch = c.state.Find(catalog::Schemas(db), schema);
  const std::string& object = c.match.Get("object");
  if (object.empty()) {
    if (!sch) {
      catalog::NotFound(c.reply, "find", "schema", schema);
      return std::nullopt;
    }
    s.cls = "SCHEMA";
    s.schema = catalog::Text(*sch, "name");
    s.owner = catalog::Text(*sch, "owner", "dbo");
    return s;
  }
  const Json* found = nullptr;
  for (const auto& o : catalog::Objects(db))
    if (sch && catalog::Same(c.state, catalog::Text(o, "name"), object) &&
        catalog::Same(c.state, catalog::Text(o, "schema", "dbo"), catalog::Text(*sch, "name")))
      found = &o;
  if (!found) {
    catalog::NotFound(c.reply, "find", "object", object);
    return std::nullopt;
  }
  s.cls = "OBJECT";
  s.schema = catalog::Text(*sch, "name");
  s.object = catalog::Text(*found, "name");
  s.type = catalog::Text(*found, "type", "U");
  s.owner = catalog::Text(*sch, "owner", "dbo");
  return s;
}

// A permission name the server has for no class: the statement does not
// parse.
void unknownPermission(Call& c, const std::string& perm) {
  c.reply.Error(102, base::Sprintf("Incorrect syntax near '%s'.", perm));
}

// A permission the securable's class or the object's type does not take.
void notCompatible(Call& c, const std::string& perm) {
  c.reply.Error(4606, base::Sprintf("Granted or revoked privilege %s is not compatible with object.", perm));
}

// Whether the instance's release has the permission of the class: a name
// a later release brought does not parse there (the server's error for it
// is not documented).
bool inRelease(Call& c, std::string_view cls, const std::string& perm) {
  return permissions::InRelease(cls, perm, catalog::MajorVersion(c.state),
                                static_cast<int>(catalog::EngineEdition(c.state)));
}

void databaseChange(Call& c, const std::string& perm, bool grant, bool cascade) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  auto target = securable(c, *db);
  if (!target) return;
  if (!permissions::Known(target->cls, perm)) {
    if (!permissions::KnownAnywhere(perm)) return unknownPermission(c, perm);
    return notCompatible(c, perm);
  }
  if (!inRelease(c, target->cls, perm)) return unknownPermission(c, perm);
  if (target->cls == "OBJECT" && !permissions::FitsObject(target->type, perm)) return notCompatible(c, perm);
  for (const char* special : {"dbo", "sys", "INFORMATION_SCHEMA"})
    if (catalog::Same(c.state, c.match.Get("grantee"), special)) return specialGrantee(c);
  const Json* principal = catalog::Principal(c.state, *db, c.match.Get("grantee"));
  if (!principal) {
    catalog::NotFound(c.reply, "find", "user", c.match.Get("grantee"));
    return;
  }
  std::string grantee = catalog::Text(*principal, "name");
  // The fixed database roles' permissions do not change; CONNECT goes to
  // users only. public, a fixed role too, takes grants.
  if (principal->value("fixed", false) && !catalog::Same(c.state, grantee, "public")) return specialRole(c);
  // CREATE DATABASE is a right of master alone; guest's access is not
  // taken away in master or tempdb.
  if (target->cls == "DATABASE" && perm == "CREATE DATABASE" &&
      !catalog::Same(c.state, catalog::Text(*db, "name"), "master")) {
    c.reply.Error(4619, "CREATE DATABASE permission can only be granted in the master database.");
    return;
  }
  std::string dbname = catalog::Text(*db, "name");
  if (!grant && target->cls == "DATABASE" && perm == "CONNECT" && catalog::Same(c.state, grantee, "guest") &&
      (catalog::Same(c.state, dbname, "master") || catalog::Same(c.state, dbname, "tempdb"))) {
    c.reply.Error(15182, "Cannot disable access to the guest user in master or tempdb.");
    return;
  }
  if (target->cls == "DATABASE" && perm == "CONNECT" && !c.state.Find(catalog::Users(*db), grantee)) {
    c.reply.Error(4627, "Cannot grant, deny, or revoke the connect database permission to roles and application roles.");
    return;
  }
  // The session's own user, and the owner of the securable, are refused.
  if ((!target->owner.empty() && catalog::Same(c.state, grantee, target->owner)) ||
      catalog::Same(c.state, catalog::Text(*principal, "login"), c.session.login))
    return specialGrantee(c);
  if (target->cls == "DATABASE" && perm == "CONNECT") {
    if (Json* user = c.state.Find(catalog::Users(*db), grantee)) {
      if (user->contains("connect") && user->at("connect").is_string() &&
          refusedWithoutCascade(c, Json{{"state", user->at("connect")}}, grant, cascade))
        return;
      if (!grant) (*user)["connect"] = nullptr;
      else if (!user->contains("connect") || !user->at("connect").is_string() || user->at("connect") == "D")
        (*user)["connect"] = "G";
      return;
    }
  }
  Json& perms = catalog::Permissions(*db);
  for (const auto& p : perms)
    if (sameSecurable(c.state, p, *target) && catalog::Same(c.state, catalog::Text(p, "permission"), perm) &&
        catalog::Same(c.state, catalog::Text(p, "grantee"), grantee) && refusedWithoutCascade(c, p, grant, cascade))
      return;
  // The rows are kept per grantor: a REVOKE takes back the grant of the
  // principal it acts as, the one AS names or else the caller's user (dbo
  // for a sysadmin); another grantor's row stays.
  std::string revoker = c.match.Get("grantor");
  bool named = !revoker.empty();
  // Whether Azure SQL Database takes AS on a REVOKE is not documented:
  // refused.
  if (named && catalog::AzureSQLDatabase(c.state)) {
    c.reply.Error(50000, "sim: REVOKE ... AS on Azure SQL Database (not documented: refused).");
    return;
  }
  if (named) {
    const Json* as = catalog::Principal(*db, revoker);
    if (!as) return catalog::NotFound(c.reply, "find", "user", revoker);
    revoker = catalog::Text(*as, "name");
  } else if (c.state.IsSysadmin(c.session.login)) {
    revoker = "dbo";
  } else {
    for (const auto& u : catalog::Users(*db))
      if (catalog::Same(c.state, catalog::Text(u, "login"), c.session.login)) revoker = catalog::Text(u, "name");
  }
  bool have = false, removed = false;
  for (auto it = perms.begin(); it != perms.end();) {
    bool same = sameSecurable(c.state, *it, *target) && catalog::Same(c.state, catalog::Text(*it, "permission"), perm) &&
                catalog::Same(c.state, catalog::Text(*it, "grantee"), grantee);
    if (same && !grant && !catalog::Same(c.state, catalog::Text(*it, "grantor", "dbo"), revoker)) {
      ++it;
      continue;
    }
    if (same && !grant) {
      it = perms.erase(it);
      removed = true;
      continue;
    }
    if (same && !it->contains("column")) {
      if (!catalog::Granted(*it)) (*it)["state"] = "G";
      have = true;
    }
    ++it;
  }
  // A REVOKE AS a principal that granted no such permission: not
  // documented, so refused.
  if (!grant && named && !removed) {
    c.reply.Error(50000, base::Sprintf("sim: REVOKE %s AS '%s', who granted it not to '%s' (not documented: refused).",
                                       perm, revoker, grantee));
    return;
  }
  if (!grant || have) return;
  // A new row names the caller's principal as its grantor.
  Json row{{"class", target->cls}, {"permission", perm}, {"grantee", grantee}, {"state", "G"},
           {"grantor", revoker.empty() ? "dbo" : revoker}};
  if (target->cls != "DATABASE") row["schema"] = target->schema;
  if (target->cls == "OBJECT") row["object"] = target->object;
  perms.push_back(std::move(row));
}

void change(Call& c, bool grant, bool cascade = false) {
  std::string perm = permissionName(c.match.Get("perm"));
  if (perm.empty()) {
    c.reply.Error(102, base::Sprintf("Incorrect syntax near '%s'.", grant ? "GRANT" : "REVOKE"));
    return;
  }
  if (c.match.Get("schema").empty() && serverPermission(perm)) {
    if (!inRelease(c, "SERVER", perm)) return unknownPermission(c, perm);
    // Azure SQL Database has no server scope.
    if (catalog::AzureSQLDatabase(c.state)) {
      c.reply.Error(40520, "Securable class 'server' not supported in this version of SQL Server.");
      return;
    }
    if (!catalog::Same(c.state, c.session.database, "master")) {
      c.reply.Error(4621, "Permissions at the server scope can only be granted when the current database is master");
      return;
    }
    serverChange(c, perm, grant, cascade);
    return;
  }
  databaseChange(c, perm, grant, cascade);
}

void RegisterGrants(Registry& r) {
  // A permission is words: a text that holds a further statement of the
  // batch is that statement's, each answered alone.
  auto oneStatement = [](const std::string& text) { return SplitStatements(text).size() == 1; };
  auto grant = [](Call& c) { change(c, true); };
  auto revoke = [](Call& c) { change(c, false); };
  auto revokeCascade = [](Call& c) { change(c, false, true); };
  r.Statement("grants.grant", "GRANT {any:perm} TO {name:grantee}", grant, oneStatement);
  r.Statement("grants.revoke", "REVOKE {any:perm} FROM {name:grantee}", revoke, oneStatement);
  r.Statement("grants.grant_schema", "GRANT {any:perm} ON SCHEMA::{name:schema} TO {name:grantee}", grant, oneStatement);
  r.Statement("grants.revoke_schema", "REVOKE {any:perm} ON SCHEMA::{name:schema} FROM {name:grantee}", revoke, oneStatement);
  r.Statement("grants.grant_object", "GRANT {any:perm} ON {name:schema}.{name:object} TO {name:grantee}", grant, oneStatement);
  r.Statement("grants.revoke_object", "REVOKE {any:perm} ON {name:schema}.{name:object} FROM {name:grantee}",
              revoke, oneStatement);
  r.Statement("grants.revoke_cascade", "REVOKE {any:perm} FROM {name:grantee} CASCADE", revokeCascade, oneStatement);
  r.Statement("grants.revoke_schema_cascade",
              "REVOKE {any:perm} ON SCHEMA::{name:schema} FROM {name:grantee} CASCADE", revokeCascade, oneStatement);
  r.Statement("grants.revoke_object_cascade",
              "REVOKE {any:perm} ON {name:schema}.{name:object} FROM {name:grantee} CASCADE", revokeCascade, oneStatement);
  // AS names the grantor whose grant is taken back.
  r.Statement("grants.revoke_as", "REVOKE {any:perm} FROM {name:grantee} AS {name:grantor}", revoke, oneStatement);
  r.Statement("grants.revoke_schema_as", "REVOKE {any:perm} ON SCHEMA::{name:schema} FROM {name:grantee} AS {name:grantor}",
              revoke, oneStatement);
  r.Statement("grants.revoke_object_as",
              "REVOKE {any:perm} ON {name:schema}.{name:object} FROM {name:grantee} AS {name:grantor}", revoke, oneStatement);
  r.Statement("grants.revoke_cascade_as", "REVOKE {any:perm} FROM {name:grantee} CASCADE AS {name:grantor}",
              revokeCascade, oneStatement);
  r.Statement("grants.revoke_schema_cascade_as",
              "REVOKE {any:perm} ON SCHEMA::{name:schema} FROM {name:grantee} CASCADE AS {name:grantor}", revokeCascade, oneStatement);
  r.Statement("grants.revoke_object_cascade_as",
              "REVOKE {any:perm} ON {name:schema}.{name:object} FROM {name:grantee} CASCADE AS {name:grantor}",
              revokeCascade, oneStatement);
}

SIM_RECOGNISERS(RegisterGrants);

}  // namespace
}  // namespace tessaro::sim
