// The handlers of the principals and schemas inside one database: users,
// roles and schemas. The three differ only in their texts, their reader and
// the names they refuse to drop, so one handler serves all three, driven by
// the kind's row below. Every statement runs in the named database.

#include "vorn/types/principals.h"

#include <array>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "log/log.h"
#include "ormo/dbprincipals.h"
#include "ormo/quote.h"
#include "ormo/schemas.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_util.h"
#include "vorn/plan/server_refusals.h"
#include "vorn/types/registry.h"
#include "vorn/types/type_description.h"
#include "vorn/types/resource_key.h"

namespace tessaro::vorn {

const AttributeList& databaseUserAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{
      "database_user",
      {attrNameVar("user").Required(Need::Always), attrNameVar("database").Required(Need::Always),
       attrNameVar("default_schema"), attrUnread("login"), attrUnread("disabled", AttrKind::Bool)},
      Refused};
  return rows;
}

const AttributeList& databaseRoleAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{"database_role",
                                  {attrNameVar("role").Required(Need::Always),
                                   attrNameVar("database").Required(Need::Always), attrNameVar("owner")},
                                  Refused};
  return rows;
}

const AttributeList& schemaAttributeRows() {
  using enum OtherAttributes;
  static const AttributeList rows{"schema",
                                  {attrNameVar("schema").Required(Need::Always),
                                   attrNameVar("database").Required(Need::Always), attrNameVar("owner")},
                                  Refused};
  return rows;
}
namespace {

// What a reader found of the object.
struct FoundPrincipal {
  bool exists = false;
  std::string name;      // as the server spells it
  std::string value;     // the compared property
  std::string refusal;   // why it must not be dropped; empty when it may be
};

// One kind of principal or schema.
struct PrincipalKind {
  std::string_view type;      // the resource type
  std::string_view attr;      // the attribute naming the object
  std::string_view word;      // "User" in the messages
  std::string_view property;  // the compared property in the messages
  std::string_view desired;   // the attribute holding its desired value
  std::string_view reader_label;
  std::string_view drop_label, create_label, alter_label;
  bool dirty_before_refusal;  // a refused drop still counts as a difference
  // Reads the object of the database.
  base::WithError<FoundPrincipal> (*read)(const ormo::Server&, std::string_view db, std::string_view name,
                                 std::string_view configured);
  // The statement that creates the object quoted as q with the desired value.
  base::Result<std::string> (*create)(const std::string& q, const std::string& desired);
  std::string_view alter;  // the statement's head before the quoted object, then " TO " or "=" ...
  std::string_view alter_join;
  // What a database the run creates has of that name from its creation,
  // as the server's collation compares names; none: nothing.
  FoundPrincipal (*fresh)(std::string_view name, std::string_view collation) = nullptr;
};

bool protectedUser(std::string_view name) {
  return name == "sys" || name == "dbo" || name == "INFORMATION_SCHEMA" || name.starts_with("##");
}

// The schemas of the system and those of the fixed database roles.
bool protectedSchema(std::int64_t id) { return id <= 4 || (id >= 16384 && id <= 16393); }

base::WithError<FoundPrincipal> readUserRow(const ormo::Server& srv, std::string_view db, std::string_view name,
                                std::string_view) {
  auto [u, err] = ormo::GetDatabaseUser(srv, db, name);
  FoundPrincipal f{u.Exists, u.Name, u.DefaultSchema, {}};
  if (protectedUser(u.Name)) f.refusal = base::Sprintf("can't drop: %s", u.Name);
  return {f, err};
}

// The users a new database has: dbo and guest with the schemas of their
// names, INFORMATION_SCHEMA and sys.
FoundPrincipal freshUserRow(std::string_view name, std::string_view collation) {
  if (!EveryDatabaseHasUser(name, collation)) return {};
  std::string lower = base::Lower(name);
  bool own = NamedOneOf(name, {"dbo", "guest"}, collation);
  FoundPrincipal f{true, own ? lower : std::string(name), own ? lower : std::string(), {}};
  if (protectedUser(f.name)) f.refusal = base::Sprintf("can't drop: %s", f.name);
  return f;
}

base::WithError<FoundPrincipal> readRoleRow(const ormo::Server& srv, std::string_view db, std::string_view name,
                                std::string_view configured) {
  auto [r, err] = ormo::GetDatabaseRole(srv, db, name);
  FoundPrincipal f{r.Exists, r.Name, r.Owner, {}};
  if (r.FixedRole || PublicRole(configured, srv.Collation))
    f.refusal = base::Sprintf("can't drop database role '%s'", r.Name);
  return {f, err};
}

base::WithError<FoundPrincipal> readSchemaRow(const ormo::Server& srv, std::string_view db, std::string_view name,
                                  std::string_view) {
  auto [s, err] = ormo::GetSchema(srv, db, name);
  FoundPrincipal f{s.Exists, s.Name, s.Owner, {}};
  if (protectedSchema(s.ID)) f.refusal = base::Sprintf("can't drop schema '%s'", s.Name);
  return {f, err};
}

base::Result<std::string> createUser(const std::string& q, const std::string& schema) {
  std::string stmt = "CREATE USER " + q;
  if (!schema.empty()) {
    auto qs = ormo::QuoteName(schema);
    if (!qs) return qs;
    stmt += " WITH DEFAULT_SCHEMA = " + *qs;
  }
  return stmt + ";";
}

template <const char* head>
base::Result<std::string> createOwned(const std::string& q, const std::string& owner) {
  auto qo = ormo::QuoteName(owner.empty() ? "dbo" : owner);
  if (!qo) return qo;
  return std::string(head) + q + " AUTHORIZATION " + *qo + ";";
}
constexpr char kCreateRole[] = "CREATE ROLE ";
constexpr char kCreateSchema[] = "CREATE SCHEMA ";

const PrincipalKind kUserKind{"database_user", "user", "User", "default schema", "default_schema",
                 "s.getdatabaseuser", "drop-s.execute", "create-s.execute", "alter-s.execute", true,
                 readUserRow, createUser, "ALTER USER ", " WITH DEFAULT_SCHEMA=", freshUserRow};
const PrincipalKind kRoleKind{"database_role", "role", "Role", "owner", "owner",
                 "srv.getdatabaserole", "drop-srv.execute", "create-srv.execute", "alter-srv.execute", false,
                 readRoleRow, createOwned<kCreateRole>, "ALTER AUTHORIZATION ON ROLE::", " TO "};
const PrincipalKind kSchemaKind{"schema", "schema", "Schema", "owner", "owner",
                   "srv.getschema", "drop-srv.execute", "create-srv.execute", "alter-srv.execute", false,
                   readSchemaRow, createOwned<kCreateSchema>, "ALTER AUTHORIZATION ON SCHEMA::", " TO "};


PrincipalReading readPrincipal(const PrincipalKind& k, const ResourceBlock& rb, const ParseContext& ctx) {
  PrincipalReading out;
  AttributeReader r(rb, ctx);
  if (auto name = r.NonEmpty(k.attr)) out.name = std::move(*name);
  if (auto database = r.NonEmpty("database")) out.database = std::move(*database);
  if (auto desired = r.Text(k.desired, Trim::Yes)) out.desired = std::move(*desired);
  // The attributes a user accepts without using them.
  for (const AttributeSpec& a : HandlerAttributeList(k.type).attributes)
    if (a.reading == Reading::Unread && r.Has(a.name)) out.ignored.emplace_back(a.name);
  DropKind drop = &k == &kUserKind ? DropKind::User : &k == &kRoleKind ? DropKind::Role : DropKind::Schema;
  if (base::Error e = rb.Ensure == "absent" ? RefuseSystemDrop(drop, out.name, ctx.Collation) : base::Error()) r.Fault(e);
  r.ReadTheRest();
  r.Finish(out);
  return out;
}

ProcessResult processPrincipal(const PrincipalKind& k, const PrincipalReading& want, const HandlerTarget& t) {
  const ormo::Server& srv = t.srv;
  const bool apply = t.apply;
  if (base::Error err = want.First()) return HandlerRun(srv, apply).Fail(err);
  const std::string* name = &want.name;
  const std::string* database = &want.database;
  const std::string& desired = want.desired;
  for (const std::string& attr : want.ignored)
    log::Warnf("[%s] %s: '%s' has no effect on a database user and is ignored", srv.InstanceName, want.Named(), attr);

  HandlerRun run(srv, apply, *database, SQLLine::Database);
  auto db = ReadDatabase(run, srv, *database, "s.getdatabase");
  if (!db || Untouchable(*db)) return run.Done();
  auto read = [&]() -> std::optional<FoundPrincipal> {
    if (!db->Exists) return k.fresh != nullptr ? k.fresh(*name, srv.Collation) : FoundPrincipal{};
    auto [found, err] = k.read(srv, *database, *name, *name);
    if (err) return run.Stop(base::Wrap(k.reader_label, err)), std::nullopt;
    return found;
  };
  auto found = read();
  if (!found) return run.Done();
  auto qname = QuotedName(run, *name);
  if (!qname) return run.Done();
  std::string object = base::Sprintf("Database: '%s': %s: '%s'", *database, k.word, *name);

  if (found->exists && want.ensure == "absent") {
    if (!found->refusal.empty()) {
      if (k.dirty_before_refusal) run.result.Dirty = true;
      // The check before sending refuses dropping what every database has.
      return run.Fail(MissedByTheCheck(base::New(found->refusal)));
    }
    run.Change(object + " is present; should be ABSENT", base::Sprintf("DROP %s %s;", base::Upper(k.word), *qname),
               k.drop_label, Tone::Removal);
    return run.Done();
  }
  if (!found->exists) {
    if (want.ensure != "present") return run.Done();
    auto create = k.create(*qname, desired);
    if (!create) return run.Fail(create.error());
    if (!run.Change(object + " is absent; should be PRESENT", *create, k.create_label)) return run.Done();
    // Read back only to compare the property the resource names.
    if (desired.empty()) return run.Done();
    found = read();
    if (!found || !found->exists) return run.Done();
  }
  if (desired.empty() || base::CollationEqual(desired, found->value, srv.Collation)) return run.Done();
  auto qdesired = QuotedName(run, desired);
  if (!qdesired) return run.Done();
  run.Change(base::Sprintf("%s %s is '%s'; should be '%s'", object, k.property, found->value, desired),
             std::string(k.alter) + *qname + std::string(k.alter_join) + *qdesired + ";", k.alter_label);
  return run.Done();
}

}  // namespace

