// Changes to the principals and schemas of the current database: CREATE,
// ALTER and DROP USER, CREATE and DROP ROLE, CREATE and DROP SCHEMA, and
// ALTER AUTHORIZATION ON ROLE:: and SCHEMA::, with the server's errors.
//
// A new user is mapped to the login of its name (error 15007 when there is
// none) and gets dbo as its default schema unless it is a Windows group; a
// dropped principal leaves the roles it was a member of and loses its
// permissions.

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"
#include "sim/model/catalog.h"
#include "sim/registry.h"

namespace tessaro::sim {
namespace {

// The principal of the current database that the label names, canonical,
// or "" with error 15151 "Cannot find the user ..." answered.
std::string principal(Call& c, Json& db, const std::string& label) {
  const Json* p = catalog::Principal(c.state, db, c.match.Get(label));
  if (!p) {
    catalog::NotFound(c.reply, "find", "user", c.match.Get(label));
    return "";
  }
  return catalog::Text(*p, "name");
}

bool nameTaken(Call& c, Json& db, const std::string& name) {
  // sys and INFORMATION_SCHEMA are users of every database too.
  bool reserved = catalog::Same(c.state, name, "sys") || catalog::Same(c.state, name, "INFORMATION_SCHEMA");
  if (!reserved && !catalog::Principal(c.state, db, name)) return false;
  c.reply.Error(15023, base::Sprintf("User, group, or role '%s' already exists in the current database.", name));
  return true;
}

// Erases the element of array that p points to.
void eraseElement(Json& array, const Json* p) {
  for (auto it = array.begin(); it != array.end(); ++it) {
    if (&*it == p) {
      array.erase(it);
      return;
    }
  }
}

// True, with error 15138 answered, when the principal owns a schema.
bool ownsSchema(Call& c, Json& db, const std::string& name) {
  for (const auto& s : catalog::Schemas(db)) {
    if (catalog::Same(c.state, catalog::Text(s, "owner", "dbo"), name)) {
      c.reply.Error(15138, "The database principal owns a schema in the database, and cannot be dropped.");
      return true;
    }
  }
  return false;
}

// True, with error 15421 answered, when the principal owns a role.
bool ownsRole(Call& c, Json& db, const std::string& name) {
  for (const auto& r : catalog::Roles(db)) {
    if (r.value("fixed", false) || !catalog::Same(c.state, catalog::Text(r, "owner", "dbo"), name)) continue;
    c.reply.Error(15421, "The database principal owns a database role and cannot be dropped.");
    return true;
  }
  return false;
}

// True, with error 15284 answered, when the principal granted or denied a
// permission that is still held: it is named as a grantor.
bool isGrantor(Call& c, Json& db, const std::string& name) {
  for (const auto& p : catalog::Permissions(db)) {
    if (!catalog::Same(c.state, catalog::Text(p, "grantor", "dbo"), name)) continue;
    c.reply.Error(15284, "The database principal has granted or denied permissions to objects in the database and "
                         "cannot be dropped.");
    return true;
  }
  return false;
}

// Takes a dropped principal out of every role and every permission.
void forget(const State& state, Json& db, const std::string& name) {
  for (auto& r : catalog::Roles(db)) {
    if (!r.contains("members")) continue;
    Json& members = r["members"];
    for (auto it = members.begin(); it != members.end();)
      it = catalog::Same(state, it->get<std::string>(), name) ? members.erase(it) : it + 1;
  }
  Json& perms = catalog::Permissions(db);
  for (auto it = perms.begin(); it != perms.end();)
    it = catalog::Same(state, catalog::Text(*it, "grantee"), name) ? perms.erase(it) : it + 1;
}

// True for a user mapped to a certificate or an asymmetric key.
bool mappedToKey(const Json& user) {
  std::string type = base::Lower(catalog::Text(user, "type"));
  return type == "certificate" || type == "c" || type == "asymmetric_key" || type == "k";
}

// Answers 15259: such a user has no default schema (CREATE USER and ALTER
// USER refuse the clause for it).
void certificateSchema(Call& c) {
  c.reply.Error(15259, "The DEFAULT_SCHEMA clause cannot be used with a principal mapped to a certificate or an "
                       "asymmetric key.");
}

void createUser(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  std::string name = c.match.Get("user");
  if (nameTaken(c, *db, name)) return;
  catalog::StampLogins(c.state);
  const Json* login = c.state.FindLogin(name);
  if (!login) {
    c.reply.Error(15007, base::Sprintf("'%s' is not a valid login or you do not have permission.", name));
    return;
  }
  std::string login_name = catalog::Text(*login, "name");
  Value sid = catalog::HexBytes((*login)["sid"]);
  // The owner's login is mapped to dbo already.
  bool mapped = !db->contains("owner_sid") && catalog::Same(c.state, catalog::Text(*db, "owner", "sa"), login_name);
  for (const auto& u : catalog::Users(*db)) {
    if (catalog::Same(c.state, catalog::Text(u, "login"), login_name) || (u.contains("sid") && catalog::HexBytes(u["sid"]) == sid))
      mapped = true;
  }
  if (mapped) {
    c.reply.Error(15063, "The login already has an account under a different user name.");
    return;
  }
  std::string type = catalog::LoginType(*login);
  const std::string& schema = c.match.Get("schema");
  // A user of a certificate or asymmetric key login is mapped to it and has
  // no default schema.
  if ((type == "C" || type == "K") && !schema.empty()) return certificateSchema(c);
  Json user{{"name", name},
            {"principal_id", catalog::NextPrincipalID(*db)},
            {"type", type == "G"   ? "group"
                     : type == "U" ? "windows"
                     : type == "C" ? "certificate"
                     : type == "K" ? "asymmetric_key"
                                   : "sql"},
            {"login", login_name}};
  if (!schema.empty()) user["default_schema"] = schema;
  else if (type == "S" || type == "U") user["default_schema"] = "dbo";
  catalog::Users(*db).push_back(std::move(user));
}

void alterUser(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  Json* user = c.state.Find(catalog::Users(*db), c.match.Get("user"));
  if (!user) return catalog::NotFound(c.reply, "alter", "user", c.match.Get("user"));
  // A user mapped to a certificate or an asymmetric key has no default
  // schema (CREATE USER and ALTER USER refuse the clause for them).
  if (mappedToKey(*user)) return certificateSchema(c);
  (*user)["default_schema"] = c.match.Get("schema");
}

void dropUser(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  Json& users = catalog::Users(*db);
  const Json* user = c.state.Find(users, c.match.Get("user"));
  if (!user) return catalog::NotFound(c.reply, "drop", "user", c.match.Get("user"));
  std::string name = catalog::Text(*user, "name");
  for (const char* fixed : {"dbo", "guest", "sys", "INFORMATION_SCHEMA"}) {
    if (catalog::Same(c.state, name, fixed)) {
      c.reply.Error(15150, base::Sprintf("Cannot drop the user '%s'.", name));
      return;
    }
  }
  if (ownsSchema(c, *db, name) || ownsRole(c, *db, name) || isGrantor(c, *db, name)) return;
  forget(c.state, *db, name);
  eraseElement(users, user);
}

void createRole(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  std::string name = c.match.Get("role");
  if (nameTaken(c, *db, name)) return;
  std::string owner = "dbo";
  if (!c.match.Get("owner").empty()) {
    owner = principal(c, *db, "owner");
    if (owner.empty()) return;
  }
  catalog::Roles(*db).push_back(Json{
      {"name", name}, {"principal_id", catalog::NextPrincipalID(*db)}, {"owner", owner}, {"members", Json::array()}});
}

void dropRole(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  Json& roles = catalog::Roles(*db);
  const Json* role = c.state.Find(roles, c.match.Get("role"));
  if (!role) return catalog::NotFound(c.reply, "drop", "role", c.match.Get("role"));
  std::string name = catalog::Text(*role, "name");
  if (role->value("fixed", false)) {
    c.reply.Error(15150, base::Sprintf("Cannot drop the role '%s'.", name));
    return;
  }
  if (!role->value("members", Json::array()).empty()) {
    c.reply.Error(15144, "The role has members. It must be empty before it can be dropped.");
    return;
  }
  if (ownsSchema(c, *db, name) || ownsRole(c, *db, name) || isGrantor(c, *db, name)) return;
  forget(c.state, *db, name);
  eraseElement(roles, role);
}

void createSchema(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  std::string name = c.match.Get("schema");
  if (c.state.Find(catalog::Schemas(*db), name)) {
    c.reply.Error(2714, base::Sprintf("There is already an object named '%s' in the database.", name));
    return;
  }
  std::string owner = "dbo";
  if (!c.match.Get("owner").empty()) {
    owner = principal(c, *db, "owner");
    if (owner.empty()) return;
  }
  int64_t id = catalog::NextSchemaID(*db);
  catalog::Schemas(*db).push_back(Json{{"name", name}, {"schema_id", id}, {"owner", owner}});
}

void dropSchema(Call& c) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  Json& schemas = catalog::Schemas(*db);
  const Json* schema = c.state.Find(schemas, c.match.Get("schema"));
  if (!schema) return catalog::NotFound(c.reply, "drop", "schema", c.match.Get("schema"));
  std::string name = catalog::Text(*schema, "name");
  int64_t id = (*schema)["schema_id"].get<int64_t>();
  if (id <= 4 || (id >= 16384 && id <= 16393)) {
    c.reply.Error(15150, base::Sprintf("Cannot drop the schema '%s'.", name));
    return;
  }
  for (const auto& o : catalog::Objects(*db)) {
    if (catalog::Same(c.state, catalog::Text(o, "schema", "dbo"), name)) {
      c.reply.Error(3729, base::Sprintf("Cannot drop schema '%s' because it is being referenced by object '%s'.", name,
                                        catalog::Text(o, "name")));
      return;
    }
  }
  Json& perms = catalog::Permissions(*db);
  for (auto it = perms.begin(); it != perms.end();) {
    bool on = !catalog::Same(c.state, catalog::Text(*it, "class", "DATABASE"), "DATABASE") &&
              catalog::Same(c.state, catalog::Text(*it, "schema", "dbo"), name);
    it = on ? perms.erase(it) : it + 1;
  }
  eraseElement(schemas, schema);
}

// ALTER AUTHORIZATION ON ROLE:: or SCHEMA:: in the list of that kind.
void alterAuthorization(Call& c, const char* list, const char* kind) {
  Json* db = catalog::CurrentDatabase(c);
  if (!db) return;
  Json& entries = std::string_view(list) == "roles" ? catalog::Roles(*db) : catalog::Schemas(*db);
  Json* target = c.state.Find(entries, c.match.Get("target"));
  if (!target || target->value("fixed", false)) return catalog::NotFound(c.reply, "find", kind, c.match.Get("target"));
  std::string name = catalog::Text(*target, "name");
  bool schema = std::string_view(list) == "schemas";
  // The system schemas, and the fixed roles' schemas (whether their owner
  // may move is not documented), keep their owners.
  int64_t id = schema ? target->value("schema_id", int64_t{0}) : 0;
  if (schema && ((id >= 1 && id <= 4) || (id >= 16384 && id <= 16393))) {
    c.reply.Error(15151, base::Sprintf("Cannot alter the schema '%s', because it does not exist or you do not have "
                                       "permission.",
                                       name));
    return;
  }
  std::string owner = principal(c, *db, "owner");
  if (owner.empty()) return;
  // A Windows group user or a user mapped to a certificate or a key as the
  // owner of a role or schema: not documented, so refused as the server
  // refuses such owners for other entities.
  const Json* o = c.state.Find(catalog::Users(*db), owner);
  std::string type = o ? base::Lower(catalog::Text(*o, "type")) : "";
  if (o && (type == "group" || type == "g" || mappedToKey(*o))) {
    c.reply.Error(15353, base::Sprintf("An entity of type %s cannot be owned by a role, a group, an approle, or by "
                                       "principals mapped to certificates or asymmetric keys.",
                                       kind));
    return;
  }
  (*target)["owner"] = owner;
  // Every permission granted on the target goes with the change of owner:
  // on a schema, those on its objects that have no owner of their own too.
  if (!schema) return;
  std::vector<std::string> owned;
  for (const auto& obj : catalog::Objects(*db))
    if (!obj.contains("owner") && catalog::Same(c.state, catalog::Text(obj, "schema", "dbo"), name))
      owned.push_back(catalog::Text(obj, "name"));
  Json& perms = catalog::Permissions(*db);
  for (auto it = perms.begin(); it != perms.end();) {
    std::string cls = base::Upper(catalog::Text(*it, "class", "DATABASE"));
    bool on = cls != "DATABASE" && catalog::Same(c.state, catalog::Text(*it, "schema", "dbo"), name) &&
              (cls == "SCHEMA" || std::any_of(owned.begin(), owned.end(), [&](const std::string& n) {
                 return catalog::Same(c.state, n, catalog::Text(*it, "object"));
               }));
    it = on ? perms.erase(it) : it + 1;
  }
}

void RegisterDbprincipalChanges(Registry& r) {
  r.Statement("dbprincipals.create_user", "CREATE USER {name:user}", createUser);
  r.Statement("dbprincipals.create_user_schema", "CREATE USER {name:user} WITH DEFAULT_SCHEMA = {name:schema}",
              createUser);
  r.Statement("dbprincipals.alter_user", "ALTER USER {name:user} WITH DEFAULT_SCHEMA = {name:schema}", alterUser);
  r.Statement("dbprincipals.drop_user", "DROP USER {name:user}", dropUser);
  r.Statement("dbprincipals.create_role", "CREATE ROLE {name:role}", createRole);
  r.Statement("dbprincipals.create_role_owner", "CREATE ROLE {name:role} AUTHORIZATION {name:owner}", createRole);
  r.Statement("dbprincipals.drop_role", "DROP ROLE {name:role}", dropRole);
  r.Statement("dbprincipals.alter_role_owner", "ALTER AUTHORIZATION ON ROLE::{name:target} TO {name:owner}",
              [](Call& c) { alterAuthorization(c, "roles", "role"); });
  r.Statement("schemas.create", "CREATE SCHEMA {name:schema}", createSchema);
  r.Statement("schemas.create_owner", "CREATE SCHEMA {name:schema} AUTHORIZATION {name:owner}", createSchema);
  r.Statement("schemas.drop", "DROP SCHEMA {name:schema}", dropSchema);
  r.Statement("schemas.alter_owner", "ALTER AUTHORIZATION ON SCHEMA::{name:target} TO {name:owner}",
              [](Call& c) { alterAuthorization(c, "schemas", "schema"); });
}

SIM_RECOGNISERS(RegisterDbprincipalChanges);

}  // namespace
}  // namespace tessaro::sim
