/*
 * Turns composite login, user_databases and sql_logins blocks into the plain resource blocks they
 * stand for. Each block is first decoded from HCL against a fixed body schema into a struct. Its
 * Parse then expands that struct against a ParseContext into resources. A login yields its login,
 * server roles and permissions, then per-database users, role members, permissions, exec grants
 * and schema permissions. A user_databases block copies its nested resources into each database
 * that passes its filter. Maker collects the generated blocks and gives each constant attribute
 * the block keyword's range, while a mutex-guarded set keeps warnings to once per place until
 * ResetOnceWarnings clears it.
 */
#include "vorn/composite.h"

#include <mutex>
#include <set>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/decode.h"
#include "log/log.h"
#include "ormo/tsql/parsename.h"
#include "vorn/job_block.h"
#include "vorn/resource_file.h"

namespace tessaro::vorn {
namespace {

using hcl::AttributeSchema;
using hcl::BlockOccurs;
using hcl::BlockSchema;
using hcl::BodySchema;
using Texts = std::vector<std::string>;

// The attributes a login block accepts, plus two repeatable sub-blocks: database, which takes a
// name label, and user_databases, which takes none. The function-local static is built once, so
// the pointers CompositeSchemas hands out stay valid.
const BodySchema& loginSchema() {
  static const BodySchema s{{{"name"},
                             {"disabled"},
                             {"default_database"},
                             {"sid"},
                             {"tessaro_credential"},
                             {"check_policy"},
                             {"check_expiration"},
                             {"roles"},
                             {"permissions"}},
                            {{"database", {"name"}, BlockOccurs::Many}, {"user_databases", {}, BlockOccurs::Many}}};
  return s;
}

// A login's database sub-block; it may hold any number of schema blocks, each labelled with its
// name.
const BodySchema& loginDatabaseSchema() {
  static const BodySchema s{{{"default_schema"}, {"roles"}, {"permissions"}, {"exec"}},
                            {{"schema", {"name"}, BlockOccurs::Many}}};
  return s;
}

// A login's user_databases sub-block: the same grants as a database block, but aimed at every
// database passing include and exclude.
const BodySchema& loginUserDatabasesSchema() {
  static const BodySchema s{{{"default_schema"}, {"include"}, {"exclude"}, {"permissions"}, {"roles"}},
                            {{"schema", {"name"}, BlockOccurs::Many}}};
  return s;
}

// Shared by the schema blocks under both database and user_databases; permissions is their only
// attribute.
const BodySchema& loginSchemaSchema() {
  static const BodySchema s{{{"permissions"}}, {}};
  return s;
}

// Nested resource blocks carry two labels, read by Decode as type (labels[0]) and id (labels[1]).
const BodySchema& userDatabasesSchema() {
  static const BodySchema s{{{"include"}, {"exclude"}},
                            {{"resource", {"resourcetype", "resourceid"}, BlockOccurs::Many}}};
  return s;
}

const BodySchema& sqlLoginsSchema() {
  static const BodySchema s{{{"is_policy_checked"}, {"is_expiration_checked"}}, {}};
  return s;
}

// Decodes each schema sub-block into its single label and an optional permissions list; faults go
// to diags and the loop carries on.
std::vector<LoginSchema> schemas(const std::vector<hcl::Block>& blocks, const hcl::EvalContext& ctx,
                                 hcl::Diagnostics& diags) {
  std::vector<LoginSchema> out;
  for (const auto& b : blocks) {
    auto c = hcl::Content(b.body, loginSchemaSchema(), diags);
    out.push_back(LoginSchema{b.labels[0], hcl::ReadTextList(c.attributes, "permissions", ctx, diags)});
  }
  return out;
}

// The resources one composite block makes, each with its constant
// attributes carrying the range of the block's keyword.
class Maker {
 public:
  explicit Maker(const hcl::Range& keyword) : range_(keyword) {}

  // The returned reference is only good until the next Add, since push_back may reallocate out_;
  // every caller finishes with it first.
  ResourceBlock& Add(std::string type, std::string id) {
    out_.push_back(NewResourceBlock(std::move(type), std::move(id)));
    return out_.back();
  }
  // Every attribute set through these helpers carries range_, so messages about generated values
  // point at the composite block's keyword.
  void Text(ResourceBlock& rb, const std::string& name, std::string_view value) { rb.AddString(name, value, range_); }
  void Bool(ResourceBlock& rb, const std::string& name, bool value) { rb.AddBool(name, value, range_); }

  // A database user's resource: user and database set.
  ResourceBlock& User(std::string type, std::string id, std::string_view login, std::string_view db) {
    ResourceBlock& rb = Add(std::move(type), std::move(id));
    Text(rb, "user", login);
    Text(rb, "database", db);
    return rb;
  }

