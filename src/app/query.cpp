// The query command: one query file run on every selected target by a pool
// of workers, all rows in one table.
#include "app/query.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "app/query_rows.h"
#include "app/reports.h"
#include "app/select.h"
#include "base/format.h"
#include "base/path.h"
#include "log/log.h"
#include "ormo/databases.h"
#include "vorn/config/fs.h"
#include "vorn/config/resource_file.h"

namespace tessaro::app {
namespace {

// A queue that never makes a producer wait (each holds one entry per
// target); Take waits for an entry, or gives none once closed and empty.
template <class T>
class Queue {
 public:
  // The entry is pushed under the lock; notify comes after the lock is released, so the woken
  // taker need not block on it.
  void Put(T v) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(v));
    }
    cv_.notify_one();
  }
  // notify_all wakes every waiting Take, so each worker sees the queue closed and returns.
  void Close() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
  }
  // Entries still queued are handed out after Close. Take gives none only when the queue is closed
  // and also empty.
  std::optional<T> Take() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    return v;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<T> items_;
  bool closed_ = false;
};

// Closes a handle's pools when the target's work ends.
struct CloseOnExit {
  const ormo::Server& srv;
  // Runs on every return from queryServer, including the error returns and the catch. The error
  // from Close is dropped.
  ~CloseOnExit() { (void)srv.Close(); }
};

// The search order: the first folder holding the file wins.
constexpr const char* kQueryDirs[] = {"queries", "queries-local", "queries-shared"};

}  // namespace

// A stat error stops the search. A name that exists but cannot be read as a folder is passed over.
// For example, "x.sql" present only in queries-local gives the join of "queries-local" and
// "x.sql".
base::Result<std::string> searchQueryFile(base::FS& fs, const std::string& name) {
  for (const char* dir : kQueryDirs) {
    auto found = fs.Exists(dir);
    if (!found) return base::Fail(base::Wrap("fs.stat.dir", found.error()));
    if (!*found || !fs.ReadDir(dir)) continue;  // missing, or not a folder
    std::string path = base::JoinPath(dir, name);
    auto file = fs.Exists(path);
    if (!file) return base::Fail(base::Wrap("fs.stat.file", file.error()));
    if (*file) return path;
  }
  // Name the folders searched, so a file in the wrong place is found.
  std::string searched;
  for (const char* dir : kQueryDirs) {
    // Falls back to the relative folder name when the absolute path cannot be had.
    auto abs = fs.AbsPath(dir);
    searched += (searched.empty() ? "" : ", ") + (abs ? *abs : std::string(dir));
  }
  return base::Fail(base::Errorf("not found: %s (looked in %s)", name, searched));
}

// Example: with --eachdb and columns a, b, the header is FQDN, Database, a, b, and a row reads
// host, db1, a's value, b's value. The header is returned even with an error.
base::WithError<result::Table> queryDB(const App& a, const ormo::Server& srv, const std::string& database,
                                       const std::string& text) {
  auto rows = srv.QueryDBContext({}, database, text);
  if (!rows) return {{}, rows.error()};
  result::Table t;
  t.Header = {"FQDN"};
  if (a.Query.EachDB) t.Header.push_back("Database");
  const auto& columns = rows->Columns();
  t.Header.insert(t.Header.end(), columns.begin(), columns.end());
  auto [read, err] = RowsToInterface(*rows);
  // The rows are closed before either error is checked, so they are closed on both paths. A read
  // error is reported ahead of a close error.
  base::Error closed = rows->Close();
  if (err) return {std::move(t), base::Wrap("rows2interface", err)};
  if (closed) return {std::move(t), base::Wrap("rows.close", closed)};
  for (result::Row& row : read.Rows) {
    result::Row full = {srv.Connection.FQDN};
    if (a.Query.EachDB) full.emplace_back(database);
    full.insert(full.end(), std::make_move_iterator(row.begin()), std::make_move_iterator(row.end()));
    t.Rows.push_back(std::move(full));
  }
  return {std::move(t), {}};
}

// A failure sets skipped, keeps the error and clears the header and rows, so rows from databases
// already queried are dropped. Exceptions become errors the same way.
queryResult queryServer(const App& a, const std::string& text, const QueryTarget& target) {
  queryResult r;
  r.fqdn = target.FQDN;
  auto fail = [&r](base::Error err) {
    r.skipped = true;
    r.err = std::move(err);
    r.headers.clear();
    r.rows.clear();
    return std::move(r);
  };
  try {
    // At TRACE level, each target is named; otherwise a progress dot is printed.
    if (log::GetLevel() >= log::TRACE) log::Tracef("query: target: %s...", target.FQDN);
    else log::Dot();
    auto [srv, err] = ormo::NewServerCxn(target.Connection);
    CloseOnExit close{srv};
    if (err) return fail(err);
    // The instance name is kept even when the target is then skipped.
    r.server = srv.InstanceName;
    if (!srv.SysAdmin) {
      log::Debugf("query: skipping: %s (%s): not sysadmin", target.FQDN, r.server);
      r.skipped = true;
      return r;
    }
    std::vector<std::string> databases;
    if (a.Query.EachDB) {
      auto all = ormo::AllDatabases(srv);
      if (!all) return fail(all.error());
      for (const auto& db : *all)
        if (!db.System) databases.push_back(db.Name);
    } else {
      databases = {"master"};
    }
    for (const std::string& db : databases) {
      auto [t, qerr] = queryDB(a, srv, db, text);
      if (qerr) return fail(qerr);
      // The header comes from the first database that answered; rows from the rest are appended
      // under it.
      if (r.headers.empty()) r.headers = std::move(t.Header);
      r.rows.insert(r.rows.end(), std::make_move_iterator(t.Rows.begin()), std::make_move_iterator(t.Rows.end()));
    }
  } catch (const std::exception& e) {
    return fail(base::New(e.what()));
  }
  return r;
}

