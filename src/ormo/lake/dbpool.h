#pragma once
// The pool set of a server handle: one connection pool per database name.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "conhelm/connection.h"
#include "ormo/lake/changes.h"
#include "ormo/lake/pool.h"

namespace tessaro::ormo::lake {

/// One pool per database name (exact text: "Master" and "master" are two),
/// made on first use without connecting. Copies share the pools and their
/// mutex; when the last copy goes, the pools still open are closed. After
/// CloseAll no copy opens a pool again.
class DBPool {
 public:
  using Duration = std::chrono::steady_clock::duration;

  DBPool() : set_(std::make_shared<Set>()) {}
  explicit DBPool(conhelm::Connection conn) : conn_(std::move(conn)), set_(std::make_shared<Set>()) {}

  /// Limits given to every pool made from now on; 0 leaves the pool's default.
  Duration ConnMaxIdleTime{0};
  Duration ConnMaxLifetime{0};
  int MaxIdleConns = 0;
  int MaxOpenConns = 0;

  /// The pool of "master".
  base::Result<std::shared_ptr<Pool>> Open();
  /// The pool of the database ("master" for an empty name).
  base::Result<std::shared_ptr<Pool>> OpenDB(std::string_view database);
  /// Closes and forgets every pool; the error of the last pool that failed
  /// to close, or none.
  base::Error CloseAll();
  /// Closes and forgets the pools of the database, its name compared
  /// without regard to case (the server's names are), so that no idle
  /// connection of the set stays in it; connections in use close when they
  /// come back. A later use opens a new pool. The error of the last pool
  /// that failed to close, or none.
  base::Error CloseDB(std::string_view database);
  /// Closes and forgets the pools of every database but keep (its name as
  /// the pool was opened), as CloseDB does each.
  base::Error CloseAllBut(std::string_view keep);

  /// How many times a statement that may change what the server stores
  /// began or ended in any pool of the set, or was noted. A reader that
  /// keeps what it read notes the count before reading and reads again
  /// once the count moved.
  std::uint64_t Changes() const { return set_->changes->Count(); }
  /// The changes counted, with their reach.
  const ChangeLog& Changed() const { return *set_->changes; }
  /// Counts a change made outside the pools (another program's connection).
  void NoteChange() const { set_->changes->Add(nullptr); }

  /// The number of pools made so far and not closed.
  size_t Size() const;
  /// The record every pool is opened from.
  const conhelm::Connection& Connection() const { return conn_; }

 private:
  struct Set {
    std::mutex mu;
    std::map<std::string, std::shared_ptr<Pool>> dbs;
    bool closed = false;
    std::shared_ptr<ChangeLog> changes = std::make_shared<ChangeLog>();
    ~Set();
  };
  base::Result<std::shared_ptr<Pool>> open(std::string_view database);
  // Closes and forgets the pools whose names closes takes.
  base::Error closeIf(const std::function<bool(const std::string&)>& closes);

  conhelm::Connection conn_;
  std::shared_ptr<Set> set_;
};

/// A pool set for the record, with all limits 0.
DBPool New(conhelm::Connection conn);

/// The error of opening a pool after CloseAll.
extern const base::Error ErrPoolsClosed;

}  // namespace tessaro::ormo::lake
