/*
 * Opens the database's pool and sends all statements as one transaction text in one request,
 * wrapping failures at each step.
 */
#include "ormo/transaction.h"

#include <stop_token>
#include <utility>

#include "ormo/lake/reach.h"

namespace tessaro::ormo {
namespace {

base::Result<std::shared_ptr<lake::Pool>> openPool(const Server& srv, std::string_view database) {
  // An empty database name means master, and a default std::stop_token can never be stopped.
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
  // Wraps the outcome only when one is given, so that Exec gets an empty outcome when the caller
  // gave none.
  if (outcome) wrapped = [&](const base::Error& err) { outcome(base::Wrap("db.exec", err)); };
  return base::Wrap("db.exec", (*pool)->Exec(lake::TransactionText(statements), {}, wrapped));
}

}  // namespace tessaro::ormo
