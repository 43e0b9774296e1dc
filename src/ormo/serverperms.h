#pragma once
// Server-level relations of a login: its server permissions and its
// membership of server roles.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// True when the login holds the server permission granted (with or without
/// grant option); a denied permission is not held. Names are found by the
/// server's collation and compared again without regard to case. A failed
/// query is wrapped "db.get".
base::Result<bool> ServerPermissionExists(const Server& srv, std::string_view login, std::string_view permission);

/// True when the login holds the server permission with grant option: a
/// REVOKE of it then needs CASCADE. A failed query is wrapped
/// "srv.countrows".
base::Result<bool> ServerPermissionGrantable(const Server& srv, std::string_view login, std::string_view permission);

/// The logins whose grants of the server permission the login holds (one
/// row per grantor), each once: a REVOKE takes back only the grant of the
/// login it acts as.
base::Result<std::vector<std::string>> ServerPermissionGrantors(const Server& srv, std::string_view login,
                                                                std::string_view permission);

/// True when the login is a member of the server role. Both names are
/// required ("login is required", "role is required"); a failed query is
/// wrapped "db.get".
base::Result<bool> IsServerRoleMember(const Server& srv, std::string_view login, std::string_view role);

}  // namespace tessaro::ormo