Status runQuery(const App& a, const std::string& file, const TargetSelector& select) {
  std::string name = file;
  size_t slash = name.find_last_of("/\\");
  // ".sql" is added only when the last path part has no dot. "report" becomes "report.sql", and
  // "dir.v2/report" becomes "dir.v2/report.sql", but "report.txt" stays as it is.
  if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) name += ".sql";
  base::FS& fs = vorn::FS();
  auto path = searchQueryFile(fs, name);
  if (!path) {
    log::Error(path.error());
    return Status::Failed;
  }
  auto exists = fs.Exists(*path);
  if (!exists) {
    log::Error(base::Wrap("fs.exists", exists.error()));
    return Status::Failed;
  }
  if (!*exists) {
    log::Errorf("file not found: %s", name);
    return Status::Failed;
  }
  log::Debugf("query: file: %s", *path);
  auto text = vorn::ReadFileRaw(*path);
  if (!text) {
    log::Errorf("read file: %s", text.error());
    return Status::Failed;
  }
  auto targets = select();
  if (!targets) {
    log::Error(base::Wrap("a.filter", targets.error()));
    return Status::Failed;
  }
  // Never more workers than targets: each takes one at a time.
  const size_t workers =
      std::min<size_t>(8 * std::max(1u, std::thread::hardware_concurrency()), std::max<size_t>(1, targets->size()));
  log::Debugf("query: workers: %d", workers);

  // Jobs are indexes into targets. The workers capture by reference, and the jthreads join when
  // pool is destroyed on return, after jobs was closed.
  Queue<size_t> jobs;
  Queue<queryResult> results;
  std::vector<std::jthread> pool;
  for (size_t w = 0; w < workers; ++w)
    pool.emplace_back([&] {
      while (auto i = jobs.Take()) results.Put(queryServer(a, *text, (*targets)[*i]));
    });
  // Every job is queued before Close, so each worker's Take ends only once all are handed out.
  for (size_t i = 0; i < targets->size(); ++i) jobs.Put(i);
  jobs.Close();

  std::vector<std::string> header;
  std::vector<result::Row> rows;
  bool haveHeader = false;
  int queried = 0, skipped = 0, errored = 0;
  // Each job yields exactly one result, so exactly targets->size() results are taken and none of
  // these Takes can come up empty.
  for (size_t n = 0; n < targets->size(); ++n) {
    queryResult r = *results.Take();
    if (r.err) {
      log::Errorf("%s: %s", r.fqdn, log::Said(r.err));
      ++errored;
    } else if (r.skipped) {
      ++skipped;
    } else {
      // The header and row order follow completion order, not target order.
      if (!haveHeader) {
        header = std::move(r.headers);
        haveHeader = true;
      }
      rows.insert(rows.end(), std::make_move_iterator(r.rows.begin()), std::make_move_iterator(r.rows.end()));
      ++queried;
    }
  }
  log::EndProgress();
  Status status = Status::Ok;
  // No target answered: there is no header to write, and a file of no
  // columns would read as an answer. The failures are said above.
  if (!haveHeader && errored > 0 && !a.CSVFile.empty()) {
    log::Errorf("no target answered: %s is not written", a.CSVFile);
    status = Status::Failed;
  } else if (base::Error err = a.HandleTable(header, std::move(rows))) {
    log::Error(err);
    status = Status::Failed;
  }
  // Skipped is shown only when nonzero.
  log::Info(base::Sprintf("Queried: %d", queried), skipped > 0 ? base::Sprintf("  Skipped: %d", skipped) : "");
  if (errored > 0) {
    log::Error("Errors occured.  Please see above");
    status = Status::Failed;
  }
  log::Info();
  results.Close();
  return status;
}

Status App::CmdQuery(const std::string& file) {
  if (!setUp(*this)) return Status::Failed;
  // The selector runs only after the query file was found and read, so a missing file fails before
  // any targets are selected.
  return runQuery(*this, file, [this]() -> base::Result<std::vector<QueryTarget>> {
    auto selection = Filter(*this, *DomainMap);
    if (!selection) return base::Fail(selection.error());
    log::Debugf("query: targets file: %s", selection->file);
    std::vector<QueryTarget> targets;
    for (const auto& t : selection->targets) targets.push_back({t.FQDN, t.Connection()});
    return targets;
  });
}

}  // namespace tessaro::app
