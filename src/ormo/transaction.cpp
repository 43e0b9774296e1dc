#include "ormo/transaction.h"

#include <stop_token>
#include <utility>

#include "ormo/lake/reach.h"

namespace tessaro::ormo {
namespace {

base::Result<std::shared_ptr<lake::Pool>> openPool(const Server& srv, std::string_view database) {
  auto pool = srv.Open(std::stop_token{}, database.empty() ? std::string_view("master") : database);
  if (!pool) return base::Fail(base::Wrap("s.dbpool.open", pool.error()));
  return std::move(*pool);
}

}  // namespace

base::Error ExecTransaction(const Server& srv, std::string_view database, std::span<const std::string> statements,
                            const lake::Pool::Outcome& outcome) {
  auto pool = openPool(srv, database);
  if (!pool) return pool.error();
  lake::Pool::Outcome wrapped;
  if (outcome) wrapped = [&](const base::Error& err) { outcome(base::Wrap("db.exec", err)); };
  return base::Wrap("db.exec", (*pool)->Exec(lake::TransactionText(statements), {}, wrapped));
}

base::Result<Transaction> BeginTransaction(const Server& srv, std::string_view database) {
  auto pool = openPool(srv, database);
  if (!pool) return base::Fail(pool.error());
  auto lease = (*pool)->Acquire();
  if (!lease) return base::Fail(base::Wrap("pool.acquire", lease.error()));
  if (base::Error err = (*lease)->Exec(kBeginTransaction, {})) {
    lease->Discard();
    return base::Fail(base::Wrap("db.exec", err));
  }
  return Transaction(std::move(*lease));
}

Transaction::~Transaction() {
  if (Open()) Rollback();
}

base::Error Transaction::Exec(std::string_view statement) {
  if (!Open()) return base::New("the transaction has ended");
  return base::Wrap("db.exec", lease_->Exec(statement, {}));
}

// Sends COMMIT or ROLLBACK and gives the connection back; a connection
// whose ending failed is closed (the pool's reset would try once more to
// roll back, but the session's state is not known).
base::Error Transaction::end(std::string_view statement) {
  if (!Open()) return base::New("the transaction has ended");
  base::Error err = lease_->Exec(statement, {});
  if (err) lease_.Discard();
  lease_.Release();
  return base::Wrap("db.exec", err);
}

base::Error Transaction::Commit(const lake::Pool::Outcome& outcome) {
  if (!Open()) return base::New("the transaction has ended");
  base::Error err = lease_->Exec(kCommitTransaction, {});
  if (outcome) outcome(base::Wrap("db.exec", err));
  if (!err || base::Is(err, lake::ErrOutcomeUnknown)) {
    if (err) lease_.Discard();
    lease_.Release();
  }
  return base::Wrap("db.exec", err);
}

base::Error Transaction::Rollback() { return end(kRollbackTransaction); }

}  // namespace tessaro::ormo
