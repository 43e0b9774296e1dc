#include "vorn/config/composite.h"

#include <mutex>
#include <set>
#include <string>

#include "base/format.h"
#include "base/utf8.h"
#include "hcl/decode.h"
#include "log/log.h"
#include "vorn/config/block_rows.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/reading.h"
#include "vorn/config/job_block.h"
#include "vorn/config/resource_file.h"
#include "vorn/types/login_block_type.h"

namespace tessaro::vorn {
namespace {

using hcl::BlockOccurs;
using Texts = std::vector<std::string>;

const BlockRows& loginUserDatabasesRows() {
  static const BlockRows r{"",
                           {},
                           {"login.user_databases",
                            {OwnText("default_schema"), OwnList("include"), OwnList("exclude"), OwnList("permissions"),
                             OwnList("roles")}},
                           {{"schema", {"name"}, BlockOccurs::Many}}};
  return r;
}

const BlockRows& loginSchemaRows() {
  static const BlockRows r{"", {}, {"login.schema", {OwnList("permissions")}}, {}};
  return r;
}

const BlockRows& userDatabasesRows() {
  static const BlockRows r{"",
                           {},
                           {"user_databases", {OwnList("include"), OwnList("exclude")}},
                           {{"resource", {"resourcetype", "resourceid"}, BlockOccurs::Many}}};
  return r;
}

const BlockRows& sqlLoginsRows() {
  static const BlockRows r{
      "", {}, {"sql_logins", {OwnBool("is_policy_checked"), OwnBool("is_expiration_checked")}}, {}};
  return r;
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

const Texts& Items(const OptTexts& list) {
  static const Texts none;
  return list ? *list : none;
}

ResourceBlock& BlockParts::Add(std::string type, std::string id) {
  Put(NewResourceBlock(std::move(type), std::move(id)), "");
  return out_.back();
}

void BlockParts::Put(ResourceBlock rb, std::string_view db) {
  out_.push_back(std::move(rb));
  in_.emplace_back(db);
}

ResourceBlock& BlockParts::User(std::string type, std::string id, std::string_view login, std::string_view db) {
  ResourceBlock& rb = Add(std::move(type), std::move(id));
  Text(rb, "user", login);
  Text(rb, "database", db);
  in_.back() = db;
  return rb;
}

void BlockParts::DatabaseUser(std::string_view login, std::string_view db, const std::optional<std::string>& schema) {
  ResourceBlock& rb = User("database_user", base::Sprintf("%s-%s-user", login, db), login, db);
  Text(rb, "ensure", "present");
  Text(rb, "default_schema", schema.value_or("dbo"));
}

void BlockParts::Permission(std::string_view login, std::string_view db, std::string_view perm) {
  ResourceBlock& rb = User("database_permission", base::Sprintf("%s-%s-%s-permission", login, db, perm), login, db);
  Text(rb, "permission", perm);
}

void BlockParts::RoleMember(std::string_view login, std::string_view db, std::string_view role,
                            std::string_view suffix) {
  ResourceBlock& rb = User("database_role_member", base::Sprintf("%s-%s-%s-%s", login, db, role, suffix), login, db);
  Text(rb, "role", role);
}

void BlockParts::SchemaPermission(std::string_view login, std::string_view db, std::string_view schema,
                                  std::string_view perm) {
  ResourceBlock& rb =
      User("schema_permission", base::Sprintf("%s-%s-%s-%s-permission", login, db, schema, perm), login, db);
  Text(rb, "schema", schema);
  Text(rb, "permission", perm);
}

void BlockParts::WaitForDatabase(std::size_t first) {
  for (std::size_t i = first; i < out_.size(); ++i) out_[i].WaitsForDatabase = true;
}

void BlockParts::FollowCreators(const ParseContext& ctx, const hcl::Range& range) {
  for (std::size_t i = 0; i < out_.size(); ++i) {
    std::string key = ctx.ConfiguredDatabaseKey(in_[i]);
    if (key.empty()) continue;
    ResourceBlock creator;
    creator.DependsOn = std::vector<std::string>{std::move(key)};
    creator.DependsOnRanges = {range};
    out_[i].AddDependencies(creator);
  }
}

void ResetOnceWarnings() {
  std::lock_guard<std::mutex> lock(warnedMu);
  warned.clear();
}

std::vector<CompositeSchema> CompositeSchemas() {
  std::vector<CompositeSchema> all{{"login", &LoginBlockSchema()},
                                   {"login.database", &LoginDatabaseSchema()},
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

std::vector<LoginSchema> DecodeLoginSchemas(const std::vector<hcl::Block>& blocks, const hcl::EvalContext& ctx,
                                            hcl::Diagnostics& diags) {
  std::vector<LoginSchema> out;
  for (const auto& b : blocks) {
    DecodedBlock d = DecodeByRows(b.body, loginSchemaRows(), b.labels[0], ctx, diags);
    out.push_back(LoginSchema{b.labels[0], OwnAttributes(d, loginSchemaRows()).List("permissions")});
  }
  return out;
}

LoginUserDatabases DecodeLoginUserDatabases(const hcl::Block& block, std::string login, const hcl::Range& keyword,
                                            const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  DecodedBlock ud = DecodeByRows(block.body, loginUserDatabasesRows(), "", ctx, diags);
  OwnAttributes o(ud, loginUserDatabasesRows());
  return LoginUserDatabases{std::move(login),
                            keyword,
                            o.Text("default_schema"),
                            o.List("include"),
                            o.List("exclude"),
                            o.List("permissions"),
                            o.List("roles"),
                            DecodeLoginSchemas(ud.content.blocks, ctx, diags)};
}

UserDatabasesBlock UserDatabasesBlock::Decode(hcl::Block& block, const hcl::EvalContext& ctx,
                                              hcl::Diagnostics& diags) {
  UserDatabasesBlock ub;
  DecodedBlock d = DecodeByRows(block.body, userDatabasesRows(), "", ctx, diags);
  OwnAttributes own(d, userDatabasesRows());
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

namespace {

// What a nested resource is given for a database when no database passes
// the filter: its reading needs one, and no rule refuses this one.
constexpr std::string_view kAnyUserDatabase = "user_database";

// Where the attributes the expansion gives a resource are written: at the
// login block's keyword for a login's resources, at the block for copies.
const hcl::Range& keyword(const UserDatabasesBlock&, const hcl::Range& block) { return block; }
const hcl::Range& keyword(const LoginUserDatabases& u, const hcl::Range&) { return u.Keyword; }

// A copy of each nested resource in each database.
void addCopies(BlockParts& m, const UserDatabasesBlock& ub, const Texts& dbs) {
  for (const auto& D : dbs)
    for (const auto& nested : ub.Resources) {
      ResourceBlock rb = nested.Copy();
      rb.Attributes.insert_or_assign("database", stringAttribute(D));
      rb.ResourceID = base::Sprintf("%s-%s-%s", nested.ResourceType, D, nested.ResourceID);
      m.Put(std::move(rb), D);
    }
}

// The login's user in each database, then its permissions, roles and
// schema permissions in each.
void addCopies(BlockParts& m, const LoginUserDatabases& u, const Texts& dbs) {
  const std::string& L = u.Login;
  for (const auto& D : dbs) m.DatabaseUser(L, D, u.DefaultSchema);
  for (const auto& p : Items(u.Permissions))
    for (const auto& D : dbs) m.Permission(L, D, p);
  for (const auto& r : Items(u.Roles))
    for (const auto& D : dbs) m.RoleMember(L, D, r, "role");
  for (const auto& s : u.Schemas)
    for (const auto& p : Items(s.Permissions))
      for (const auto& D : dbs) m.SchemaPermission(L, D, s.Name, p);
}

// Each nested resource read as its copies would be, its faults to faults:
// without copies, its faults show whatever databases the server has.
void readUncopied(const UserDatabasesBlock& ub, ParseContext& ctx, Diagnostics& faults) {
  for (const auto& nested : ub.Resources) {
    ResourceBlock rb = nested.Copy();
    rb.Attributes.insert_or_assign("database", stringAttribute(kAnyUserDatabase));
    if (base::Error err = rb.SetDefaults(ctx)) {
      faults.Add(rb.ReadingError(err));
      continue;
    }
    for (const auto& f : ReadingFaults(rb, ctx)) faults.Add(rb.ReadingError(f));
  }
}
// A login's resources are the program's own: there is nothing written to
// read.
void readUncopied(const LoginUserDatabases&, ParseContext&, Diagnostics&) {}

}  // namespace

std::vector<ResourceBlock> ExpandOverUserDatabases(const UserDatabasesExpansion& e, ParseContext& ctx,
                                                   const hcl::Range& range, Diagnostics& faults) {
  return std::visit(
      [&](const auto& block) {
        auto dbs = filterDatabaseList(ctx.PotentialUserDatabases(), block.Include, block.Exclude);
        log::Trace(base::Sprintf("user_databases block %s: %d database(s)", range.String(), dbs.size()));
        BlockParts m(keyword(block, range));
        addCopies(m, block, dbs);
        // In a database the configuration creates, the resources follow the
        // one that creates it, wherever either is written.
        m.FollowCreators(ctx, range);
        // The copies are read before anything is sent; without any, the
        // block is read here. Only once the server's databases are read is
        // it known that none passes.
        if (dbs.empty() && ctx.DatabasesRead) readUncopied(block, ctx, faults);
        return m.Take();
      },
      e);
}

SQLLoginsBlock SQLLoginsBlock::Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  SQLLoginsBlock sb;
  DecodedBlock d = DecodeByRows(block.body, sqlLoginsRows(), "", ctx, diags);
  OwnAttributes own(d, sqlLoginsRows());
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
