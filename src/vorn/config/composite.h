#pragma once
// Composite blocks that stand for many resources at once: a login with its
// server roles, permissions and database users; the same resources in
// every user database; and the SQL-logins block.

#include <optional>
#include <string>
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

/// A database sub-block of a login block: the login's user in one database.
struct LoginDatabase {
  std::string Name;
  std::optional<std::string> DefaultSchema;
  OptTexts Roles;
  OptTexts Permissions;
  OptTexts Exec;  // objects granted EXEC, "[schema.]object"
  std::vector<LoginSchema> Schemas;
};

/// A user_databases sub-block of a login block: the login's user in every
/// user database that passes the filter.
struct LoginUserDatabases {
  std::optional<std::string> DefaultSchema;
  OptTexts Include;
  OptTexts Exclude;
  OptTexts Permissions;
  OptTexts Roles;
  std::vector<LoginSchema> Schemas;
};

/// A login block.
struct LoginBlock {
  std::string Label;
  std::string Name;  // the name attribute, else the label
  /// The login's attributes, those of the login resource, each a constant
  /// at the block's keyword.
  ResourceBlock Login;
  OptTexts Roles;
  OptTexts Permissions;
  std::vector<LoginDatabase> Databases;
  std::vector<LoginUserDatabases> UserDatabases;

  /// Decodes the block with ctx's variables; failures go to diags.
  static LoginBlock Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags);
  /// The login, its server role members and permissions, and its users in
  /// the databases it names (the target's plan leaves out those of a
  /// database the server lacks) and in the user databases, in that order. An exec entry without
  /// an object fails the whole block.
  base::Result<std::vector<ResourceBlock>> Parse(const ParseContext& ctx, const hcl::Block& block) const;
};

/// A user_databases block: nested resources copied into every user database
/// that passes the filter.
struct UserDatabasesBlock {
  OptTexts Include;
  OptTexts Exclude;
  std::vector<ResourceBlock> Resources;  // decoded like top-level resource blocks

  static UserDatabasesBlock Decode(hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags);
  /// For each database, a copy of each nested resource with the attribute
  /// database set and the id "<type>-<database>-<id>", which depends on
  /// the resource that creates its database when the configuration creates
  /// it (ParseContext::ConfiguredDatabaseKey). When no database
  /// passes the filter, each nested resource is read as its copies would be
  /// and its faults go to faults, each naming the resource and its place.
  base::Result<std::vector<ResourceBlock>> Parse(ParseContext& ctx, const hcl::Range& range,
                                                 Diagnostics& faults) const;
};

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
