#pragma once
// Reading the server roles: the fixed ones and those made with CREATE
// SERVER ROLE, as sys.server_principals lists them.

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/lake/scan.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// A server role of the instance.
struct ServerRole {
  std::int64_t ID = 0;
  std::string Name;
  bool FixedRole = false;
  bool Exists = false;

  void Columns(lake::Fields& f);
};

/// Reads the server role of that name, from the snapshot of every server
/// role (one query a pass) when it answers. Not found is Exists false,
/// never an error; a failed query is wrapped "db.get".
base::WithError<ServerRole> GetServerRole(const Server& srv, std::string_view name);

}  // namespace tessaro::ormo