  // The user resource of login in database db.
  void DatabaseUser(std::string_view login, std::string_view db, const std::optional<std::string>& schema) {
    // For login "app" and database "Sales" the id is "app-Sales-user"; the default schema is "dbo"
    // unless one was given.
    ResourceBlock& rb = User("database_user", base::Sprintf("%s-%s-user", login, db), login, db);
    Text(rb, "ensure", "present");
    Text(rb, "default_schema", schema.value_or("dbo"));
  }

  void Permission(std::string_view login, std::string_view db, std::string_view perm) {
    // For example, "app-Sales-SELECT-permission".
    ResourceBlock& rb = User("database_permission", base::Sprintf("%s-%s-%s-permission", login, db, perm), login, db);
    Text(rb, "permission", perm);
  }

  // The suffix keeps ids apart: database blocks pass "member" and user_databases pass "role", so
  // db_owner in both gives "app-Sales-db_owner-member" and "app-Sales-db_owner-role".
  void RoleMember(std::string_view login, std::string_view db, std::string_view role, std::string_view suffix) {
    ResourceBlock& rb =
        User("database_role_member", base::Sprintf("%s-%s-%s-%s", login, db, role, suffix), login, db);
    Text(rb, "role", role);
  }

  void SchemaPermission(std::string_view login, std::string_view db, std::string_view schema, std::string_view perm) {
    ResourceBlock& rb =
        User("schema_permission", base::Sprintf("%s-%s-%s-%s-permission", login, db, schema, perm), login, db);
    Text(rb, "schema", schema);
    Text(rb, "permission", perm);
  }

  // Moves the collected blocks out; the Maker is not used after this.
  std::vector<ResourceBlock> Take() { return std::move(out_); }

 private:
  hcl::Range range_;
  std::vector<ResourceBlock> out_;
};

// Lets the loops treat an absent list as empty without copying, by returning a shared static empty
// vector.
const Texts& items(const OptTexts& list) {
  static const Texts none;
  return list ? *list : none;
}

// The places warned about in this pass; the targets of a pass share them.
std::mutex warnedMu;
// Keys are whatever text callers build for a place; the set grows until ResetOnceWarnings clears
// it.
std::set<std::string> warned;

// True the first time in a pass that place is warned about.
bool firstWarning(const std::string& place) {
  // insert().second is true only when the key was not already present, so the check and the record
  // are one locked step.
  std::lock_guard<std::mutex> lock(warnedMu);
  return warned.insert(place).second;
}

}  // namespace

// Called between passes so that each pass warns afresh.
void ResetOnceWarnings() {
  std::lock_guard<std::mutex> lock(warnedMu);
  warned.clear();
}

// Keys are dotted paths of block nesting. The schema sub-block's schema appears under two paths,
// and the job block schemas are appended after these.
std::vector<CompositeSchema> CompositeSchemas() {
  std::vector<CompositeSchema> all{{"login", &loginSchema()},
                                   {"login.database", &loginDatabaseSchema()},
                                   {"login.database.schema", &loginSchemaSchema()},
                                   {"login.user_databases", &loginUserDatabasesSchema()},
                                   {"login.user_databases.schema", &loginSchemaSchema()},
                                   {"sql_logins", &sqlLoginsSchema()},
                                   {"user_databases", &userDatabasesSchema()}};
  for (const CompositeSchema& job : JobBlockSchemas()) all.push_back(job);
  return all;
}

// Keeps the order of names and matches case-insensitively. An absent include keeps everything, and
// exclude is applied after include. With names {A,B,C}, include {a,b} and exclude {B}, only A
// remains. An include that is present but empty keeps nothing.
std::vector<std::string> filterDatabaseList(const std::vector<std::string>& names, const OptTexts& include,
                                            const OptTexts& exclude) {
  auto in = [](const Texts& list, const std::string& name) {
    for (const auto& s : list)
      if (base::EqualFold(s, name)) return true;
    return false;
  };
  std::vector<std::string> out;
  for (const auto& n : names) {
    if (include && !in(*include, n)) continue;
    if (exclude && in(*exclude, n)) continue;
    out.push_back(n);
  }
  return out;
}

// labels[0] is the block label; Parse prefers the name attribute over it.
LoginBlock LoginBlock::Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  LoginBlock lb;
  lb.Label = block.labels[0];
  auto c = hcl::Content(block.body, loginSchema(), diags);
  lb.Name = hcl::ReadText(c.attributes, "name", ctx, diags);
  lb.Disabled = hcl::ReadBool(c.attributes, "disabled", ctx, diags);
  lb.DefaultDatabase = hcl::ReadText(c.attributes, "default_database", ctx, diags);
  lb.SID = hcl::ReadText(c.attributes, "sid", ctx, diags);
  lb.VornCredential = hcl::ReadText(c.attributes, "tessaro_credential", ctx, diags);
  lb.CheckPolicy = hcl::ReadBool(c.attributes, "check_policy", ctx, diags);
  lb.CheckExpiration = hcl::ReadBool(c.attributes, "check_expiration", ctx, diags);
  lb.Roles = hcl::ReadTextList(c.attributes, "roles", ctx, diags);
  lb.Permissions = hcl::ReadTextList(c.attributes, "permissions", ctx, diags);
  // The schema allows only database and user_databases sub-blocks, so anything that is not
  // database is a user_databases block.
  for (const auto& b : c.blocks) {
    if (b.type == "database") {
      auto d = hcl::Content(b.body, loginDatabaseSchema(), diags);
      lb.Databases.push_back(LoginDatabase{b.labels[0], hcl::ReadText(d.attributes, "default_schema", ctx, diags),
                                           hcl::ReadTextList(d.attributes, "roles", ctx, diags),
                                           hcl::ReadTextList(d.attributes, "permissions", ctx, diags),
                                           hcl::ReadTextList(d.attributes, "exec", ctx, diags),
                                           schemas(d.blocks, ctx, diags)});
    } else {
      auto u = hcl::Content(b.body, loginUserDatabasesSchema(), diags);
      lb.UserDatabases.push_back(
          LoginUserDatabases{hcl::ReadText(u.attributes, "default_schema", ctx, diags),
                             hcl::ReadTextList(u.attributes, "include", ctx, diags),
                             hcl::ReadTextList(u.attributes, "exclude", ctx, diags),
                             hcl::ReadTextList(u.attributes, "permissions", ctx, diags),
                             hcl::ReadTextList(u.attributes, "roles", ctx, diags), schemas(u.blocks, ctx, diags)});
    }
  }
  return lb;
}

