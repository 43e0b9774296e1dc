#pragma once
// Composite blocks that stand for many resources at once: the same
// resources in every user database, a login block's users in every user
// database, and the SQL-logins block; and what the login block
// (vorn/types/login_block_type.h) makes its resources with.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "hcl/ast.h"
#include "hcl/decode.h"
#include "hcl/diagnostic.h"
#include "hcl/eval.h"
#include "vorn/config/diagnostics.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

using OptTexts = std::optional<std::vector<std::string>>;

/// A schema sub-block of a login's database: permissions on one schema.
struct LoginSchema {
  std::string Name;
  OptTexts Permissions;
};

/// A user_databases sub-block of a login block: the login's user in every
/// user database that passes the filter.
struct LoginUserDatabases {
  std::string Login;   // the login block's login
  hcl::Range Keyword;  // the login block's keyword, where its resources' attributes are written
  std::optional<std::string> DefaultSchema;
  OptTexts Include;
  OptTexts Exclude;
  OptTexts Permissions;
  OptTexts Roles;
  std::vector<LoginSchema> Schemas;
};

/// The entries of a list, none when it is not given.
const std::vector<std::string>& Items(const OptTexts& list);

/// The resources one composite block stands for, each with its constant
/// attributes carrying the range of the block's keyword.
class BlockParts {
 public:
  explicit BlockParts(const hcl::Range& keyword) : range_(keyword) {}

  ResourceBlock& Add(std::string type, std::string id);
  void Text(ResourceBlock& rb, const std::string& name, std::string_view value) { rb.AddString(name, value, range_); }

  /// A database user's resource: user and database set.
  ResourceBlock& User(std::string type, std::string id, std::string_view login, std::string_view db);
  /// The user resource of login in database db (default schema dbo).
  void DatabaseUser(std::string_view login, std::string_view db, const std::optional<std::string>& schema);
  void Permission(std::string_view login, std::string_view db, std::string_view perm);
  void RoleMember(std::string_view login, std::string_view db, std::string_view role, std::string_view suffix);
  void SchemaPermission(std::string_view login, std::string_view db, std::string_view schema, std::string_view perm);

  /// Adds rb, a resource in database db.
  void Put(ResourceBlock rb, std::string_view db);

  std::size_t Size() const { return out_.size(); }
  /// The resources from first on run only once their database exists.
  void WaitForDatabase(std::size_t first);
  /// Each resource in a database the configuration creates depends on the
  /// resource that creates it (ParseContext::ConfiguredDatabaseKey), the
  /// dependency written at range.
  void FollowCreators(const ParseContext& ctx, const hcl::Range& range);

  std::vector<ResourceBlock> Take() { return std::move(out_); }

 private:
  hcl::Range range_;
  std::vector<ResourceBlock> out_;
  std::vector<std::string> in_;  // the database each resource of out_ is in; "" for none
};

/// The schema sub-blocks of a login block's database or user_databases
/// sub-block, decoded with ctx's variables; failures go to diags.
std::vector<LoginSchema> DecodeLoginSchemas(const std::vector<hcl::Block>& blocks, const hcl::EvalContext& ctx,
                                            hcl::Diagnostics& diags);

/// A user_databases sub-block of the login block of login, whose keyword
/// is at keyword, decoded with ctx's variables; failures go to diags.
LoginUserDatabases DecodeLoginUserDatabases(const hcl::Block& block, std::string login, const hcl::Range& keyword,
                                            const hcl::EvalContext& ctx, hcl::Diagnostics& diags);

/// A user_databases block: nested resources copied into every user database
/// that passes the filter.
struct UserDatabasesBlock {
  OptTexts Include;
  OptTexts Exclude;
  std::vector<ResourceBlock> Resources;  // decoded like top-level resource blocks

  static UserDatabasesBlock Decode(hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags);
};

/// What stands for resources in every user database that passes a filter:
/// a user_databases block, or a login block's user_databases sub-block.
/// Either expands once every file of the target is read, over the
/// databases all of them create.
using UserDatabasesExpansion = std::variant<UserDatabasesBlock, LoginUserDatabases>;

/// The resources e stands for in the user databases ctx knows (the
/// server's, then the configured ones) that pass its filter: a
/// user_databases block's copy of each nested resource in each database,
/// with the attribute database set and the id "<type>-<database>-<id>"; a
/// login's user in each database, then its permissions, roles and schema
/// permissions in each. Each resource in a database the configuration
/// creates depends on the resource that creates it, the dependency written
/// at range, where the block is. When no database passes a user_databases
/// block's filter, each nested resource is read as its copies would be and
/// its faults go to faults, each naming the resource and its place.
std::vector<ResourceBlock> ExpandOverUserDatabases(const UserDatabasesExpansion& e, ParseContext& ctx,
                                                   const hcl::Range& range, Diagnostics& faults);

/// A sql_logins block: the policy flags for every known SQL login.
struct SQLLoginsBlock {
  std::optional<bool> IsPolicyChecked;
  std::optional<bool> IsExpirationChecked;

  static SQLLoginsBlock Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags);
  base::Result<std::vector<ResourceBlock>> Parse(const ParseContext& ctx, const hcl::Block& block) const;
};

/// names kept when equal, ignoring case, to an entry of include (when
/// given), then dropped when equal to an entry of exclude (when given).
std::vector<std::string> filterDatabaseList(const std::vector<std::string>& names, const OptTexts& include,
                                            const OptTexts& exclude);

/// Lets the warnings given once per pass (a sql_logins block that changes
/// nothing) show again: a new pass begins. The blocks are parsed once for
/// each target of a pass.
void ResetOnceWarnings();

/// A composite block or sub-block with its schema: path is the block type,
/// with the types of the enclosing blocks before it ("login.database").
struct CompositeSchema {
  std::string_view path;
  const hcl::BodySchema* schema;
};
/// Every composite block and sub-block (login, sql_logins, user_databases,
/// job), for the reference of the configuration language.
std::vector<CompositeSchema> CompositeSchemas();

}  // namespace tessaro::vorn
