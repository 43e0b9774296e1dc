#include "vorn/config/composite.h"

#include <mutex>
#include <set>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/decode.h"
#include "log/log.h"
#include "ormo/tsql/parsename.h"
#include "vorn/config/block_rows.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/reading.h"
#include "vorn/config/job_block.h"
#include "vorn/config/resource_file.h"

namespace tessaro::vorn {
namespace {

using hcl::BlockOccurs;
using Texts = std::vector<std::string>;

// A composite block's own rows: texts, lists of texts and truth values.
AttributeSpec ownText(std::string_view name) { return AttributeSpec{name}; }
AttributeSpec ownList(std::string_view name) { return AttributeSpec{name, AttrKind::List}; }
AttributeSpec ownBool(std::string_view name) { return AttributeSpec{name, AttrKind::Bool}; }

// A login block's attributes are those of the login resource but login,
// which its name (the name attribute, else the label) gives.
const BlockRows& loginRows() {
  static const BlockRows r{"login",
                           {"login"},
                           {"login", {ownList("roles"), ownList("permissions")}},
                           {{"database", {"name"}, BlockOccurs::Many}, {"user_databases", {}, BlockOccurs::Many}}};
  return r;
}

const BlockRows& loginDatabaseRows() {
  static const BlockRows r{
      "",
      {},
      {"login.database", {ownText("default_schema"), ownList("roles"), ownList("permissions"), ownList("exec")}},
      {{"schema", {"name"}, BlockOccurs::Many}}};
  return r;
}

const BlockRows& loginUserDatabasesRows() {
  static const BlockRows r{"",
                           {},
                           {"login.user_databases",
                            {ownText("default_schema"), ownList("include"), ownList("exclude"), ownList("permissions"),
                             ownList("roles")}},
                           {{"schema", {"name"}, BlockOccurs::Many}}};
  return r;
}

const BlockRows& loginSchemaRows() {
  static const BlockRows r{"", {}, {"login.schema", {ownList("permissions")}}, {}};
  return r;
}

const BlockRows& userDatabasesRows() {
  static const BlockRows r{"",
                           {},
                           {"user_databases", {ownList("include"), ownList("exclude")}},
                           {{"resource", {"resourcetype", "resourceid"}, BlockOccurs::Many}}};
  return r;
}

const BlockRows& sqlLoginsRows() {
  static const BlockRows r{
      "", {}, {"sql_logins", {ownBool("is_policy_checked"), ownBool("is_expiration_checked")}}, {}};
  return r;
}

// The block's own attributes, read by its own rows; faults of kind were
// found when it was decoded.
class Own {
 public:
  Own(const DecodedBlock& d, const BlockRows& rows) : block_(d.own), r_(block_, DecodedContext(), rows.own) {}
  std::optional<std::string> Text(std::string_view name) { return r_.Text(name); }
  OptTexts List(std::string_view name) { return r_.List(name); }
  std::optional<bool> Bool(std::string_view name) { return r_.Bool(name); }

 private:
  const ResourceBlock& block_;
  AttributeReader r_;
};

std::vector<LoginSchema> schemas(const std::vector<hcl::Block>& blocks, const hcl::EvalContext& ctx,
                                 hcl::Diagnostics& diags) {
  std::vector<LoginSchema> out;
  for (const auto& b : blocks) {
    DecodedBlock d = DecodeByRows(b.body, loginSchemaRows(), b.labels[0], ctx, diags);
    out.push_back(LoginSchema{b.labels[0], Own(d, loginSchemaRows()).List("permissions")});
  }
  return out;
}

// The resources one composite block makes, each with its constant
// attributes carrying the range of the block's keyword.
class Maker {
 public:
  explicit Maker(const hcl::Range& keyword) : range_(keyword) {}

  ResourceBlock& Add(std::string type, std::string id) {
    out_.push_back(NewResourceBlock(std::move(type), std::move(id)));
    return out_.back();
  }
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
    ResourceBlock& rb = User("database_user", base::Sprintf("%s-%s-user", login, db), login, db);
    Text(rb, "ensure", "present");
    Text(rb, "default_schema", schema.value_or("dbo"));
  }

  void Permission(std::string_view login, std::string_view db, std::string_view perm) {
    ResourceBlock& rb = User("database_permission", base::Sprintf("%s-%s-%s-permission", login, db, perm), login, db);
    Text(rb, "permission", perm);
  }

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

