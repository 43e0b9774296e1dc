/*
 * Expands a login block into the resources it stands for. Decode reads the block through the rows
 * of loginRows and loginDatabaseRows, takes the name attribute (else the label) as the login's
 * name, and sorts its sub-blocks into database and user_databases entries. Parse then emits, in
 * order, the login itself, one server_role_member and one server_permission per listed role and
 * permission, and, for each database sub-block, the user and its grants built by databaseParts.
 * Resource IDs are built from the login name, as "L-role-r" or "L-permission-p".
 */
#include "vorn/types/login_block_type.h"

#include "base/format.h"
#include "log/log.h"
#include "ormo/tsql/parsename.h"
#include "vorn/config/block_rows.h"
#include "vorn/kit/attribute_reader.h"
#include "vorn/kit/handler_util.h"

namespace tessaro::vorn {
namespace {

using hcl::BlockOccurs;

// A login block's attributes are those of the login resource but login,
// which its name (the name attribute, else the label) gives.
const BlockRows& loginRows() {
  static const BlockRows r{"login",
                           {"login"},
                           {"login", {OwnList("roles"), OwnList("permissions")}},
                           {{"database", {"name"}, BlockOccurs::Many}, {"user_databases", {}, BlockOccurs::Many}}};
  return r;
}

const BlockRows& loginDatabaseRows() {
  static const BlockRows r{
      "",
      {},
      {"login.database", {OwnText("default_schema"), OwnList("roles"), OwnList("permissions"), OwnList("exec")}},
      {{"schema", {"name"}, BlockOccurs::Many}}};
  return r;
}

// The login's user in one database it names, with its roles and grants:
// run only once that database is on the server.
base::Error databaseParts(BlockParts& m, const std::string& L, const LoginDatabase& d) {
  const std::string& D = d.Name;
  // Index of this database's first resource, so that WaitForDatabase at the end holds back only
  // the parts added here, not the login or the parts of earlier databases.
  std::size_t first = m.Size();
  m.DatabaseUser(L, D, d.DefaultSchema);
  for (const auto& r : Items(d.Roles)) m.RoleMember(L, D, r, "member");
  for (const auto& p : Items(d.Permissions)) m.Permission(L, D, p);
  for (const auto& x : Items(d.Exec)) {
    auto name = ormo::tsql::ParseName(x);
    // An exec entry with no object fails the whole block: Parse returns this error, so whatever
    // was already added to m is discarded.
    if (name.object.empty()) return base::Errorf("database: exec: object is required: %s", x);
    ResourceBlock& rb = m.User("object_permission", base::Sprintf("%s-%s-%s-exec", L, D, x), L, D);
    // An unqualified entry such as "proc1" is granted on dbo.proc1, while "sales.proc1" keeps its
    // own schema.
    m.Text(rb, "schema", name.schema.empty() ? "dbo" : name.schema);
    m.Text(rb, "object", name.object);
    m.Text(rb, "permission", "exec");
  }
  for (const auto& s : d.Schemas)
    for (const auto& p : Items(s.Permissions)) m.SchemaPermission(L, D, s.Name, p);
  m.WaitForDatabase(first);
  return {};
}

}  // namespace

const hcl::BodySchema& LoginBlockSchema() { return loginRows().schema; }
const hcl::BodySchema& LoginDatabaseSchema() { return loginDatabaseRows().schema; }

LoginBlock LoginBlock::Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags) {
  LoginBlock lb;
  lb.Label = block.labels[0];
  DecodedBlock d = DecodeByRows(block.body, loginRows(), lb.Label, ctx, diags, block.type_range);
  lb.Login = std::move(d.typed);
  lb.Name = AttributeReader(lb.Login, DecodedContext()).Text("name").value_or(lb.Label);
  // Parse names the login resource by Name, so the name attribute is not copied into its
  // attributes.
  lb.Login.Attributes.erase("name");
  OwnAttributes own(d, loginRows());
  lb.Roles = own.List("roles");
  lb.Permissions = own.List("permissions");
  for (const auto& b : d.content.blocks) {
    if (b.type == "database") {
      DecodedBlock db = DecodeByRows(b.body, loginDatabaseRows(), b.labels[0], ctx, diags);
      OwnAttributes o(db, loginDatabaseRows());
      lb.Databases.push_back(LoginDatabase{b.labels[0], o.Text("default_schema"), o.List("roles"),
                                           o.List("permissions"), o.List("exec"),
                                           DecodeLoginSchemas(db.content.blocks, ctx, diags)});
    } else {
      // Any block other than database is user_databases, the only other sub-block the rows allow.
      lb.UserDatabases.push_back(DecodeLoginUserDatabases(b, lb.Name, block.type_range, ctx, diags));
    }
  }
  return lb;
}

base::Result<std::vector<ResourceBlock>> LoginBlock::Parse(const ParseContext& ctx, const hcl::Block& block) const {
  const std::string& L = Name;
  log::Trace(base::Sprintf("login_block: %s (%s)", L, ctx.ServerName));
  BlockParts m(block.type_range);

  ResourceBlock& login = m.Add("login", L);
  // sa, compared under the target's collation, is only altered, never created; any other login is
  // ensured present.
  login.Ensure = NamedOneOf(L, {"sa"}, ctx.Collation) ? "alter" : "present";
  login.Attributes = Login.Attributes;

  for (const auto& r : Items(Roles)) {
    ResourceBlock& rb = m.Add("server_role_member", base::Sprintf("%s-role-%s", L, r));
    m.Text(rb, "login", L);
    m.Text(rb, "role", r);
  }
  for (const auto& p : Items(Permissions)) {
    ResourceBlock& rb = m.Add("server_permission", base::Sprintf("%s-permission-%s", L, p));
    m.Text(rb, "login", L);
    m.Text(rb, "permission", p);
  }
  // A database the server lacks is the plan's to decide on: it leaves the
  // user and its grants out until the database exists.
  for (const auto& d : Databases)
    if (base::Error err = databaseParts(m, L, d)) return base::Fail(err);
  return m.Take();
}

}  // namespace tessaro::vorn
