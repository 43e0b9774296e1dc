#include "vorn/kit/handler_transaction.h"

#include <utility>

#include "log/log.h"
#include "ormo/lake/odbc.h"
#include "vorn/run/statement_log.h"
#include "vorn/run/process_result.h"

namespace tessaro::vorn {

TransactionRun::TransactionRun(HandlerRun& run, const ormo::Server& srv, std::string database, SQLLine line)
    : run_(run), srv_(srv), database_(std::move(database)), line_(line) {}

TransactionRun::~TransactionRun() {
  if (tx_ && tx_->Open()) rollback();
}

void TransactionRun::log(std::string_view statement) const {
  if (line_ == SQLLine::Database) logSQLDB(srv_.InstanceName, database_, statement);
  else logSQL(srv_.InstanceName, statement);
}

// Rolls back after a failure. The failure that caused it is what the
// handler reports; a rollback that fails too has closed the connection, and
// the server rolls back what it had not committed. The ROLLBACK line shows
// only a rollback that took place.
void TransactionRun::rollback() {
  if (base::Error err = tx_->Rollback()) log::Debugf("[%s] rollback: %s", srv_.InstanceName, err.Message());
  else log(ormo::kRollbackTransaction);
  statements_.clear();
}

bool TransactionRun::Begin(std::string_view label) {
  log(ormo::kBeginTransaction);
  if (!run_.applying()) return true;
  auto tx = ormo::BeginTransaction(srv_, database_);
  if (!tx) return run_.Stop(base::Wrap(label, tx.error()));
  tx_.emplace(std::move(*tx));
  return true;
}

bool TransactionRun::Run(std::string_view statement, std::string_view label) {
  log(statement);
  if (!run_.applying()) return true;
  if (!tx_ || !tx_->Open()) return run_.Stop(base::Wrap(label, base::New("no transaction is open")));
  if (base::Error err = tx_->Exec(statement)) {
    base::Error failed = base::Wrap(label, err);
    // The statement that failed is on record; the ones before it are undone.
    if (ormo::lake::Sent(err)) failed = run_.Record(database_, statement, failed);
    rollback();
    return run_.Stop(failed);
  }
  statements_.emplace_back(statement);
  return true;
}

bool TransactionRun::Commit(std::string_view label) {
  log(ormo::kCommitTransaction);
  if (!run_.applying()) return true;
  if (!tx_ || !tx_->Open()) return run_.Stop(base::Wrap(label, base::New("no transaction is open")));
  // The statements go on record as soon as the commit's outcome is known,
  // before the connection goes back to its pool (whose reset may be slow
  // to answer).
  base::Error unrecorded;
  run_.Sending(database_, statements_,
               base::Wrap("commit outcome unknown", base::Wrap(label, EndedInFlight())));
  base::Error err = tx_->Commit([&](const base::Error& outcome) {
    // Refused: nothing of the transaction took effect.
    if (outcome && !base::Is(outcome, ormo::lake::ErrOutcomeUnknown)) return;
    // Committed, or maybe: the server may have made the commit before its
    // answer was lost, so every statement is on record, then as "err".
    base::Error unknown;
    if (outcome) unknown = base::Wrap("commit outcome unknown", base::Wrap(label, outcome));
    for (const auto& s : statements_) {
      base::Error e = run_.Record(database_, s, unknown);
      if (!unrecorded && e && !outcome) unrecorded = e;
    }
    statements_.clear();
  });
  run_.Settled();
  if (err && !base::Is(err, ormo::lake::ErrOutcomeUnknown)) {
    rollback();
    return run_.Stop(base::Wrap(label, err));
  }
  if (err) {
    log::Warnf("[%s] commit outcome unknown: the statements of the transaction may have taken effect",
               srv_.InstanceName);
    return run_.Stop(base::Wrap(label, err));
  }
  return unrecorded ? run_.Stop(unrecorded) : true;
}

}  // namespace tessaro::vorn