base::Result<std::vector<ResourceBlock>> LoginBlock::Parse(const ParseContext& ctx, const hcl::Block& block) const {
  // The login's name is the name attribute if given, otherwise the block label.
  const std::string L = Name.value_or(Label);
  log::Trace(base::Sprintf("login_block: %s (%s)", L, ctx.ServerName));
  Maker m(block.type_range);

  ResourceBlock& login = m.Add("login", L);
  // The exact-case name "sa" is altered rather than created.
  login.Ensure = L == "sa" ? "alter" : "present";
  // Optional attributes are set only when written, so unwritten ones keep the resource's defaults.
  if (SID) m.Text(login, "sid", *SID);
  if (VornCredential) m.Text(login, "tessaro_credential", *VornCredential);
  if (Disabled) m.Bool(login, "disabled", *Disabled);
  if (DefaultDatabase) m.Text(login, "default_database", *DefaultDatabase);
  if (CheckPolicy) m.Bool(login, "check_policy", *CheckPolicy);
  if (CheckExpiration) m.Bool(login, "check_expiration", *CheckExpiration);

  for (const auto& r : items(Roles)) {
    // For example, "app-role-sysadmin"; the permission ids below follow the same pattern with
    // "permission".
    ResourceBlock& rb = m.Add("server_role_member", base::Sprintf("%s-role-%s", L, r));
    m.Text(rb, "login", L);
    m.Text(rb, "role", r);
  }
  for (const auto& p : items(Permissions)) {
    ResourceBlock& rb = m.Add("server_permission", base::Sprintf("%s-permission-%s", L, p));
    m.Text(rb, "login", L);
    m.Text(rb, "permission", p);
  }

  for (const auto& d : Databases) {
    const std::string& D = d.Name;
    if (!ctx.DatabaseExists(D)) {
      // A database this run creates has no user yet; the user is made on the
      // run after it exists. Only once the server's databases are read is it
      // known to be missing, and the pass says so once for each target (the
      // line names it), however many times the block is parsed.
      if (ctx.DatabasesRead && ctx.PendingDatabaseExists(D) &&
          firstWarning(ctx.ServerName + " " + block.DefRange().String() + " database " + base::Fold(D)))
        log::Warnf("%slogin %s: database %s is created in this run; its user follows on the next run",
                   ctx.ServerName.empty() ? "" : "[" + ctx.ServerName + "] ", L, D);
      // A missing database contributes no resources at all, whether or not a warning was printed.
      continue;
    }
    m.DatabaseUser(L, D, d.DefaultSchema);
    for (const auto& r : items(d.Roles)) m.RoleMember(L, D, r, "member");
    for (const auto& p : items(d.Permissions)) m.Permission(L, D, p);
    for (const auto& x : items(d.Exec)) {
      // A name such as "sales.GetOrders" gives schema "sales" and object "GetOrders".
      auto name = ormo::tsql::ParseName(x);
      // One exec entry without an object makes the whole Parse return this error instead of any
      // resources.
      if (name.object.empty()) return base::Fail(base::Errorf("database: exec: object is required: %s", x));
      ResourceBlock& rb = m.User("object_permission", base::Sprintf("%s-%s-%s-exec", L, D, x), L, D);
      // The schema defaults to "dbo", while the id keeps the text exactly as written.
      m.Text(rb, "schema", name.schema.empty() ? "dbo" : name.schema);
      m.Text(rb, "object", name.object);
      m.Text(rb, "permission", "exec");
    }
    for (const auto& s : d.Schemas)
      for (const auto& p : items(s.Permissions)) m.SchemaPermission(L, D, s.Name, p);
  }

  // Unlike the database blocks above, there is no existence check here. Users are made in every
  // filtered database first, then each permission, role and schema permission across all of them.
  for (const auto& u : UserDatabases) {
    auto dbs = filterDatabaseList(ctx.PotentialUserDatabases(), u.Include, u.Exclude);
    for (const auto& D : dbs) m.DatabaseUser(L, D, u.DefaultSchema);
    for (const auto& p : items(u.Permissions))
      for (const auto& D : dbs) m.Permission(L, D, p);
    for (const auto& r : items(u.Roles))
      for (const auto& D : dbs) m.RoleMember(L, D, r, "role");
    for (const auto& s : u.Schemas)
      for (const auto& p : items(s.Permissions))
        for (const auto& D : dbs) m.SchemaPermission(L, D, s.Name, p);
  }
  return m.Take();
}

