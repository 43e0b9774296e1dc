/*
 * Keeps the connection pools of a server handle, one per database name, in a Set that copies share
 * under one mutex. open builds each pool's URL from the handle's connection record with the
 * database swapped in. It applies the limits that are non-zero, links the pool to the shared
 * change log and caches it. CloseAll also marks the set closed, so later opens fail.
 */
#include "ormo/lake/dbpool.h"

#include "base/secret.h"
#include "base/utf8.h"

namespace tessaro::ormo::lake {

const base::Error ErrPoolsClosed = base::New("the connection pools are closed");

DBPool New(conhelm::Connection conn) { return DBPool(std::move(conn)); }

// Runs when the last copy goes, and closes the pools still cached.
DBPool::Set::~Set() {
  for (auto& [name, pool] : dbs) pool->Close();
}

base::Result<std::shared_ptr<Pool>> DBPool::Open() { return OpenDB("master"); }

base::Result<std::shared_ptr<Pool>> DBPool::OpenDB(std::string_view database) {
  std::lock_guard lock(set_->mu);
  return open(database);
}

// The caller holds set_->mu, as OpenDB does.
base::Result<std::shared_ptr<Pool>> DBPool::open(std::string_view database) {
  if (set_->closed) return base::Fail(ErrPoolsClosed);
  // An empty name maps to "master", so OpenDB("") and Open() share one entry.
  std::string name = database.empty() ? std::string("master") : std::string(database);
  if (auto it = set_->dbs.find(name); it != set_->dbs.end()) return it->second;
  conhelm::Connection c = conn_;
  c.Database = name;
  std::string url = c.String();  // holds the password
  base::WipeOnExit wipe(url);
  auto pool = Pool::New(url);
  if (!pool) return base::Fail(base::Wrap("sql.open", pool.error()));
  if (ConnMaxIdleTime != Duration::zero()) (*pool)->SetConnMaxIdleTime(ConnMaxIdleTime);
  if (ConnMaxLifetime != Duration::zero()) (*pool)->SetConnMaxLifetime(ConnMaxLifetime);
  if (MaxIdleConns != 0) (*pool)->SetMaxIdleConns(MaxIdleConns);
  if (MaxOpenConns != 0) (*pool)->SetMaxOpenConns(MaxOpenConns);
  (*pool)->SetChangeCounter(set_->changes);
  // Stored only after Pool::New succeeds, so a failed open leaves no entry and the next call tries
  // again.
  set_->dbs.emplace(name, *pool);
  return *pool;
}

base::Error DBPool::CloseAll() {
  std::lock_guard lock(set_->mu);
  base::Error last;
  for (auto& [name, pool] : set_->dbs) {
    // Closing goes on past a failure, and only the last error is returned.
    if (base::Error err = pool->Close()) last = err;
  }
  set_->dbs.clear();
  // Marked after clearing, so open refuses every copy with ErrPoolsClosed from now on.
  set_->closed = true;
  return last;
}

base::Error DBPool::CloseDB(std::string_view database) {
  // Compared without regard to case: with "Master" and "master" both open, CloseDB("master")
  // closes both.
  std::string_view name = database.empty() ? std::string_view("master") : database;
  return closeIf([&](const std::string& pool) { return base::EqualFold(pool, name); });
}

base::Error DBPool::CloseAllBut(std::string_view keep) {
  // Exact comparison, unlike CloseDB: CloseAllBut("Master") closes a pool opened as "master".
  return closeIf([&](const std::string& pool) { return pool != keep; });
}

base::Error DBPool::closeIf(const std::function<bool(const std::string&)>& closes) {
  std::lock_guard lock(set_->mu);
  base::Error last;
  for (auto it = set_->dbs.begin(); it != set_->dbs.end();) {
    if (!closes(it->first)) {
      ++it;
      continue;
    }
    if (base::Error err = it->second->Close()) last = err;
    // erase returns the next entry, so the iterator moves on only when nothing was erased.
    it = set_->dbs.erase(it);
  }
  return last;
}

size_t DBPool::Size() const {
  std::lock_guard lock(set_->mu);
  return set_->dbs.size();
}

}  // namespace tessaro::ormo::lake
