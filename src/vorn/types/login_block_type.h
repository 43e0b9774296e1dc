#pragma once
// The login block: a login with its server roles and permissions and its
// users in databases, written as one block. Its description is here: its
// rows (those of the login resource, its own lists and its database,
// schema and user_databases sub-blocks), its reader (the block decoded
// with the target's variables), the resources it stands for, in order, and
// what it refuses of itself. Each resource it stands for is of a described
// type (login, server_role_member, server_permission, database_user,
// database_role_member, database_permission, object_permission,
// schema_permission), which keys it, reads it, gives what it creates and
// drops and what it names, and handles it; a login block takes no
// depends_on, so what its parts name must be defined before it.

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "hcl/ast.h"
#include "hcl/decode.h"
#include "hcl/diagnostic.h"
#include "hcl/eval.h"
#include "vorn/config/composite.h"
#include "vorn/config/parse_context.h"
#include "vorn/config/resource_block.h"

namespace tessaro::vorn {

/// A database sub-block of a login block: the login's user in one database.
struct LoginDatabase {
  std::string Name;
  std::optional<std::string> DefaultSchema;
  OptTexts Roles;
  OptTexts Permissions;
  OptTexts Exec;  // objects granted EXEC, "[schema.]object"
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
  /// Its user_databases sub-blocks, which expand with the user_databases
  /// blocks of the target's files once every file is read
  /// (ExpandOverUserDatabases), their resources after the block's own.
  std::vector<LoginUserDatabases> UserDatabases;

  /// Decodes the block with ctx's variables; failures go to diags.
  static LoginBlock Decode(const hcl::Block& block, const hcl::EvalContext& ctx, hcl::Diagnostics& diags);
  /// The login (sa's altered, any other's present), its server role
  /// members and permissions, and its users in the databases it names (the
  /// target's plan leaves out those of a database the server lacks), in
  /// that order; not those of its user_databases sub-blocks. An exec entry
  /// without an object fails the whole block.
  base::Result<std::vector<ResourceBlock>> Parse(const ParseContext& ctx, const hcl::Block& block) const;
};

/// The schemas of the login block and of its database sub-block, for the
/// reference of the configuration language.
const hcl::BodySchema& LoginBlockSchema();
const hcl::BodySchema& LoginDatabaseSchema();

}  // namespace tessaro::vorn
