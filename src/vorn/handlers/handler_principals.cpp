// The handlers of the principals and schemas inside one database: users,
// roles and schemas. The three differ only in their texts, their reader and
// the names they refuse to drop, so one handler serves all three, driven by
// the kind's row below. Every statement runs in the named database.

#include <array>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/utf8.h"
#include "log/log.h"
#include "ormo/dbprincipals.h"
#include "ormo/quote.h"
#include "ormo/schemas.h"
#include "vorn/handlers/attribute_reader.h"
#include "vorn/handlers/handler_util.h"
#include "vorn/handlers/handlers.h"
#include "vorn/handlers/object_readings.h"
#include "vorn/handlers/server_refusals.h"

namespace tessaro::vorn {
// A namespace of its own keeps these helpers apart from those of the other
// handlers compiled in the same unit.
namespace principals {
namespace {

// What a reader found of the object.
struct Found {
  bool exists = false;
  std::string name;      // as the server spells it
  std::string value;     // the compared property
  std::string refusal;   // why it must not be dropped; empty when it may be
};

// One kind of principal or schema.
struct Kind {
  std::string_view type;      // the resource type
  std::string_view attr;      // the attribute naming the object
  std::string_view word;      // "User" in the messages
  std::string_view property;  // the compared property in the messages
  std::string_view desired;   // the attribute holding its desired value
  std::string_view reader_label;
  std::string_view drop_label, create_label, alter_label;
  bool dirty_before_refusal;  // a refused drop still counts as a difference
  // Reads the object of the database.
  base::WithError<Found> (*read)(const ormo::Server&, std::string_view db, std::string_view name,
                                 std::string_view configured);
  // The statement that creates the object quoted as q with the desired value.
  base::Result<std::string> (*create)(const std::string& q, const std::string& desired);
  std::string_view alter;  // the statement's head before the quoted object, then " TO " or "=" ...
  std::string_view alter_join;
  // What a database the run creates has of that name from its creation;
  // none: nothing.
  Found (*fresh)(std::string_view name) = nullptr;
};

bool protectedUser(std::string_view name) {
  return name == "sys" || name == "dbo" || name == "INFORMATION_SCHEMA" || name.starts_with("##");
}

// The schemas of the system and those of the fixed database roles.
bool protectedSchema(std::int64_t id) { return id <= 4 || (id >= 16384 && id <= 16393); }

base::WithError<Found> readUser(const ormo::Server& srv, std::string_view db, std::string_view name,
                                std::string_view) {
  auto [u, err] = ormo::GetDatabaseUser(srv, db, name);
  Found f{u.Exists, u.Name, u.DefaultSchema, {}};
  if (protectedUser(u.Name)) f.refusal = base::Sprintf("can't drop: %s", u.Name);
  return {f, err};
}

// The users a new database has: dbo and guest with the schemas of their
// names, INFORMATION_SCHEMA and sys.
Found freshUser(std::string_view name) {
  if (!EveryDatabaseHasUser(name)) return {};
  std::string lower = base::Lower(name);
  bool own = lower == "dbo" || lower == "guest";
  Found f{true, own ? lower : std::string(name), own ? lower : std::string(), {}};
  if (protectedUser(f.name)) f.refusal = base::Sprintf("can't drop: %s", f.name);
  return f;
}

base::WithError<Found> readRole(const ormo::Server& srv, std::string_view db, std::string_view name,
                                std::string_view configured) {
  auto [r, err] = ormo::GetDatabaseRole(srv, db, name);
  Found f{r.Exists, r.Name, r.Owner, {}};
  if (r.FixedRole || base::EqualFold(configured, "public"))
    f.refusal = base::Sprintf("can't drop database role '%s'", r.Name);
  return {f, err};
}

base::WithError<Found> readSchema(const ormo::Server& srv, std::string_view db, std::string_view name,
                                  std::string_view) {
  auto [s, err] = ormo::GetSchema(srv, db, name);
  Found f{s.Exists, s.Name, s.Owner, {}};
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

const Kind kUser{"database_user", "user", "User", "default schema", "default_schema",
                 "s.getdatabaseuser", "drop-s.execute", "create-s.execute", "alter-s.execute", true,
                 readUser, createUser, "ALTER USER ", " WITH DEFAULT_SCHEMA=", freshUser};
const Kind kRole{"database_role", "role", "Role", "owner", "owner",
                 "srv.getdatabaserole", "drop-srv.execute", "create-srv.execute", "alter-srv.execute", false,
                 readRole, createOwned<kCreateRole>, "ALTER AUTHORIZATION ON ROLE::", " TO "};
const Kind kSchema{"schema", "schema", "Schema", "owner", "owner",
                   "srv.getschema", "drop-srv.execute", "create-srv.execute", "alter-srv.execute", false,
                   readSchema, createOwned<kCreateSchema>, "ALTER AUTHORIZATION ON SCHEMA::", " TO "};

// The attributes a user accepts without using them.
void warnIgnored(const ResourceBlock& rb, const ormo::Server& srv) {
  for (const char* attr : {"login", "disabled"})
    if (rb.Exists(attr))
      log::Warnf("[%s] %s::%s: '%s' has no effect on a database user and is ignored", srv.InstanceName,
                 rb.ResourceType, rb.ResourceID, attr);
}

PrincipalReading read(const Kind& k, const ResourceBlock& rb, const ParseContext& ctx) {
  PrincipalReading out;
  AttributeReader r(rb, ctx);
  if (base::Error err = rb.requiredFields({k.attr, "database"})) r.Fault(err);
  if (auto name = RequiredText(r, ctx, k.attr)) out.name = std::move(*name);
  if (auto database = RequiredText(r, ctx, "database")) out.database = std::move(*database);
  if (auto desired = r.Text(k.desired, Trim::Yes)) out.desired = std::move(*desired);
  DropKind drop = &k == &kUser ? DropKind::User : &k == &kRole ? DropKind::Role : DropKind::Schema;
  if (base::Error e = rb.Ensure == "absent" ? RefuseSystemDrop(drop, out.name) : base::Error()) r.Fault(e);
  r.ReadTheRest();
  out.faults = r.Faults();
  return out;
}

ProcessResult process(const Kind& k, const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                      bool apply) {
  PrincipalReading want = read(k, rb, ctx);
  if (!want.faults.empty()) return HandlerRun(srv, apply).Fail(want.faults.front());
  const std::string* name = &want.name;
  const std::string* database = &want.database;
  const std::string& desired = want.desired;
  if (&k == &kUser) warnIgnored(rb, srv);

  HandlerRun run(srv, apply, *database, SQLLine::Database);
  auto db = ReadDatabase(run, srv, *database, "s.getdatabase");
  if (!db || Untouchable(*db)) return run.Done();
  auto read = [&]() -> std::optional<Found> {
    if (!db->Exists) return k.fresh != nullptr ? k.fresh(*name) : Found{};
    auto [found, err] = k.read(srv, *database, *name, *name);
    if (err) return run.Stop(base::Wrap(k.reader_label, err)), std::nullopt;
    return found;
  };
  auto found = read();
  if (!found) return run.Done();
  auto qname = QuotedName(run, *name);
  if (!qname) return run.Done();
  std::string object = base::Sprintf("Database: '%s': %s: '%s'", *database, k.word, *name);

  if (found->exists && rb.Ensure == "absent") {
    if (!found->refusal.empty()) {
      if (k.dirty_before_refusal) run.result.Dirty = true;
      return run.Fail(base::New(found->refusal));
    }
    run.Change(object + " is present; should be ABSENT", base::Sprintf("DROP %s %s;", base::Upper(k.word), *qname),
               k.drop_label, Tone::Removal);
    return run.Done();
  }
  if (!found->exists) {
    if (rb.Ensure != "present") return run.Done();
    auto create = k.create(*qname, desired);
    if (!create) return run.Fail(create.error());
    if (!run.Change(object + " is absent; should be PRESENT", *create, k.create_label)) return run.Done();
    found = read();
    if (!found || !found->exists) return run.Done();
  }
  if (desired.empty() || base::EqualFold(desired, found->value)) return run.Done();
  auto qdesired = QuotedName(run, desired);
  if (!qdesired) return run.Done();
  run.Change(base::Sprintf("%s %s is '%s'; should be '%s'", object, k.property, found->value, desired),
             std::string(k.alter) + *qname + std::string(k.alter_join) + *qdesired + ";", k.alter_label);
  return run.Done();
}

}  // namespace
}  // namespace principals

std::optional<std::string> RequiredText(AttributeReader& r, const ParseContext& ctx, std::string_view name) {
  size_t before = r.Faults().size();
  auto v = r.Text(name, Trim::Yes);
  if (r.Faults().size() > before) return std::nullopt;
  if (v && !v->empty()) return v;
  r.Fault(r.Block().RequireStringContext(ctx, name).error());
  return std::nullopt;
}

PrincipalReading readDatabaseUser(const ResourceBlock& rb, const ParseContext& ctx) {
  return principals::read(principals::kUser, rb, ctx);
}

PrincipalReading readDatabaseRole(const ResourceBlock& rb, const ParseContext& ctx) {
  return principals::read(principals::kRole, rb, ctx);
}

PrincipalReading readSchema(const ResourceBlock& rb, const ParseContext& ctx) {
  return principals::read(principals::kSchema, rb, ctx);
}

ProcessResult processDatabaseUser(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                                  bool apply) {
  return principals::process(principals::kUser, rb, ctx, srv, apply);
}

ProcessResult processDatabaseRole(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv,
                                  bool apply) {
  return principals::process(principals::kRole, rb, ctx, srv, apply);
}

ProcessResult processSchema(const ResourceBlock& rb, const ParseContext& ctx, const ormo::Server& srv, bool apply) {
  return principals::process(principals::kSchema, rb, ctx, srv, apply);
}

}  // namespace tessaro::vorn
