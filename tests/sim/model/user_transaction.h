#pragma once
// Statements a server refuses inside a user transaction (after BEGIN
// TRANSACTION, while @@TRANCOUNT is above 0).

#include <string_view>

#include "base/format.h"
#include "sim/registry.h"

namespace tessaro::sim {

/// True, with the server's error answered, when the session has a
/// transaction open: CREATE DATABASE and ALTER DATABASE answer error 226,
/// DROP DATABASE error 574.
inline bool RefusedInTransaction(Call& c, std::string_view statement) {
  if (c.session.trancount == 0) return false;
  if (statement == "DROP DATABASE")
    c.reply.Error(574, "DROP DATABASE statement cannot be used inside a user transaction.");
  else
    c.reply.Error(226, base::Sprintf("%s statement not allowed within multi-statement transaction.", statement));
  return true;
}

}  // namespace tessaro::sim
