/*
 * TransactionRun wraps one database transaction for a handler run. Each step logs its statement
 * first and touches the server only while the run is applying, so test mode logs the same
 * statements and opens nothing. The call order is Begin, then Run any number of times, then
 * Commit. Statements that succeed are held until the commit succeeds and only then go into the
 * run's result. A failed Run rolls back and drops them.
 */
#include "vorn/handlers/handler_transaction.h"

#include <utility>

#include "log/log.h"
#include "vorn/process_result.h"

namespace tessaro::vorn {

TransactionRun::TransactionRun(HandlerRun& run, const ormo::Server& srv, std::string database, SQLLine line)
    : run_(run), srv_(srv), database_(std::move(database)), line_(line) {}

TransactionRun::~TransactionRun() {
  // A transaction that is still open when the object is destroyed, because Commit was never
  // reached, is rolled back, so its held statements are discarded.
  if (tx_ && tx_->Open()) rollback();
}

void TransactionRun::log(std::string_view statement) const {
  if (line_ == SQLLine::Database) logSQLDB(srv_.InstanceName, database_, statement);
  else logSQL(srv_.InstanceName, statement);
}

// Rolls back after a failure. The failure that caused it is what the
// handler reports; a rollback that fails too has closed the connection.
void TransactionRun::rollback() {
  log(ormo::kRollbackTransaction);
  if (base::Error err = tx_->Rollback()) log::Debugf("[%s] rollback: %s", srv_.InstanceName, err.Message());
  // Nothing from the abandoned transaction may reach the result, so the held statements are
  // dropped.
  statements_.clear();
}

bool TransactionRun::Begin(std::string_view label) {
  log(ormo::kBeginTransaction);
  // In test mode tx_ is never set, so later Run and Commit calls also stop at their applying
  // check.
  if (!run_.applying()) return true;
  auto tx = ormo::BeginTransaction(srv_, database_);
  if (!tx) return run_.Stop(base::Wrap(label, tx.error()));
  tx_.emplace(std::move(*tx));
  return true;
}

bool TransactionRun::Run(std::string_view statement, std::string_view label) {
  log(statement);
  if (!run_.applying()) return true;
  // This covers Run without Begin and Run after a failure that closed the transaction.
  if (!tx_ || !tx_->Open()) return run_.Stop(base::Wrap(label, base::New("no transaction is open")));
  if (base::Error err = tx_->Exec(statement)) {
    rollback();
    return run_.Stop(base::Wrap(label, err));
  }
  // The statement is only held here; it is reported once Commit succeeds.
  statements_.emplace_back(statement);
  return true;
}

bool TransactionRun::Commit(std::string_view label) {
  log(ormo::kCommitTransaction);
  if (!run_.applying()) return true;
  if (!tx_ || !tx_->Open()) return run_.Stop(base::Wrap(label, base::New("no transaction is open")));
  if (base::Error err = tx_->Commit()) {
    // After a failed commit the log shows a rollback and the held statements are dropped, so the
    // result lists none of them.
    log(ormo::kRollbackTransaction);
    statements_.clear();
    return run_.Stop(base::Wrap(label, err));
  }
  // The statements are recorded under this database in the order they ran.
  for (auto& s : statements_) run_.result.AddStatement(database_, std::move(s));
  statements_.clear();
  return true;
}

}  // namespace tessaro::vorn