PrincipalReading readDatabaseUser(const ResourceBlock& rb, const ParseContext& ctx) {
  return readPrincipal(kUserKind, rb, ctx);
}

PrincipalReading readDatabaseRole(const ResourceBlock& rb, const ParseContext& ctx) {
  return readPrincipal(kRoleKind, rb, ctx);
}

PrincipalReading readSchema(const ResourceBlock& rb, const ParseContext& ctx) {
  return readPrincipal(kSchemaKind, rb, ctx);
}

ProcessResult processDatabaseUser(const PrincipalReading& want, const HandlerTarget& t) {
  return processPrincipal(kUserKind, want, t);
}

ProcessResult processDatabaseRole(const PrincipalReading& want, const HandlerTarget& t) {
  return processPrincipal(kRoleKind, want, t);
}

ProcessResult processSchema(const PrincipalReading& want, const HandlerTarget& t) {
  return processPrincipal(kSchemaKind, want, t);
}

namespace {

// The objects a principal's resource creates: kind, named by the reading,
// in its database.
template <ObjectKind kind>
std::vector<ServerObject> createsPrincipal(const ResourceReading& r) {
  const auto& p = As<PrincipalReading>(r);
  return {{kind, p.name, p.database}};
}

// A user, a role or a schema goes with its database.
std::vector<ServerObject> inItsDatabase(const ResourceReading& r) {
  return {{ObjectKind::Database, As<PrincipalReading>(r).database}};
}

// The database a principal's resource works in: the connection to it
// fails when it is not there.
ObjectReference databaseOfPrincipal() {
  return {.attribute = "database",
          .kind = ObjectKind::Database,
          .names = [](const ResourceReading& r) { return NamesOf(As<PrincipalReading>(r).database); },
          .refusal = [](const ResourceReading&, const std::string& name) { return DatabaseMissingWords(name); }};
}

// The owner of a role or a schema: a user or a role of its database.
ObjectReference ownerOfPrincipal() {
  return {"owner", ObjectKind::DatabasePrincipal,
          [](const ResourceReading& r) { return NamesOf(As<PrincipalReading>(r).desired); },
          [](const ResourceReading& r) { return As<PrincipalReading>(r).database; }};
}

}  // namespace

