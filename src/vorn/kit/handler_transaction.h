#pragma once
// Statements of one handler that must take effect together or not at all:
// they run on one connection of the database's pool inside one transaction.
// Every line is logged as it comes, BEGIN and COMMIT included, in test mode
// too; a ROLLBACK line only for a rollback that took place. The statements
// inside are recorded once the commit succeeded, since before it nothing of
// them has taken effect; a statement that failed is recorded with its
// error, and when the commit's answer is lost every statement is recorded
// as failed with "commit outcome unknown".
//
//   TransactionRun tx(run, srv, "msdb");
//   if (!tx.Begin("begin-s.execute") || !tx.Run(add, "add-s.execute") ||
//       !tx.Run(link, "link-s.execute") || !tx.Commit("commit-s.execute"))
//     return run.Done();

#include <optional>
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
  /// A transaction still open is rolled back (and the line logged).
  ~TransactionRun();
  TransactionRun(const TransactionRun&) = delete;
  TransactionRun& operator=(const TransactionRun&) = delete;

  /// Logs BEGIN TRANSACTION; in apply mode takes a connection and begins.
  /// A failure is wrapped with label into the run's Error; then false.
  bool Begin(std::string_view label);
  /// Logs the statement; in apply mode runs it inside the transaction. A
  /// failure rolls back and is wrapped with label into the run's Error.
  bool Run(std::string_view statement, std::string_view label);
  /// Logs COMMIT TRANSACTION; in apply mode commits and then records every
  /// statement run inside, in order. A refused commit is rolled back; one
  /// whose outcome is unknown records every statement with the error
  /// "commit outcome unknown" and says so on the console. Either failure is
  /// wrapped with label into the run's Error.
  bool Commit(std::string_view label);

 private:
  void log(std::string_view statement) const;
  void rollback();

  HandlerRun& run_;
  const ormo::Server& srv_;
  std::string database_;
  SQLLine line_;
  std::optional<ormo::Transaction> tx_;
  std::vector<std::string> statements_;  // run inside, recorded at the commit
};

}  // namespace tessaro::vorn
