#pragma once
// Several statements of a database, inside one transaction sent in one
// request: they take effect together or not at all.

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/lake/pool.h"
#include "ormo/lake/rows.h"
#include "ormo/server.h"

namespace tessaro::ormo {

/// The framing statements, as they are sent (and logged by callers).
inline constexpr std::string_view kBeginTransaction = "BEGIN TRANSACTION";
inline constexpr std::string_view kCommitTransaction = "COMMIT TRANSACTION";
inline constexpr std::string_view kRollbackTransaction = "ROLLBACK TRANSACTION";

/// Runs statements as one transaction in one request (lake::TransactionText)
/// on a connection of the database's pool ("master" for an empty name).
/// outcome,
/// when given, gets the request's error (or none, wrapped "db.exec") as
/// soon as it is known, before the connection goes back to its pool. An
/// error the server answered means nothing of the statements stayed; one
/// whose outcome is unknown (lake::ErrOutcomeUnknown) may have committed.
/// Fails wrapped "s.dbpool.open" (no pool) or "db.exec".
base::Error ExecTransaction(const Server& srv, std::string_view database, std::span<const std::string> statements,
                           const lake::Pool::Outcome& outcome = {});

}  // namespace tessaro::ormo