TypeDescription databaseUserType() {
  TypeDescription d = Describe<PrincipalReading, readDatabaseUser, processDatabaseUser>(
      "database_user",
      [](const ResourceBlock& rb, const ParseContext& ctx) {
        static const TextTemplate t = KeyTemplate("/database/{{.database}}/user/{{.user}}");
        return RenderedKey(rb, ctx, t, {"database", "user"});
      },
      databaseUserAttributeRows);
  d.creates = createsPrincipal<ObjectKind::DatabaseUser>;
  d.within = inItsDatabase;
  d.references = {databaseOfPrincipal(),
                  {"user", ObjectKind::UserLogin, [](const ResourceReading& r) { return NamesOf(As<PrincipalReading>(r).name); }}};
  return d;
}

TypeDescription databaseRoleType() {
  TypeDescription d = Describe<PrincipalReading, readDatabaseRole, processDatabaseRole>(
      "database_role",
      [](const ResourceBlock& rb, const ParseContext& ctx) {
        static const TextTemplate t = KeyTemplate("/database_role/db/{{.database}}/role/{{.role}}");
        return RenderedKey(rb, ctx, t, {"database", "role"});
      },
      databaseRoleAttributeRows);
  d.creates = createsPrincipal<ObjectKind::DatabaseRole>;
  d.within = inItsDatabase;
  d.references = {databaseOfPrincipal(), ownerOfPrincipal()};
  return d;
}

TypeDescription schemaType() {
  TypeDescription d = Describe<PrincipalReading, readSchema, processSchema>(
      "schema",
      [](const ResourceBlock& rb, const ParseContext& ctx) {
        static const TextTemplate t = KeyTemplate("/database_schema/db/{{.database}}/schema/{{.schema}}");
        return RenderedKey(rb, ctx, t, {"database", "schema"});
      },
      schemaAttributeRows);
  d.creates = createsPrincipal<ObjectKind::Schema>;
  d.within = inItsDatabase;
  d.references = {databaseOfPrincipal(), ownerOfPrincipal()};
  return d;
}

}  // namespace tessaro::vorn
