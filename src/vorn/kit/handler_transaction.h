#pragma once
// Statements of one handler that must take effect together or not at all:
// the handler gives them all up front, and at the commit they go to a
// connection of the database's pool as one transaction in one request
// (ormo::TransactionText). Every line is logged as it comes, BEGIN and
// COMMIT included, in test mode too; a ROLLBACK line only for a rollback
// that took place. The statements inside are recorded once the commit
// succeeded, since before it nothing of them has taken effect; when the
// server refused the transaction every statement is recorded as failed
// with its error (the transaction was rolled back as a whole), and when
// the answer is lost every statement is recorded as failed with "commit
// outcome unknown".
//
//   TransactionRun tx(run, srv, "msdb");
//   if (!tx.Begin("begin-s.execute") || !tx.Run(add, "add-s.execute") ||
//       !tx.Run(link, "link-s.execute") || !tx.Commit("commit-s.execute"))
//     return run.Done();

#include <string>
#include <string_view>
#include <vector>

#include "ormo/server.h"
#include "ormo/transaction.h"
#include "vorn/kit/handler_contract.h"

namespace tessaro::vorn {

class TransactionRun {
 public:
  /// Statements of run's handler in database, logged with the server's
  /// InstanceName; run gives the mode and takes the result.
  TransactionRun(HandlerRun& run, const ormo::Server& srv, std::string database, SQLLine line = SQLLine::Server);
  TransactionRun(const TransactionRun&) = delete;
  TransactionRun& operator=(const TransactionRun&) = delete;

  /// Logs BEGIN TRANSACTION. Sends nothing: true.
  bool Begin(std::string_view label);
  /// Logs the statement and keeps it for the commit. Sends nothing: true.
  bool Run(std::string_view statement, std::string_view label);
  /// Logs COMMIT TRANSACTION; in apply mode sends the statements as one
  /// transaction in one request and then records every one, in order. A
  /// transaction the server refused was rolled back as a whole: the
  /// ROLLBACK line is logged and every statement recorded with the error,
  /// "rolled back with the transaction". One whose outcome is unknown
  /// records every statement with the error "commit outcome unknown" and
  /// says so on the console. Either failure is wrapped with label into the
  /// run's Error.
  bool Commit(std::string_view label);

 private:
  void log(std::string_view statement) const;

  HandlerRun& run_;
  const ormo::Server& srv_;
  std::string database_;
  SQLLine line_;
  std::vector<std::string> statements_;  // sent at the commit, recorded after it
};

}  // namespace tessaro::vorn
