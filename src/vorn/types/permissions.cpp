// The permission handlers: one permission of a login on the server, or of a
// database principal on its database, on a schema or on one object. Each
// grants or revokes it; "alter" never changes one. One handler serves the
// four kinds, driven by the kind's row below.

#include "vorn/types/permissions.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "ormo/dbprincipals.h"
#include "ormo/permissions.h"
#include "ormo/serverperms.h"
#include "vorn/kit/attribute_reads.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_util.h"
#include "vorn/plan/plan.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"
#include "vorn/plan/catalog_refusals.h"

namespace tessaro::vorn {

const AttributeList& serverPermissionAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{"server_permission",
                                  {attrNameVar("login").Required(Need::Always),
                                   attrTextVar("permission").Required(Need::Always), attrUnread("login_name")},
                                  Refused};
  return rows;
}

const AttributeList& databasePermissionAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "database_permission",
      {attrNameVar("database").Required(Need::Always), attrNameVar("user").Required(Need::Always),
       attrTextVar("permission").Required(Need::Always), attrUnread("schema"), attrUnread("object")},
      Ignored};
  return rows;
}

const AttributeList& schemaPermissionAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "schema_permission",
      {attrNameVar("database").Required(Need::Always), attrNameVar("schema").Required(Need::Always),
       attrNameVar("user").Required(Need::Always), attrTextVar("permission").Required(Need::Always)},
      Ignored};
  return rows;
}

