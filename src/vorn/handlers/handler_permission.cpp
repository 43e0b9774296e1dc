// The permission handlers: one permission of a login on the server, or of a
// database principal on its database, on a schema or on one object. Each
// grants or revokes it; "alter" never changes one. One handler serves the
// four kinds, driven by the kind's row below.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/dbprincipals.h"
#include "ormo/permissions.h"
#include "ormo/serverperms.h"
#include "vorn/handlers/attribute_reader.h"
#include "vorn/handlers/handler_util.h"
#include "vorn/handlers/handlers.h"
#include "vorn/handlers/object_readings.h"
#include "vorn/handlers/server_refusals.h"

namespace tessaro::vorn {
// A namespace of its own keeps these helpers apart from those of the other
// handlers compiled in the same unit.
namespace permissions {
namespace {

using Permission = PermissionReading;

// The names quoted for a statement.
struct Quoted {
  std::string principal;
  std::string securable;  // the schema, or schema.object
};

struct Kind {
  std::string_view type;  // the resource type
  std::vector<std::string_view> required;
  // Reads the names and the permission into the reading.
  void (*names)(AttributeReader&, const ParseContext&, Permission&);
  // Whether it is granted, and the label of the reader's failure (none: as it is).
  base::Result<bool> (*held)(const ormo::Server&, const Permission&);
  std::string_view held_label;
  // The schema and object that make the securable (none, the schema, both).
  int securable_parts;
  Relation (*texts)(const Permission&, const Quoted&);
};

// Reads a text into out when it evaluates.
void take(AttributeReader& r, std::string_view name, std::string& out, Trim trim) {
  if (auto v = r.Text(name, trim)) out = std::move(*v);
}

// The names of a permission of a schema or an object, as written.
void fromTexts(AttributeReader& r, Permission& p, bool object) {
  take(r, "database", p.database, Trim::No);
  take(r, "schema", p.schema, Trim::No);
  if (object) take(r, "object", p.object, Trim::No);
  take(r, "user", p.principal, Trim::No);
  take(r, "permission", p.permission, Trim::No);
}

void serverNames(AttributeReader& r, const ParseContext& ctx, Permission& p) {
  if (auto login = RequiredText(r, ctx, "login")) p.principal = std::move(*login);
  if (auto permission = RequiredText(r, ctx, "permission")) p.permission = std::move(*permission);
}

// A database permission is one on the whole database: a schema or object
// given here would widen a grant meant for one schema or object to all of it.
void databaseNames(AttributeReader& r, const ParseContext& ctx, Permission& p) {
  const ResourceBlock& rb = r.Block();
  for (const char* scope : {"schema", "object"}) {
    if (!rb.Exists(scope)) continue;
    auto given = rb.GetUntrimmedContext(ctx, scope);
    if (!given || !given->empty())
      r.Fault(base::Errorf(
          "%s::%s: '%s' can't be given for a permission on the whole database; use schema_permission for a "
          "schema or object_permission for an object",
          rb.ResourceType, rb.ResourceID, scope));
  }
  take(r, "database", p.database, Trim::Yes);
  take(r, "permission", p.permission, Trim::Yes);
  take(r, "user", p.principal, Trim::Yes);
}

void schemaNames(AttributeReader& r, const ParseContext&, Permission& p) { fromTexts(r, p, false); }

void objectNames(AttributeReader& r, const ParseContext&, Permission& p) { fromTexts(r, p, true); }

base::Result<bool> serverHeld(const ormo::Server& srv, const Permission& p) {
  return ormo::ServerPermissionExists(srv, p.principal, p.permission);
}

base::Result<bool> databaseHeld(const ormo::Server& srv, const Permission& p) {
  return ormo::DatabasePermissionExists(srv, p.database, p.principal, p.permission);
}

base::Result<bool> schemaHeld(const ormo::Server& srv, const Permission& p) {
  return ormo::SchemaPermissionExists(srv, p.database, p.schema, p.principal, p.permission);
}

base::Result<bool> objectHeld(const ormo::Server& srv, const Permission& p) {
  return ormo::ObjectPermissionExists(srv, p.database, p.schema, p.object, p.principal, p.permission);
}

// GRANT and REVOKE of the permission to the principal, on the securable when
// there is one.
Relation statements(const Permission& p, const Quoted& q, std::string present, std::string absent) {
  std::string on = q.securable.empty() ? "" : " ON " + q.securable;
  return {std::move(present), base::Sprintf("REVOKE %s%s FROM %s;", p.permission, on, q.principal),
          "revoke-s.execute", std::move(absent), base::Sprintf("GRANT %s%s TO %s;", p.permission, on, q.principal),
          "grant-s.execute"};
}

Relation serverTexts(const Permission& p, const Quoted& q) {
  std::string what = base::Sprintf("Server Permission: '%s' for '%s'", p.permission, p.principal);
  return statements(p, q, what + " is present; should be ABSENT", what + " is absent; should be PRESENT");
}

Relation databaseTexts(const Permission& p, const Quoted& q) {
  std::string what = base::Sprintf("Database: '%s', User: '%s', Permission: '%s'", p.database, p.principal,
                                   p.permission);
  return statements(p, q, what + " is present; should be ABSENT", what + " is absent; should be PRESENT");
}

Relation schemaTexts(const Permission& p, const Quoted& q) {
  return statements(p, {q.principal, "SCHEMA::" + q.securable},
                    base::Sprintf("Database: '%s' User: '%s' Schema: '%s', %s is present; should be ABSENT",
                                  p.database, p.principal, p.schema, p.permission),
                    base::Sprintf("Database: '%s' User: %s Schema: '%s', %s is absent; should be PRESENT",
                                  p.database, p.principal, p.schema, p.permission));
}

Relation objectTexts(const Permission& p, const Quoted& q) {
  std::string what = base::Sprintf("Database: '%s' %s %s on %s", p.database, p.principal, p.permission, q.securable);
  return statements(p, q, what + " is present; should be ABSENT", what + " is absent; should be PRESENT");
}

const Kind kServer{"server_permission", {"login", "permission"}, serverNames, serverHeld, "", 0, serverTexts};
const Kind kDatabase{"database_permission", {"database", "user", "permission"}, databaseNames, databaseHeld,
                     "s.databasepermissionexists", 0, databaseTexts};
const Kind kSchema{"schema_permission", {"database", "schema", "user", "permission"}, schemaNames, schemaHeld,
                   "s.schemapermissionexists", 1, schemaTexts};
const Kind kObject{"object_permission", {"database", "schema", "object", "user", "permission"}, objectNames,
                   objectHeld, "s.objectpermissionexists", 2, objectTexts};

// The permission as it goes into the statement: as written on the server,
// upper-cased in a database, where EXEC is EXECUTE. It goes in unquoted, so
// only words of letters pass.
base::Error normalise(const Kind& k, const ResourceBlock& rb, std::string& permission) {
  if (&k != &kServer) {
    permission = base::Upper(permission);
    if (permission == "EXEC") permission = "EXECUTE";
  }
  if (!PermissionName(permission))
    return base::Errorf("%s::%s: invalid permission '%s': a permission is words of letters separated by single blanks",
                        rb.ResourceType, rb.ResourceID, permission);
  return {};
}

// The quoted names, or nothing with the failure in the run.
std::optional<Quoted> quote(HandlerRun& run, const Kind& k, const Permission& p) {
  Quoted q;
  auto principal = QuotedName(run, p.principal);
  if (!principal) return std::nullopt;
  q.principal = std::move(*principal);
  if (k.securable_parts >= 1) {
    auto schema = QuotedName(run, p.schema);
    if (!schema) return std::nullopt;
    q.securable = std::move(*schema);
  }
  if (k.securable_parts == 2) {
    auto object = QuotedName(run, p.object);
    if (!object) return std::nullopt;
    q.securable += "." + *object;
  }
  return q;
}

// Whether the database permission is CONNECT for a user that does not
// exist yet and that a resource of the configuration creates: CREATE USER
// grants CONNECT, so once the apply pass has made the user it holds it.
base::Result<bool> grantedByCreation(const ParseContext& ctx, const ormo::Server& srv, const Permission& p,
                                     bool database_exists) {
  if (p.permission != "CONNECT" || !ctx.PendingUserExists(p.database, p.principal)) return false;
  if (!database_exists) return true;
  auto [user, err] = ormo::GetDatabaseUser(srv, p.database, p.principal);
  if (err) return base::Fail(err);
  return !user.Exists;
}

// The class of the kind's securable.
PermissionClass classOf(const Kind& k) {
  if (&k == &kServer) return PermissionClass::Server;
  constexpr PermissionClass byParts[] = {PermissionClass::Database, PermissionClass::Schema, PermissionClass::Object};
  return byParts[k.securable_parts];
}

// What the server refuses of the names and the permission read: a blank
// name given, a special grantee, a permission the class does not have.
void refuseServerRules(const Kind& k, AttributeReader& r, const Permission& p) {
  const std::pair<const char*, const std::string*> names[] = {
      {"user", &p.principal}, {"schema", &p.schema}, {"object", &p.object}};
  for (int i = 0; &k != &kServer && i <= k.securable_parts; ++i)
    if (base::Error e = r.Has(names[i].first) ? RefuseBlankName(names[i].first, *names[i].second) : base::Error())
      r.Fault(e);
  for (base::Error e : {RefuseSpecialGrantee(p.principal), RefuseUnknownPermission(classOf(k), p.permission)})
    if (e) r.Fault(e);
}

Permission read(const Kind& k, const ResourceBlock& rb, const ParseContext& ctx) {
  Permission out;
  AttributeReader r(rb, ctx);
  if (base::Error err = rb.requiredFields(k.required)) r.Fault(err);
  size_t before = r.Faults().size();
  k.names(r, ctx, out);
  if (r.Faults().size() == before)
    if (base::Error err = normalise(k, rb, out.permission)) r.Fault(err);
  if (r.Faults().size() == before) refuseServerRules(k, r, out);
  r.ReadTheRest();
  out.faults = r.Faults();
  return out;
}

ProcessResult process(const Kind& k, const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                      bool apply) {
  Permission p = read(k, rb, ctx);
  if (!p.faults.empty()) return HandlerRun(srv, apply).Fail(p.faults.front());

  bool in_db = &k != &kServer;
  HandlerRun run(srv, apply, in_db ? p.database : "master", in_db ? SQLLine::Database : SQLLine::Server);
  bool exists = true;
  if (in_db) {
    auto db = ReadDatabase(run, srv, p.database, "s.getdatabase");
    if (!db || Untouchable(*db)) return run.Done();
    exists = db->Exists;
  }
  bool held = false;
  if (exists) {
    auto h = k.held(srv, p);
    if (!h) return run.Fail(k.held_label.empty() ? h.error() : base::Wrap(k.held_label, h.error()));
    held = *h;
  }
  if (!held && !apply && &k == &kDatabase) {
    auto created = grantedByCreation(ctx, srv, p, exists);
    if (!created) return run.Fail(base::Wrap("s.getdatabaseuser", created.error()));
    held = *created;
  }
  auto q = quote(run, k, p);
  if (!q) return run.Done();
  Converge(run, rb.Ensure, held, k.texts(p, *q));
  return run.Done();
}

}  // namespace
}  // namespace permissions

PermissionReading readServerPermission(const ResourceBlock& rb, const ParseContext& ctx) {
  return permissions::read(permissions::kServer, rb, ctx);
}

PermissionReading readDatabasePermission(const ResourceBlock& rb, const ParseContext& ctx) {
  return permissions::read(permissions::kDatabase, rb, ctx);
}

PermissionReading readSchemaPermission(const ResourceBlock& rb, const ParseContext& ctx) {
  return permissions::read(permissions::kSchema, rb, ctx);
}

PermissionReading readObjectPermission(const ResourceBlock& rb, const ParseContext& ctx) {
  return permissions::read(permissions::kObject, rb, ctx);
}

ProcessResult processServerPermission(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                                      bool apply) {
  return permissions::process(permissions::kServer, rb, ctx, srv, apply);
}

ProcessResult processDatabasePermission(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                                        bool apply) {
  return permissions::process(permissions::kDatabase, rb, ctx, srv, apply);
}

ProcessResult processSchemaPermission(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                                      bool apply) {
  return permissions::process(permissions::kSchema, rb, ctx, srv, apply);
}

ProcessResult processObjectPermission(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                                      bool apply) {
  return permissions::process(permissions::kObject, rb, ctx, srv, apply);
}

}  // namespace tessaro::vorn
