#pragma once
// Several statements on one connection of a database's pool, inside one
// transaction: BEGIN TRANSACTION, the statements, COMMIT TRANSACTION; a
// failure rolls back. The connection goes back to its pool when the
// transaction ends; one whose rollback failed is closed instead, so no
// later user inherits a transaction in an unknown state.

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

/// An open transaction holding one connection. Not for use by several
/// threads. A transaction that is neither committed nor rolled back when it
/// goes is rolled back.
class Transaction {
 public:
  Transaction(Transaction&&) noexcept = default;
  Transaction& operator=(Transaction&&) noexcept = default;
  ~Transaction();

  /// Runs one statement on the transaction's connection, discarding its
  /// results. A failure leaves the transaction open: the caller rolls back.
  base::Error Exec(std::string_view statement);
  /// Commits and gives the connection back. A commit the server refused
  /// leaves the transaction open: the caller rolls back. One whose outcome
  /// is unknown (lake::ErrOutcomeUnknown: the answer was lost or cancelled)
  /// ends the transaction by closing its connection, without another
  /// statement: the server keeps the commit if it made it, and rolls back
  /// otherwise. outcome, when given, gets the commit's error (or none) as
  /// soon as it is known, before the connection goes back to its pool.
  base::Error Commit(const lake::Pool::Outcome& outcome = {});
  /// Rolls back and gives the connection back; a connection whose rollback
  /// fails is closed. Returns the rollback's error.
  base::Error Rollback();
  /// Whether the transaction is still open.
  bool Open() const { return static_cast<bool>(lease_); }

 private:
  friend base::Result<Transaction> BeginTransaction(const Server& srv, std::string_view database);
  explicit Transaction(lake::Lease lease) : lease_(std::move(lease)) {}
  base::Error end(std::string_view statement);

  lake::Lease lease_;
};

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

/// Takes a connection of the database's pool ("master" for an empty name)
/// and begins a transaction on it. Fails wrapped "s.dbpool.open" (no pool),
/// "pool.acquire" (no connection) or "db.exec" (the BEGIN failed, and the
/// connection is closed).
base::Result<Transaction> BeginTransaction(const Server& srv, std::string_view database);

}  // namespace tessaro::ormo