const AttributeList& objectPermissionAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "object_permission",
      {attrNameVar("database").Required(Need::Always), attrNameVar("schema").Required(Need::Always),
       attrNameVar("object").Required(Need::Always), attrNameVar("user").Required(Need::Always),
       attrTextVar("permission").Required(Need::Always)},
      Ignored};
  return rows;
}
namespace {

using Permission = PermissionReading;

// The names quoted for a statement.
struct QuotedPermission {
  std::string principal;
  std::string securable;  // the schema, or schema.object
  bool cascade = false;   // held with grant option: REVOKE takes it with CASCADE
  // The grantors of the grants REVOKE takes back, quoted; none: the
  // caller's alone. Each but the caller (self) is named with AS.
  std::vector<std::string> grantors;
  std::string self;  // the caller as a grantor, quoted: its login, or dbo in a database
};

struct PermissionKind {
  std::string_view type;  // the resource type
  // Reads the names and the permission into the reading.
  void (*names)(AttributeReader&, const ParseContext&, Permission&);
  // Whether it is granted, and the label of the reader's failure (none: as it is).
  base::Result<bool> (*held)(const ormo::Server&, const Permission&);
  std::string_view held_label;
  // Whether it is held with grant option.
  base::Result<bool> (*grantable)(const ormo::Server&, const Permission&);
  // The schema and object that make the securable (none, the schema, both).
  int securable_parts;
  Relation (*texts)(const Permission&, const QuotedPermission&);
  // The grantors of the grants it is held by; none: the kind keeps no
  // grantor apart.
  base::Result<std::vector<std::string>> (*grantors)(const ormo::Server&, const Permission&) = nullptr;
};

// Reads a text into out when it evaluates.
void takePermissionName(AttributeReader& r, std::string_view name, std::string& out, Trim trim) {
  if (auto v = r.Text(name, trim)) out = std::move(*v);
}

// The names of a permission of a schema or an object, as written.
void permissionFromTexts(AttributeReader& r, Permission& p, bool object) {
  takePermissionName(r, "database", p.database, Trim::No);
  takePermissionName(r, "schema", p.schema, Trim::No);
  if (object) takePermissionName(r, "object", p.object, Trim::No);
  takePermissionName(r, "user", p.principal, Trim::No);
  takePermissionName(r, "permission", p.permission, Trim::No);
}

void serverPermissionNames(AttributeReader& r, const ParseContext&, Permission& p) {
  if (auto login = r.NonEmpty("login")) p.principal = std::move(*login);
  if (auto permission = r.NonEmpty("permission")) p.permission = std::move(*permission);
}

// A database permission is one on the whole database: a schema or object
// given here would widen a grant meant for one schema or object to all of it.
void databasePermissionNames(AttributeReader& r, const ParseContext& ctx, Permission& p) {
  const ResourceBlock& rb = r.Block();
  for (const char* scope : {"schema", "object"}) {
    if (!rb.Exists(scope)) continue;
    auto given = ReadText(rb, ctx, scope, false);
    if (!given || !given->empty())
      r.FaultAt(scope, base::Errorf("'%s' can't be given for a permission on the whole database; use "
                                    "schema_permission for a schema or object_permission for an object",
                                    scope));
  }
  takePermissionName(r, "database", p.database, Trim::Yes);
  takePermissionName(r, "permission", p.permission, Trim::Yes);
  takePermissionName(r, "user", p.principal, Trim::Yes);
}

void schemaPermissionNames(AttributeReader& r, const ParseContext&, Permission& p) { permissionFromTexts(r, p, false); }

void objectPermissionNames(AttributeReader& r, const ParseContext&, Permission& p) { permissionFromTexts(r, p, true); }

base::Result<bool> serverPermissionHeld(const ormo::Server& srv, const Permission& p) {
  return ormo::ServerPermissionExists(srv, p.principal, p.permission);
}

base::Result<bool> databasePermissionHeld(const ormo::Server& srv, const Permission& p) {
  return ormo::DatabasePermissionExists(srv, p.database, p.principal, p.permission);
}

base::Result<bool> schemaPermissionHeld(const ormo::Server& srv, const Permission& p) {
  return ormo::SchemaPermissionExists(srv, p.database, p.schema, p.principal, p.permission);
}

base::Result<bool> objectPermissionHeld(const ormo::Server& srv, const Permission& p) {
  return ormo::ObjectPermissionExists(srv, p.database, p.schema, p.object, p.principal, p.permission);
}

base::Result<bool> serverGrantable(const ormo::Server& srv, const Permission& p) {
  return ormo::ServerPermissionGrantable(srv, p.principal, p.permission);
}

base::Result<bool> databaseGrantable(const ormo::Server& srv, const Permission& p) {
  return ormo::DatabasePermissionGrantable(srv, p.database, p.principal, p.permission);
}

base::Result<bool> schemaGrantable(const ormo::Server& srv, const Permission& p) {
  return ormo::SchemaPermissionGrantable(srv, p.database, p.schema, p.principal, p.permission);
}

base::Result<bool> objectGrantable(const ormo::Server& srv, const Permission& p) {
  return ormo::ObjectPermissionGrantable(srv, p.database, p.schema, p.object, p.principal, p.permission);
}

base::Result<std::vector<std::string>> serverGrantors(const ormo::Server& srv, const Permission& p) {
  return ormo::ServerPermissionGrantors(srv, p.principal, p.permission);
}

base::Result<std::vector<std::string>> databaseGrantors(const ormo::Server& srv, const Permission& p) {
  return ormo::DatabasePermissionGrantors(srv, p.database, p.principal, p.permission);
}

base::Result<std::vector<std::string>> schemaGrantors(const ormo::Server& srv, const Permission& p) {
  return ormo::SchemaPermissionGrantors(srv, p.database, p.schema, p.principal, p.permission);
}

base::Result<std::vector<std::string>> objectGrantors(const ormo::Server& srv, const Permission& p) {
  return ormo::ObjectPermissionGrantors(srv, p.database, p.schema, p.object, p.principal, p.permission);
}

// The REVOKE of the permission from the principal: one statement for each
// grantor whose grant it takes back, the caller's (dbo) without AS.
std::string revokeStatements(const Permission& p, const QuotedPermission& q, const std::string& on) {
  std::string head = base::Sprintf("REVOKE %s%s FROM %s%s", p.permission, on, q.principal, q.cascade ? " CASCADE" : "");
  if (q.grantors.empty()) return head + ";";
  std::string out;
  for (const std::string& g : q.grantors) {
    if (!out.empty()) out += " ";
    out += head + (base::EqualFold(g, q.self) ? "" : " AS " + g) + ";";
  }
  return out;
}

// GRANT and REVOKE of the permission to the principal, on the securable when
// there is one.
Relation permissionStatements(const Permission& p, const QuotedPermission& q, std::string present, std::string absent) {
  std::string on = q.securable.empty() ? "" : " ON " + q.securable;
  return {std::move(present), revokeStatements(p, q, on), "revoke-s.execute", std::move(absent), base::Sprintf("GRANT %s%s TO %s;", p.permission, on, q.principal),
          "grant-s.execute"};
}

Relation serverPermissionTexts(const Permission& p, const QuotedPermission& q) {
  std::string what = base::Sprintf("Server Permission: '%s' for '%s'", p.permission, p.principal);
  return permissionStatements(p, q, what + " is present; should be ABSENT", what + " is absent; should be PRESENT");
}

Relation databasePermissionTexts(const Permission& p, const QuotedPermission& q) {
  std::string what = base::Sprintf("Database: '%s', User: '%s', Permission: '%s'", p.database, p.principal,
                                   p.permission);
  return permissionStatements(p, q, what + " is present; should be ABSENT", what + " is absent; should be PRESENT");
}

Relation schemaPermissionTexts(const Permission& p, const QuotedPermission& q) {
  return permissionStatements(p, {q.principal, "SCHEMA::" + q.securable, q.cascade, q.grantors, q.self},
                    base::Sprintf("Database: '%s' User: '%s' Schema: '%s', %s is present; should be ABSENT",
                                  p.database, p.principal, p.schema, p.permission),
                    base::Sprintf("Database: '%s' User: %s Schema: '%s', %s is absent; should be PRESENT",
                                  p.database, p.principal, p.schema, p.permission));
}

Relation objectPermissionTexts(const Permission& p, const QuotedPermission& q) {
  std::string what = base::Sprintf("Database: '%s' %s %s on %s", p.database, p.principal, p.permission, q.securable);
  return permissionStatements(p, q, what + " is present; should be ABSENT", what + " is absent; should be PRESENT");
}

const PermissionKind kServerPermission{"server_permission", serverPermissionNames, serverPermissionHeld, "",
                                       serverGrantable, 0, serverPermissionTexts, serverGrantors};
const PermissionKind kDatabasePermission{"database_permission", databasePermissionNames, databasePermissionHeld,
                                         "s.databasepermissionexists", databaseGrantable, 0, databasePermissionTexts,
                                         databaseGrantors};
const PermissionKind kSchemaPermission{"schema_permission", schemaPermissionNames, schemaPermissionHeld,
                                       "s.schemapermissionexists", schemaGrantable, 1, schemaPermissionTexts,
                                       schemaGrantors};
const PermissionKind kObjectPermission{"object_permission", objectPermissionNames, objectPermissionHeld,
                                       "s.objectpermissionexists", objectGrantable, 2, objectPermissionTexts,
                                       objectGrantors};

// The permission as it goes into the statement: as written on the server,
// upper-cased in a database, where EXEC is EXECUTE. It goes in unquoted, so
// only words of letters pass.
base::Error normalisePermission(const PermissionKind& k, std::string& permission) {
  if (&k != &kServerPermission) {
    permission = base::Upper(permission);
    if (permission == "EXEC") permission = "EXECUTE";
  }
  if (!PermissionName(permission))
    return base::Errorf("invalid permission '%s': a permission is words of letters separated by single blanks",
                        permission);
  return {};
}

// The quoted names, or nothing with the failure in the run.
std::optional<QuotedPermission> quotePermission(HandlerRun& run, const PermissionKind& k, const Permission& p) {
  QuotedPermission q;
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
// exist yet and that a resource before it creates: CREATE USER
// grants CONNECT, so once the apply pass has made the user it holds it.
base::Result<bool> grantedByCreation(const PlanView* plan, const ormo::Server& srv, const Permission& p,
                                     bool database_exists) {
  if (p.permission != "CONNECT" || plan == nullptr ||
      !plan->CreatedBefore(ObjectKind::DatabaseUser, p.principal, p.database))
    return false;
  if (!database_exists) return true;
  auto [user, err] = ormo::GetDatabaseUser(srv, p.database, p.principal);
  if (err) return base::Fail(err);
  return !user.Exists;
}

// The class of the kind's securable.
PermissionClass permissionClassOf(const PermissionKind& k) {
  if (&k == &kServerPermission) return PermissionClass::Server;
  constexpr PermissionClass byParts[] = {PermissionClass::Database, PermissionClass::Schema, PermissionClass::Object};
  return byParts[k.securable_parts];
}

// What the server refuses of the names and the permission read: a blank
// name given, a special grantee (for a server permission a fixed server
// role too, at the login), a permission the class does not have.
void refusePermissionRules(const PermissionKind& k, AttributeReader& r, const Permission& p,
                           std::string_view collation) {
  const std::pair<const char*, const std::string*> names[] = {
      {"user", &p.principal}, {"schema", &p.schema}, {"object", &p.object}};
  for (int i = 0; &k != &kServerPermission && i <= k.securable_parts; ++i)
    if (base::Error e = r.Has(names[i].first) ? RefuseBlankName(names[i].first, *names[i].second) : base::Error())
      r.Fault(e);
  if (&k == &kServerPermission)
    if (base::Error e = RefuseFixedServerRoleGrantee(p.principal, collation)) r.FaultAt("login", e);
  for (base::Error e : {RefuseSpecialGrantee(p.principal, collation), RefuseUnknownPermission(permissionClassOf(k), p.permission)})
    if (e) r.Fault(e);
}

Permission readPermission(const PermissionKind& k, const ResourceBlock& rb, const ParseContext& ctx) {
  Permission out;
  AttributeReader r(rb, ctx);
  size_t before = r.Faults().size();
  k.names(r, ctx, out);
  if (r.Faults().size() == before)
    if (base::Error err = normalisePermission(k, out.permission)) r.FaultAt("permission", err);
  if (r.Faults().size() == before) refusePermissionRules(k, r, out, ctx.Collation);
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

ProcessResult processPermission(const PermissionKind& k, const Permission& p, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  const bool apply = t.apply;
  if (base::Error err = p.First()) return HandlerRun(srv, apply).Fail(err);

  bool in_db = &k != &kServerPermission;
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
  // In test the catalog is as it was before the run: an earlier change of
  // the schema's owner has dropped what it holds on the schema.
  if (held && !apply && k.securable_parts >= 1 && t.plan != nullptr &&
      t.plan->PermissionsDroppedBefore(p.database, p.schema))
    held = false;
  if (!held && !apply && &k == &kDatabasePermission) {
    auto created = grantedByCreation(t.plan, srv, p, exists);
    if (!created) return run.Fail(base::Wrap("s.getdatabaseuser", created.error()));
    held = *created;
  }
  auto q = quotePermission(run, k, p);
  if (!q) return run.Done();
  // A permission held with grant option is revoked with CASCADE, test and
  // apply alike: the server refuses a REVOKE of it without.
  if (held && p.ensure == "absent" && exists) {
    auto w = k.grantable(srv, p);
    if (!w) return run.Fail(base::Wrap("grantable", w.error()));
    q->cascade = *w;
    if (k.grantors) {
      // The caller grants as its login at the server, as dbo in a
      // database (the program connects as a member of sysadmin).
      auto self = QuotedName(run, in_db ? "dbo" : srv.OriginalLogin);
      if (!self) return run.Done();
      q->self = std::move(*self);
      auto by = k.grantors(srv, p);
      if (!by) return run.Fail(by.error());
      for (const std::string& g : *by) {
        auto quoted = QuotedName(run, g);
        if (!quoted) return run.Done();
        q->grantors.push_back(std::move(*quoted));
      }
    }
  }
  Converge(run, p.ensure, held, k.texts(p, *q));
  return run.Done();
}

}  // namespace

PermissionReading readServerPermission(const ResourceBlock& rb, const ParseContext& ctx) {
  return readPermission(kServerPermission, rb, ctx);
}

PermissionReading readDatabasePermission(const ResourceBlock& rb, const ParseContext& ctx) {
  return readPermission(kDatabasePermission, rb, ctx);
}

PermissionReading readSchemaPermission(const ResourceBlock& rb, const ParseContext& ctx) {
  return readPermission(kSchemaPermission, rb, ctx);
}

PermissionReading readObjectPermission(const ResourceBlock& rb, const ParseContext& ctx) {
  return readPermission(kObjectPermission, rb, ctx);
}

ProcessResult processServerPermission(const PermissionReading& want, const HandlerTarget& t) {
  return processPermission(kServerPermission, want, t);
}

ProcessResult processDatabasePermission(const PermissionReading& want, const HandlerTarget& t) {
  return processPermission(kDatabasePermission, want, t);
}

ProcessResult processSchemaPermission(const PermissionReading& want, const HandlerTarget& t) {
  return processPermission(kSchemaPermission, want, t);
}

ProcessResult processObjectPermission(const PermissionReading& want, const HandlerTarget& t) {
  return processPermission(kObjectPermission, want, t);
}

namespace {

// What a permission is granted on, beside its grantee.
enum class Securable { Server, Database, Schema, Object };

// The references of a permission to its grantee and, for one on a schema
// or an object, to those. The grantee of a server permission is a login or
// a server role; of the others, a user or a role of the database.
std::vector<ObjectReference> permissionReferences(Securable on) {
  auto database = [](const ResourceReading& r) { return As<PermissionReading>(r).database; };
  auto principal = [](const ResourceReading& r) { return NamesOf(As<PermissionReading>(r).principal); };
  if (on == Securable::Server) return {{"login", ObjectKind::ServerPrincipal, principal}};
  std::vector<ObjectReference> refs = {{"user", ObjectKind::DatabasePrincipal, principal, database}};
  if (on == Securable::Database) return refs;
  refs.push_back({"schema", ObjectKind::Schema,
                  [](const ResourceReading& r) { return NamesOf(As<PermissionReading>(r).schema); }, database});
  if (on == Securable::Schema) return refs;
  // GRANT ... ON [s].[o] names the object, never the schema, when either
  // is missing.
  refs.back().refusal = [](const ResourceReading& r, const std::string&) {
    return MissingObjectWords("find", "object", As<PermissionReading>(r).object);
  };
  refs.push_back({.attribute = "object",
                  .kind = ObjectKind::SchemaObject,
                  .names = [](const ResourceReading& r) { return NamesOf(As<PermissionReading>(r).object); },
                  .database = database,
                  .schema = [](const ResourceReading& r) { return As<PermissionReading>(r).schema; }});
  return refs;
}

base::Result<std::string> serverPermissionKey(const ResourceBlock& rb, const ParseContext& ctx) {
  auto login = SaidBy(rb, ReadNonEmpty(rb, ctx, "login"));
  if (!login) return login;
  auto perm = SaidBy(rb, ReadText(rb, ctx, "permission", true));
  if (!perm) return perm;
  return base::Sprintf("/server_permission/%s/grantee/%s", *perm, *login);
}

base::Result<std::string> databasePermissionKey(const ResourceBlock& rb, const ParseContext& ctx) {
  static const TextTemplate t = KeyTemplate(
      "/database/{{ .database}}{{ if .schema}}/schema/{{ .schema}}{{end}}{{ if .object}}/object/{{ .object}}{{end}}"
      "/permission/grant/{{.permission}}/{{.user}}");
  return RenderedKey(rb, ctx, t, {"database", "permission", "user"});
}

base::Result<std::string> schemaPermissionKey(const ResourceBlock& rb, const ParseContext& ctx) {
  static const TextTemplate t =
      KeyTemplate("/schema_permission/db/{{.database}}/schema/{{.schema}}/user/{{.user}}/perm/{{.permission}}");
  return RenderedKey(rb, ctx, t, {"database", "schema", "user", "permission"});
}

base::Result<std::string> objectPermissionKey(const ResourceBlock& rb, const ParseContext& ctx) {
  static const TextTemplate t = KeyTemplate(
      "/object_permission/db/{{.database}}/schema/{{.schema}}/obj/{{.object}}/user/{{.user}}/perm/{{.permission}}");
  return RenderedKey(rb, ctx, t, {"database", "schema", "object", "user", "permission"});
}

// A permission goes with its grantee, its database and the schema it is
// on (the object's schema holds its grants too). The grantee of a server
// permission named as a login: one dropped takes it.
std::vector<ServerObject> permissionWithin(const ResourceReading& r) {
  const auto& p = As<PermissionReading>(r);
  if (p.database.empty()) return {{ObjectKind::Login, p.principal}};
  std::vector<ServerObject> out = {{ObjectKind::Database, p.database},
                                   {ObjectKind::DatabaseUser, p.principal, p.database},
                                   {ObjectKind::DatabaseRole, p.principal, p.database}};
  if (!p.schema.empty()) out.push_back({ObjectKind::Schema, p.schema, p.database});
  return out;
}

}  // namespace

namespace {

// A permission type's description: its rows, reader, handler and key, with
// the references of what it is granted on.
template <PermissionReading (*read)(const ResourceBlock&, const ParseContext&),
          ProcessResult (*process)(const PermissionReading&, const HandlerTarget&)>
TypeDescription permissionType(std::string_view type, KeyRule* key, const AttributeList& (*rows)(), Securable on) {
  TypeDescription d = Describe<PermissionReading, read, process>(type, key, rows);
  d.references = permissionReferences(on);
  d.within = permissionWithin;
  return d;
}

}  // namespace

TypeDescription serverPermissionType() {
  return permissionType<readServerPermission, processServerPermission>(
      "server_permission", serverPermissionKey, serverPermissionAttributeRows, Securable::Server);
}

TypeDescription databasePermissionType() {
  return permissionType<readDatabasePermission, processDatabasePermission>(
      "database_permission", databasePermissionKey, databasePermissionAttributeRows, Securable::Database);
}

TypeDescription schemaPermissionType() {
  return permissionType<readSchemaPermission, processSchemaPermission>(
      "schema_permission", schemaPermissionKey, schemaPermissionAttributeRows, Securable::Schema);
}

TypeDescription objectPermissionType() {
  TypeDescription d = permissionType<readObjectPermission, processObjectPermission>(
      "object_permission", objectPermissionKey, objectPermissionAttributeRows, Securable::Object);
  return d;
}

}  // namespace tessaro::vorn
