#pragma once
// Whether a database principal holds a permission on the database, on a
// schema or on an object.
//
// A permission counts as held when it is granted, with or without grant
// option; a denial does not count. The same permission granted by several
// grantors is one permission. Arguments are trimmed of surrounding blanks
// and all are required. A count query that fails is wrapped
// "srv.countrows"; more than one matching permission is an error.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// The permission (as given) on the database itself.
base::Result<bool> DatabasePermissionExists(const Server& srv, std::string_view database, std::string_view principal,
                                            std::string_view permission);

/// The permission on the schema; it is upper-cased, and one that begins
/// with EXEC means EXECUTE.
base::Result<bool> SchemaPermissionExists(const Server& srv, std::string_view database, std::string_view schema,
                                          std::string_view principal, std::string_view permission);

/// The permission (as given) on the object schema.object; permissions on
/// single columns do not count.
base::Result<bool> ObjectPermissionExists(const Server& srv, std::string_view database, std::string_view schema,
                                          std::string_view object, std::string_view principal,
                                          std::string_view permission);

/// Whether the principal holds the permission, as the readers above find
/// it, with grant option: a REVOKE of it then needs CASCADE. Arguments as
/// the reader of the same kind takes them.
base::Result<bool> DatabasePermissionGrantable(const Server& srv, std::string_view database,
                                               std::string_view principal, std::string_view permission);
base::Result<bool> SchemaPermissionGrantable(const Server& srv, std::string_view database, std::string_view schema,
                                             std::string_view principal, std::string_view permission);
base::Result<bool> ObjectPermissionGrantable(const Server& srv, std::string_view database, std::string_view schema,
                                             std::string_view object, std::string_view principal,
                                             std::string_view permission);

/// The grantors of the permission the principal holds, as the reader of
/// the same kind finds it: the database principals whose grants the rows
/// are (one row per grantor), each once. A REVOKE takes back only the
/// grant of the principal it acts as.
base::Result<std::vector<std::string>> DatabasePermissionGrantors(const Server& srv, std::string_view database,
                                                                  std::string_view principal,
                                                                  std::string_view permission);
base::Result<std::vector<std::string>> SchemaPermissionGrantors(const Server& srv, std::string_view database,
                                                                std::string_view schema, std::string_view principal,
                                                                std::string_view permission);
base::Result<std::vector<std::string>> ObjectPermissionGrantors(const Server& srv, std::string_view database,
                                                                std::string_view schema, std::string_view object,
                                                                std::string_view principal,
                                                                std::string_view permission);

}  // namespace tessaro::ormo