// Each nested resource keeps its definition range so that its own faults point where it is
// written; DecodeResourceBody fills in its attributes.
UserDatabasesBlock UserDatabasesBlock::Decode(hcl::Block& block, const hcl::EvalContext& ctx,
                                              hcl::Diagnostics& diags) {
  UserDatabasesBlock ub;
  auto c = hcl::Content(block.body, userDatabasesSchema(), diags);
  ub.Include = hcl::ReadTextList(c.attributes, "include", ctx, diags);
  ub.Exclude = hcl::ReadTextList(c.attributes, "exclude", ctx, diags);
  for (auto& b : c.blocks) {
    ResourceBlock rb = NewResourceBlock(b.labels[0], b.labels[1]);
    rb.DefRange = b.DefRange();
    DecodeResourceBody(b, ctx, diags, rb);
    ub.Resources.push_back(std::move(rb));
  }
  return ub;
}

base::Result<std::vector<ResourceBlock>> UserDatabasesBlock::Parse(ParseContext& ctx, const hcl::Range& range) const {
  std::vector<ResourceBlock> out;
  // The order is database-major: all nested resources for the first database, then for the next.
  auto dbs = filterDatabaseList(ctx.PotentialUserDatabases(), Include, Exclude);
  log::Trace(base::Sprintf("user_databases block %s: %d database(s)", range.String(), dbs.size()));
  for (const auto& D : dbs) {
    for (const auto& nested : Resources) {
      ResourceBlock rb = nested.Copy();
      // Replaces any database attribute the nested block may set.
      rb.Attributes.insert_or_assign("database", stringAttribute(D));
      // Nested type "database_role" with id "r1" in database "Sales" becomes
      // "database_role-Sales-r1".
      rb.ResourceID = base::Sprintf("%s-%s-%s", nested.ResourceType, D, nested.ResourceID);
      out.push_back(std::move(rb));
    }
  }
  return out;
}

SQLLoginsBlock SQLLoginsBlock::Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  SQLLoginsBlock sb;
  auto c = hcl::Content(block.body, sqlLoginsSchema(), diags);
  sb.IsPolicyChecked = hcl::ReadBool(c.attributes, "is_policy_checked", ctx, diags);
  sb.IsExpirationChecked = hcl::ReadBool(c.attributes, "is_expiration_checked", ctx, diags);
  return sb;
}

// Never yields resources. It returns quietly when neither flag is written; otherwise it warns once
// per block location per pass.
base::Result<std::vector<ResourceBlock>> SQLLoginsBlock::Parse(const ParseContext&, const hcl::Block& block) const {
  std::vector<ResourceBlock> out;
  if (!IsPolicyChecked && !IsExpirationChecked) return out;
  // No SQL logins are listed for the block: it changes no login, and says
  // so rather than do nothing without a word.
  if (firstWarning(block.DefRange().String()))
    log::Warnf("sql_logins block at %s: no SQL logins are known, so it changes no login", block.DefRange().String());
  return out;
}

}  // namespace tessaro::vorn