  std::size_t Size() const { return out_.size(); }
  // The resources from first on run only once their database exists.
  void WaitForDatabase(std::size_t first) {
    for (std::size_t i = first; i < out_.size(); ++i) out_[i].WaitsForDatabase = true;
  }

  std::vector<ResourceBlock> Take() { return std::move(out_); }

 private:
  hcl::Range range_;
  std::vector<ResourceBlock> out_;
};

const Texts& items(const OptTexts& list) {
  static const Texts none;
  return list ? *list : none;
}

// The places warned about in this pass; the targets of a pass share them.
std::mutex warnedMu;
std::set<std::string> warned;

// True the first time in a pass that place is warned about.
bool firstWarning(const std::string& place) {
  std::lock_guard<std::mutex> lock(warnedMu);
  return warned.insert(place).second;
}

}  // namespace

void ResetOnceWarnings() {
  std::lock_guard<std::mutex> lock(warnedMu);
  warned.clear();
}

std::vector<CompositeSchema> CompositeSchemas() {
  std::vector<CompositeSchema> all{{"login", &loginRows().schema},
                                   {"login.database", &loginDatabaseRows().schema},
                                   {"login.database.schema", &loginSchemaRows().schema},
                                   {"login.user_databases", &loginUserDatabasesRows().schema},
                                   {"login.user_databases.schema", &loginSchemaRows().schema},
                                   {"sql_logins", &sqlLoginsRows().schema},
                                   {"user_databases", &userDatabasesRows().schema}};
  for (const CompositeSchema& job : JobBlockSchemas()) all.push_back(job);
  return all;
}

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

LoginBlock LoginBlock::Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  LoginBlock lb;
  lb.Label = block.labels[0];
  DecodedBlock d = DecodeByRows(block.body, loginRows(), lb.Label, ctx, diags, block.type_range);
  lb.Login = std::move(d.typed);
  lb.Name = AttributeReader(lb.Login, DecodedContext()).Text("name").value_or(lb.Label);
  lb.Login.Attributes.erase("name");
  Own own(d, loginRows());
  lb.Roles = own.List("roles");
  lb.Permissions = own.List("permissions");
  for (const auto& b : d.content.blocks) {
    if (b.type == "database") {
      DecodedBlock db = DecodeByRows(b.body, loginDatabaseRows(), b.labels[0], ctx, diags);
      Own o(db, loginDatabaseRows());
      lb.Databases.push_back(LoginDatabase{b.labels[0], o.Text("default_schema"), o.List("roles"),
                                           o.List("permissions"), o.List("exec"),
                                           schemas(db.content.blocks, ctx, diags)});
    } else {
      DecodedBlock ud = DecodeByRows(b.body, loginUserDatabasesRows(), "", ctx, diags);
      Own o(ud, loginUserDatabasesRows());
      lb.UserDatabases.push_back(LoginUserDatabases{o.Text("default_schema"), o.List("include"), o.List("exclude"),
                                                    o.List("permissions"), o.List("roles"),
                                                    schemas(ud.content.blocks, ctx, diags)});
    }
  }
  return lb;
}

