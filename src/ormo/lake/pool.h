#pragma once
// A pool of connections to one database: the pooled handle every statement
// of the server handle runs through.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ormo/lake/changes.h"
#include "ormo/lake/odbc.h"
#include "ormo/lake/rows.h"
#include "ormo/lake/url.h"
#include "ormo/lake/value.h"

namespace tessaro::ormo::lake {

/// A pool of connections made from one TDS URL. Making it connects nothing;
/// the first statement does. Safe for use by several threads at once.
///
/// A connection is reused only while it is healthy: one that had a transport
/// failure, is older than the maximum lifetime, idled longer than the
/// maximum idle time, or was given back Discard is closed. The driver does
/// not reset a reused connection, so the pool does it when one is given
/// back that ran a statement which may change the session (anything but a
/// plain query): an open transaction is rolled back, XACT_ABORT and NOCOUNT
/// are set OFF again, and one in another database than it was opened in is
/// brought back with USE. A connection that cannot be reset so is closed.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  using Duration = std::chrono::steady_clock::duration;

  /// A pool for the URL; fails when the URL does not read.
  static base::Result<std::shared_ptr<Pool>> New(std::string_view url);
  ~Pool();

  /// Limits; 0 (the default) means no limit, except for the idle count,
  /// where it means 2.
  void SetMaxOpenConns(int n);
  void SetMaxIdleConns(int n);
  void SetConnMaxLifetime(Duration d);
  void SetConnMaxIdleTime(Duration d);
  /// Counts the statements that may change what the server stores in
  /// counter (see Conn::CountChangesIn); set before the pool is used.
  void SetChangeCounter(std::shared_ptr<ChangeLog> counter) { changes_ = std::move(counter); }

  /// What a caller does with a statement's outcome (its error, or none)
  /// the moment it is known: while the connection is still held, before
  /// the pool's reset and before the connection can carry any other
  /// request, so that nothing the server does after the statement delays
  /// it (an audit record of the statement, say).
  using Outcome = std::function<void(const base::Error&)>;

  /// Runs a statement and reads all its results. outcome, when given, is
  /// called with the statement's error once it has run or failed on a
  /// connection (not when no connection could be had), before the
  /// connection goes back; Exec then returns the same error.
  /// A time-out limits how long the statement may wait for its answer
  /// (Conn::Exec).
  base::Error Exec(std::string_view query, const Args& args = {}, const Outcome& outcome = {},
                   std::chrono::seconds timeout = {});
  /// Runs a query and hands its open row set to the caller. outcome, when
  /// given, is called with the error of its first statement (a change
  /// sent with the query that reads what it left) once that has run or
  /// failed on a connection, before the connection goes back.
  base::Result<Rows> Query(std::string_view query, const Args& args = {}, AfterUse after = AfterUse::Keep,
                           const Outcome& outcome = {});
  /// Runs a query in another database than the pool's on one of the
  /// pool's connections, switched there by USE and back in the same batch,
  /// and hands its open row set to the caller. A query that leaves the
  /// session as it is (LeavesSessionAsIs) then leaves the connection as it
  /// was, and it goes back to the pool without a reset.
  base::Result<Rows> QueryIn(std::string_view database, std::string_view query, const Args& args = {});
  /// Takes a connection, waiting while MaxOpenConns are in use.
  base::Result<Lease> Acquire();

  /// Closes the idle connections and refuses further use; connections in use
  /// are closed when they come back.
  base::Error Close();
  bool Closed() const;

  /// Counters for tests and diagnostics.
  struct Stats {
    int open = 0;        // connections open, idle or in use
    int idle = 0;        // connections waiting in the pool
    int waiting = 0;     // callers waiting for a connection now
    std::int64_t waits = 0;  // how many acquires had to wait, ever
  };
  Stats GetStats() const;

 private:
  friend class Lease;
  explicit Pool(Params params) : params_(std::move(params)) {}
  void Release(std::unique_ptr<Conn> conn, AfterUse after, bool only_moved);
  bool Expired(const Conn& c, std::chrono::steady_clock::time_point now) const;

  struct Idle {
    std::unique_ptr<Conn> conn;
    std::chrono::steady_clock::time_point since;
  };

  const Params params_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Idle> idle_;
  int open_ = 0;
  int waiting_ = 0;
  std::int64_t waits_ = 0;
  int max_open_ = 0;
  int max_idle_ = 0;
  Duration max_lifetime_{0};
  Duration max_idle_time_{0};
  bool closed_ = false;
  std::shared_ptr<ChangeLog> changes_;
};

/// The error of every operation on a closed pool.
extern const base::Error ErrPoolClosed;

}  // namespace tessaro::ormo::lake
