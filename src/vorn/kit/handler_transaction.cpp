#include "vorn/kit/handler_transaction.h"

#include <utility>

#include "log/log.h"
#include "ormo/lake/odbc.h"
#include "vorn/run/statement_log.h"
#include "vorn/run/process_result.h"

namespace tessaro::vorn {

TransactionRun::TransactionRun(HandlerRun& run, const ormo::Server& srv, std::string database, SQLLine line)
    : run_(run), srv_(srv), database_(std::move(database)), line_(line) {}

void TransactionRun::log(std::string_view statement) const {
  if (line_ == SQLLine::Database) logSQLDB(srv_.InstanceName, database_, statement);
  else logSQL(srv_.InstanceName, statement);
}

bool TransactionRun::Begin(std::string_view) {
  log(ormo::kBeginTransaction);
  return true;
}

bool TransactionRun::Run(std::string_view statement, std::string_view) {
  log(statement);
  if (run_.applying()) statements_.emplace_back(statement);
  return true;
}

bool TransactionRun::Commit(std::string_view label) {
  log(ormo::kCommitTransaction);
  if (!run_.applying()) return true;
  // The statements go on record as soon as the outcome is known, before
  // the connection goes back to its pool (whose reset may be slow to
  // answer).
  base::Error unrecorded;
  run_.Sending(database_, statements_,
               base::Wrap("commit outcome unknown", base::Wrap(label, EndedInFlight())));
  base::Error err = ormo::ExecTransaction(srv_, database_, statements_, [&](const base::Error& outcome) {
    // Committed, refused or maybe: every statement is on record, with the
    // error when it did not take effect for sure. Refused, nothing of the
    // transaction stayed; unknown, the server may have made the commit
    // before its answer was lost.
    // Not sent: nothing ran, and nothing goes on record.
    if (outcome && !ormo::lake::Sent(outcome)) return;
    base::Error failed;
    if (base::Is(outcome, ormo::lake::ErrOutcomeUnknown))
      failed = base::Wrap("commit outcome unknown", base::Wrap(label, outcome));
    else if (outcome)
      failed = base::Wrap("rolled back with the transaction", base::Wrap(label, outcome));
    for (const auto& s : statements_) {
      base::Error e = run_.Record(database_, s, failed);
      if (!unrecorded && e && !outcome) unrecorded = e;
    }
    statements_.clear();
  });
  run_.Settled();
  if (err && !base::Is(err, ormo::lake::ErrOutcomeUnknown)) {
    // Sent and refused: the server rolled it back. Not sent: nothing ran.
    if (ormo::lake::Sent(err)) log(ormo::kRollbackTransaction);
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