base::Result<std::vector<ResourceBlock>> LoginBlock::Parse(const ParseContext& ctx, const hcl::Block& block) const {
  const std::string& L = Name;
  log::Trace(base::Sprintf("login_block: %s (%s)", L, ctx.ServerName));
  Maker m(block.type_range);

  ResourceBlock& login = m.Add("login", L);
  login.Ensure = L == "sa" ? "alter" : "present";
  login.Attributes = Login.Attributes;

  for (const auto& r : items(Roles)) {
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
    // A database the server lacks is the plan's to decide on: it leaves
    // the user and its grants out until the database exists.
    std::size_t first = m.Size();
    m.DatabaseUser(L, D, d.DefaultSchema);
    for (const auto& r : items(d.Roles)) m.RoleMember(L, D, r, "member");
    for (const auto& p : items(d.Permissions)) m.Permission(L, D, p);
    for (const auto& x : items(d.Exec)) {
      auto name = ormo::tsql::ParseName(x);
      if (name.object.empty()) return base::Fail(base::Errorf("database: exec: object is required: %s", x));
      ResourceBlock& rb = m.User("object_permission", base::Sprintf("%s-%s-%s-exec", L, D, x), L, D);
      m.Text(rb, "schema", name.schema.empty() ? "dbo" : name.schema);
      m.Text(rb, "object", name.object);
      m.Text(rb, "permission", "exec");
    }
    for (const auto& s : d.Schemas)
      for (const auto& p : items(s.Permissions)) m.SchemaPermission(L, D, s.Name, p);
    m.WaitForDatabase(first);
  }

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

UserDatabasesBlock UserDatabasesBlock::Decode(hcl::Block& block, const hcl::EvalContext& ctx,
                                              hcl::Diagnostics& diags) {
  UserDatabasesBlock ub;
  DecodedBlock d = DecodeByRows(block.body, userDatabasesRows(), "", ctx, diags);
  Own own(d, userDatabasesRows());
  ub.Include = own.List("include");
  ub.Exclude = own.List("exclude");
  for (auto& b : d.content.blocks) {
    // A nested block is a resource block of the file, written where it
    // stands: its faults name the file.
    ResourceBlock rb = NewResourceBlock(b.labels[0], b.labels[1]);
    rb.DefRange = b.DefRange();
    rb.FileName = std::string(rb.DefRange.filename.str());
    DecodeResourceBody(b, ctx, diags, rb);
    ub.Resources.push_back(std::move(rb));
  }
  return ub;
}

// What a nested resource is given for a database when no database passes
// the filter: its reading needs one, and no rule refuses this one.
constexpr std::string_view kAnyUserDatabase = "user_database";

base::Result<std::vector<ResourceBlock>> UserDatabasesBlock::Parse(ParseContext& ctx, const hcl::Range& range,
                                                                   Diagnostics& faults) const {
  std::vector<ResourceBlock> out;
  auto dbs = filterDatabaseList(ctx.PotentialUserDatabases(), Include, Exclude);
  log::Trace(base::Sprintf("user_databases block %s: %d database(s)", range.String(), dbs.size()));
  for (const auto& D : dbs) {
    // In a database the configuration creates, the copies follow the
    // resource that creates it, wherever either is written.
    ResourceBlock creator;
    if (std::string key = ctx.ConfiguredDatabaseKey(D); !key.empty()) {
      creator.DependsOn = std::vector<std::string>{std::move(key)};
      creator.DependsOnRanges = {range};
    }
    for (const auto& nested : Resources) {
      ResourceBlock rb = nested.Copy();
      rb.Attributes.insert_or_assign("database", stringAttribute(D));
      rb.ResourceID = base::Sprintf("%s-%s-%s", nested.ResourceType, D, nested.ResourceID);
      if (creator.DependsOn) rb.AddDependencies(creator);
      out.push_back(std::move(rb));
    }
  }
  // The copies are read before anything is sent; without any, each nested
  // resource is read here, so that its faults show whatever databases the
  // server has. Only once the server's databases are read is it known that
  // none passes.
  if (!dbs.empty() || !ctx.DatabasesRead) return out;
  for (const auto& nested : Resources) {
    ResourceBlock rb = nested.Copy();
    rb.Attributes.insert_or_assign("database", stringAttribute(kAnyUserDatabase));
    if (base::Error err = rb.SetDefaults(ctx)) {
      faults.Add(rb.ReadingError(err));
      continue;
    }
    for (const auto& f : ReadingFaults(rb, ctx)) faults.Add(rb.ReadingError(f));
  }
  return out;
}

SQLLoginsBlock SQLLoginsBlock::Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  SQLLoginsBlock sb;
  DecodedBlock d = DecodeByRows(block.body, sqlLoginsRows(), "", ctx, diags);
  Own own(d, sqlLoginsRows());
  sb.IsPolicyChecked = own.Bool("is_policy_checked");
  sb.IsExpirationChecked = own.Bool("is_expiration_checked");
  return sb;
}

base::Result<std::vector<ResourceBlock>> SQLLoginsBlock::Parse(const ParseContext& ctx, const hcl::Block& block) const {
  std::vector<ResourceBlock> out;
  if (!IsPolicyChecked && !IsExpirationChecked) return out;
  // No SQL logins are listed for the block: it changes no login, and says
  // so rather than do nothing without a word, where a target's logins are
  // processed (its databases read), not where the file is only read for
  // its tags or to list the targets.
  if (ctx.DatabasesRead && firstWarning(block.DefRange().String()))
    log::Warnf("sql_logins block at %s: no SQL logins are known, so it changes no login", block.DefRange().String());
  return out;
}

}  // namespace tessaro::vorn
