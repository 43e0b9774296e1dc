/*
 * Moves and gives back borrowed connections, and reads a query's rows through one: Rows pulls each
 * row with Fetch on its lease's connection, and Close finishes the statement before the lease
 * gives the connection back to its pool.
 */
#include "ormo/lake/rows.h"

#include "ormo/lake/pool.h"

namespace tessaro::ormo::lake {

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The connection already held is given back before the other's is taken, so it is not lost.
    Release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    after_ = other.after_;
    only_moved_ = other.only_moved_;
  }
  return *this;
}

void Lease::Release() {
  // Only a lease that still holds both a pool and a connection calls the pool, so a moved-from or
  // default lease does nothing.
  if (conn_ && pool_) pool_->Release(std::move(conn_), after_, only_moved_);
  conn_.reset();
  pool_.reset();
}

Rows& Rows::operator=(Rows&& other) noexcept {
  if (this != &other) {
    Close();
    lease_ = std::move(other.lease_);
    row_ = std::move(other.row_);
    err_ = std::move(other.err_);
    done_ = other.done_;
  }
  return *this;
}

const std::vector<std::string>& Rows::Columns() const {
  static const std::vector<std::string> none;
  return lease_ ? lease_->Columns() : none;
}

bool Rows::Next() {
  if (done_ || !lease_) return false;
  auto more = lease_->Fetch(row_);
  if (!more) {
    err_ = more.error();
    done_ = true;
    return false;
  }
  // A successful fetch that returns false marks the end, so later Next calls return false without
  // fetching again.
  if (!*more) done_ = true;
  return *more;
}

base::Error Rows::Close() {
  if (!lease_) return {};
  base::Error err = lease_->Finish();
  lease_.Release();
  row_.clear();
  done_ = true;
  return err;
}

}  // namespace tessaro::ormo::lake
