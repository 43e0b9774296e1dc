#include "ormo/lake/pool.h"

#include <cctype>
#include <vector>

#include "conhelm/enclose.h"
#include "ormo/lake/session.h"

namespace tessaro::ormo::lake {
namespace {

constexpr int kDefaultMaxIdle = 2;

// What a statement may leave behind on its session and the next user must
// not inherit: an open transaction (which would take the next statements in
// and be rolled back with them when the connection closes) and the options
// the program's statements set.
constexpr std::string_view kResetSession = "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION; SET XACT_ABORT OFF; SET NOCOUNT OFF";

// Puts the session back as a new one would be, in one batch: the reset,
// then USE of the database the connection was opened in when it is in
// another. A connection that ran only statements that leave the session as
// it was (the catalog reads) and is still in its database needs nothing and
// is kept as it is. False when the reset fails, and the connection must be
// closed.
bool ResetSession(Conn& conn) {
  const std::string& initial = conn.InitialDatabase();
  bool moved = !initial.empty() && conn.CurrentDatabase() != initial;
  if (!moved && !conn.SessionChanged()) return true;
  std::string batch(kResetSession);
  if (moved) {
    auto name = conhelm::Enclose("[", initial, ']');
    if (!name) return false;
    batch += "; USE " + *name;
  }
  if (conn.ExecReset(batch)) return false;
  if (moved && conn.CurrentDatabase() != initial) return false;
  conn.SessionWasReset();
  return true;
}

}  // namespace

const base::Error ErrPoolClosed = base::New("sql: database is closed");

base::Result<std::shared_ptr<Pool>> Pool::New(std::string_view url) {
  auto params = ParseURL(url);
  if (!params) return base::Fail(params.error());
  return std::shared_ptr<Pool>(new Pool(std::move(*params)));
}

Pool::~Pool() { Close(); }

void Pool::SetMaxOpenConns(int n) {
  std::lock_guard lock(mu_);
  max_open_ = n < 0 ? 0 : n;
  cv_.notify_all();
}

void Pool::SetMaxIdleConns(int n) {
  std::lock_guard lock(mu_);
  max_idle_ = n;
}

void Pool::SetConnMaxLifetime(Duration d) {
  std::lock_guard lock(mu_);
  max_lifetime_ = d;
}

void Pool::SetConnMaxIdleTime(Duration d) {
  std::lock_guard lock(mu_);
  max_idle_time_ = d;
}

bool Pool::Expired(const Conn& c, std::chrono::steady_clock::time_point now) const {
  return max_lifetime_ > Duration::zero() && now - c.Created() >= max_lifetime_;
}

base::Result<Lease> Pool::Acquire() {
  std::vector<std::unique_ptr<Conn>> stale;  // closed after the lock is let go
  std::unique_lock lock(mu_);
  bool counted = false;
  for (;;) {
    if (closed_) return base::Fail(ErrPoolClosed);
    auto now = std::chrono::steady_clock::now();
    while (!idle_.empty()) {
      Idle entry = std::move(idle_.front());
      idle_.pop_front();
      bool too_idle = max_idle_time_ > Duration::zero() && now - entry.since >= max_idle_time_;
      if (Expired(*entry.conn, now) || too_idle || entry.conn->Broken()) {
        --open_;
        stale.push_back(std::move(entry.conn));
        continue;
      }
      lock.unlock();
      stale.clear();
      return Lease(shared_from_this(), std::move(entry.conn));
    }
    if (max_open_ == 0 || open_ < max_open_) break;
    if (!counted) {
      ++waits_;
      counted = true;
    }
    ++waiting_;
    cv_.wait(lock);
    --waiting_;
  }
  ++open_;  // the slot is taken before connecting, so the limit holds
  lock.unlock();
  stale.clear();
  auto conn = Conn::Open(params_);
  if (!conn) {
    lock.lock();
    --open_;
    cv_.notify_one();
    return base::Fail(conn.error());
  }
  if (changes_) (*conn)->CountChangesIn(changes_);
  return Lease(shared_from_this(), std::move(*conn));
}

void Pool::Release(std::unique_ptr<Conn> conn, AfterUse after, bool only_moved) {
  auto now = std::chrono::steady_clock::now();
  bool keep = after == AfterUse::Keep && !conn->Broken();
  {
    std::lock_guard lock(mu_);
    keep = keep && !closed_ && !Expired(*conn, now);
  }
  // A batch that only moved the session and brought it back left nothing
  // to reset; one that stayed elsewhere (it failed before its last USE) is
  // reset and brought back below.
  if (keep && only_moved && conn->CurrentDatabase() == conn->InitialDatabase()) conn->SessionWasReset();
  keep = keep && ResetSession(*conn);
  std::unique_ptr<Conn> drop;
  {
    std::lock_guard lock(mu_);
    int limit = max_idle_ == 0 ? kDefaultMaxIdle : max_idle_;
    if (keep && !closed_ && static_cast<int>(idle_.size()) < limit) {
      idle_.push_back(Idle{std::move(conn), now});
    } else {
      --open_;
      drop = std::move(conn);
    }
    cv_.notify_one();
  }
}

base::Error Pool::Exec(std::string_view query, const Args& args, const Outcome& outcome,
                       std::chrono::seconds timeout) {
  auto lease = Acquire();
  if (!lease) return lease.error();
  base::Error err = (*lease)->Exec(query, args, timeout);
  if (outcome) outcome(err);
  return err;  // the lease goes back to the pool, reset, only now
}

base::Result<Rows> Pool::Query(std::string_view query, const Args& args, AfterUse after, const Outcome& outcome) {
  auto lease = Acquire();
  if (!lease) return base::Fail(lease.error());
  if (after == AfterUse::Discard) lease->Discard();
  if (auto err = (*lease)->Start(query, args, outcome)) return base::Fail(err);
  return Rows(std::move(*lease));
}

base::Result<Rows> Pool::QueryIn(std::string_view database, std::string_view query, const Args& args) {
  auto into = conhelm::Enclose("[", database, ']');
  if (!into) return base::Fail(into.error());
  auto lease = Acquire();
  if (!lease) return base::Fail(lease.error());
  auto back = conhelm::Enclose("[", (*lease)->InitialDatabase(), ']');
  if (!back) return base::Fail(back.error());
  std::string_view body = query;
  while (!body.empty() && (body.back() == ';' || std::isspace(static_cast<unsigned char>(body.back()))))
    body.remove_suffix(1);
  if (LeavesSessionAsIs(body)) lease->OnlyMoved();
  // The line break ends a comment the query may end in, which would hide
  // the way back.
  if (auto err = (*lease)->Start("USE " + *into + "; " + std::string(body) + "\n; USE " + *back, args))
    return base::Fail(err);
  return Rows(std::move(*lease));
}

base::Error Pool::Close() {
  std::deque<Idle> drop;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    open_ -= static_cast<int>(idle_.size());
    drop.swap(idle_);
    cv_.notify_all();
  }
  return {};
}

bool Pool::Closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

Pool::Stats Pool::GetStats() const {
  std::lock_guard lock(mu_);
  return Stats{open_, static_cast<int>(idle_.size()), waiting_, waits_};
}

}  // namespace tessaro::ormo::lake
